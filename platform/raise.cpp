#include "platform/raise.hpp"

#include <dlfcn.h>

namespace {

using HostRaise = void (*)(uint32_t code, uint32_t flags);

// Resolved on first use, never at load: no start-up code runs in a module.
HostRaise resolve_host_raise() {
    static bool resolved = false;
    static HostRaise handler = nullptr;
    if (!resolved) {
        handler = reinterpret_cast<HostRaise>(dlsym(RTLD_DEFAULT, "xmd_raise_exception"));
        resolved = true;
    }
    return handler;
}

}  // namespace

void raise_exception(uint32_t code) {
    if (HostRaise handler = resolve_host_raise()) handler(code, 0);
}

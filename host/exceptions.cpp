// The host's side of continuable exceptions: modules find xmd_raise_exception through the
// process's symbol table, and the host records each code and continues.
#include <vector>

#include "host/host.hpp"

namespace xmdhost {
namespace {
std::vector<uint32_t>& raised_codes() {
    static std::vector<uint32_t> codes;
    return codes;
}
}  // namespace

void raised_codes_push(uint32_t code) { raised_codes().push_back(code); }

std::vector<uint32_t> take_raised_codes() {
    std::vector<uint32_t> codes;
    codes.swap(raised_codes());
    return codes;
}
}  // namespace xmdhost

extern "C" void xmd_raise_exception(uint32_t code, uint32_t /*flags*/) {
    xmdhost::raised_codes_push(code);
}

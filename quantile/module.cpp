// icdfplug: identity records and registration of SQUANTILE.
#include "frame/identity.hpp"
#include "quantile/dispatch.hpp"

namespace {
void* register_module_functions(int32_t type);

const FunctionDescriptor FUNCTIONS[] = {
    make_function_descriptor("SQUANTILE", ARG_KINDS_DISTRIBUTION),
};
// Entries pair with FUNCTIONS by position: SQUANTILE at index 0 runs quantile_dispatch, so both
// arrays must keep the same order and length.
const EntryPoint ENTRIES[] = {quantile_dispatch};

void* register_module_functions(int32_t type) {
    // The count 1 is the length of both arrays, so adding a function means raising it.
    return register_functions(type, FUNCTIONS, ENTRIES, 1);
}
}  // namespace

constinit const ModuleImage module_image = make_module_image(
    &module_image, {"icdfplug", register_module_functions, 0x51C0D101u, 1930381953u, "Hb2mW9",
                    "Tue Mar 04 09:12:33 UTC 2031"});

// cashplug: identity records and registration of FINANCE.
#include "finance/dispatch.hpp"
#include "frame/identity.hpp"

namespace {
void* register_module_functions(int32_t type);

// The count of 1 passed to register_functions below must agree with the lengths of FUNCTIONS and
// ENTRIES.
const FunctionDescriptor FUNCTIONS[] = {
    make_function_descriptor("FINANCE", ARG_KINDS_FINANCE),
};
const EntryPoint ENTRIES[] = {finance_dispatch};

void* register_module_functions(int32_t type) {
    return register_functions(type, FUNCTIONS, ENTRIES, 1);
}
}  // namespace

// The image holds its own address, and constinit requires it to be built during constant
// initialization.
constinit const ModuleImage module_image = make_module_image(
    &module_image, {"cashplug", register_module_functions, 0x51C0D103u, 1930381987u, "3kR8v.T",
                    "Tue Mar 04 09:13:07 UTC 2031"});

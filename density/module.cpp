// densplug: identity records and registration of LOGPDF, LOGPMF, PDF and PMF.
#include "density/dispatch.hpp"
#include "frame/identity.hpp"

namespace {
void* register_density_functions(int32_t type);

const FunctionDescriptor FUNCTIONS[] = {
    make_function_descriptor("LOGPDF", ARG_KINDS_DISTRIBUTION),
    make_function_descriptor("LOGPMF", ARG_KINDS_DISTRIBUTION),
    make_function_descriptor("PDF", ARG_KINDS_DISTRIBUTION),
    make_function_descriptor("PMF", ARG_KINDS_DISTRIBUTION),
};
const EntryPoint ENTRIES[] = {logpdf_entry, logpmf_entry, pdf_entry, pmf_entry};
// FUNCTIONS and ENTRIES pair by position, so each registered name is served by the entry at the
// same index; a function is added to both arrays at the same place.
static_assert(sizeof FUNCTIONS / sizeof FUNCTIONS[0] == sizeof ENTRIES / sizeof ENTRIES[0]);

void* register_density_functions(int32_t type) {
    // The count 4 is written out rather than taken from the arrays, so it must be kept equal to
    // their length.
    return register_functions(type, FUNCTIONS, ENTRIES, 4);
}
}  // namespace

// The identity record takes its own address and the registration function above.
constinit const ModuleImage module_image = make_module_image(
    &module_image, {"densplug", register_density_functions, 0x51C0D102u, 1930381918u, "pQ4z7L",
                    "Tue Mar 04 09:11:58 UTC 2031"});

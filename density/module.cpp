// densplug: identity records and registration of LOGPDF, LOGPMF, PDF and PMF.
#include "frame/identity.hpp"

namespace {
void* register_density_functions(int32_t type);

void* register_density_functions(int32_t type) {
    return register_functions(type, nullptr, nullptr, 0);
}
}  // namespace

constinit const ModuleImage module_image = make_module_image(
    &module_image, {"densplug", register_density_functions, 0x51C0D102u, 1930381918u, "pQ4z7L",
                    "Tue Mar 04 09:11:58 UTC 2031"});

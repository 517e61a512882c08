// The Tweedie log density (for power 1 the log mass of the scaled Poisson lattice) from the
// Tweedie driver's density request.
#include <cstdint>

#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

// Mean and dispersion must exceed the least normal double.
constexpr double TWEEDIE_PARAMETER_FLOOR = 2.2250738585072014e-308;

}  // namespace

// TWEEDIE: x, power (required), mean [1], dispersion [1]; a mean or dispersion given with a
// null value is invalid, not absent.
int logdens_tweedie(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, power, mean = 1.0, dispersion = 1.0;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &power)) return s;
    if (argc >= 4) {
        if (int s = in.required(4, &mean)) return s;
    }
    if (argc >= 5) {
        if (int s = in.required(5, &dispersion)) return s;
    }
    if (power < 1.0) return in.reject(3);
    if (mean <= TWEEDIE_PARAMETER_FLOOR) return in.reject(4);
    if (dispersion <= TWEEDIE_PARAMETER_FLOOR) return in.reject(5);
    if (x < 0.0) {
        *result = LOG_ZERO;
        return 0;
    }

    TweedieWork work{};
    work.y = x;
    work.power = power;
    work.mean = mean;
    work.dispersion = dispersion;
    work.flags = TWEEDIE_DENSITY;
    work.no_fit_cache = 1;
    work.window = 0.01;
    if (tweedie_compute(&work) != 0) return in.fail();
    *result = work.log_density;
    return 0;
}

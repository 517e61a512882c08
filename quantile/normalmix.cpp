// The normal mixture's SQUANTILE handler; its argument list is read by normalmix_run.
#include "distribution/normalmix_arguments.hpp"
#include "frame/call_support.hpp"
#include "quantile/handlers.hpp"

// NORMALMIX: p, k, then k weights, k means and k standard deviations.
int quantile_normalmix(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p;
    if (int s = in.probability(2, &p)) return s;
    NormalmixWork work{};
    work.mode = NORMALMIX_MODE_QUANTILE_UPPER;
    work.p_upper = p;
    if (int s = normalmix_run(in, &work)) return s;
    if (is_missing(work.x)) return in.fail();
    *result = work.x;
    return 0;
}

// The Tweedie SQUANTILE handler: the upper-tail quantile from the Tweedie driver, and at call
// sites that count their messages a failed final check reported by numbered messages, at most
// five a site, through a counter kept in the call record's site_state.
#include <cstdint>

#include "distribution/arguments.hpp"
#include "frame/call_support.hpp"
#include "frame/host_services.hpp"
#include "numerics/discrete/tweedie.hpp"
#include "quantile/handlers.hpp"

namespace {

// Messages of set 744: the quantile's final check failed (away from p = 2, and near it), and
// the closing message after which a site says no more.
constexpr int32_t MESSAGE_SET = 744;
constexpr int32_t MESSAGE_CHECK_FAILED = 319;
constexpr int32_t MESSAGE_CHECK_FAILED_NEAR_TWO = 320;
constexpr int32_t MESSAGE_NO_MORE = 318;
constexpr int32_t MESSAGES_PER_SITE = 5;

// Mean and dispersion must exceed the least normal double.
constexpr double TWEEDIE_PARAMETER_FLOOR = 2.2250738585072014e-308;

// The call-site contexts whose messages are counted.
bool counts_messages(const CallRecord* call) {
    switch (call->call_context) {
        case 0x48:
        case 0x58:
        case 0x68:
        case 0x88:
            return true;
        default:
            return false;
    }
}

// The site's counter, taken from the call-site pool at the site's first counted call; null
// when the pool refuses it (a later call asks again).
int32_t* site_counter(CallRecord* call) {
    if (call->site_state == 0) {
        HostPool* pool = call->host_context != nullptr ? call->host_context->call_pool : nullptr;
        if (pool == nullptr) return nullptr;
        auto* block = static_cast<int32_t*>(pool->allocate(pool, sizeof(int32_t),
                                                           POOL_ALLOC_FLAGS));
        if (block == nullptr) return nullptr;
        *block = 0;
        call->site_state = reinterpret_cast<uintptr_t>(block);
    }
    return reinterpret_cast<int32_t*>(static_cast<uintptr_t>(call->site_state));
}

// A failed final check at a counting site: the first five failures issue their message, the
// fifth the closing one as well. The count stops at the 32-bit limit rather than wrap round
// into the range that speaks again. Without a counter the failure is told, uncounted.
void report_failed_check(int32_t* counter, int32_t number) {
    if (counter == nullptr) {
        host_message(MESSAGE_SET, number);
        return;
    }
    if (*counter < INT32_MAX) ++*counter;
    if (*counter <= MESSAGES_PER_SITE) host_message(MESSAGE_SET, number);
    if (*counter == MESSAGES_PER_SITE) host_message(MESSAGE_SET, MESSAGE_NO_MORE);
}

}  // namespace

// TWEEDIE: p, power (required), mean [1], dispersion [1]; a mean or dispersion given with a
// null value is invalid, not absent.
int quantile_tweedie(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    const bool counted = counts_messages(call);
    double p, power, mean = 1.0, dispersion = 1.0;
    if (int s = in.probability(2, &p)) return s;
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

    TweedieWork work{};
    work.power = power;
    work.mean = mean;
    work.dispersion = dispersion;
    work.flags = TWEEDIE_UPPER_QUANTILE;
    work.density = p;  // the probability of a quantile request
    work.window = 0.01;
    const int status = tweedie_compute(&work);
    *result = work.upper_quantile;

    if (counted) {
        int32_t* counter = site_counter(call);
        if (status == TWEEDIE_UPPER_CHECK_FAILED || status == TWEEDIE_UPPER_CHECK_FAILED_NEAR_TWO) {
            report_failed_check(counter, status == TWEEDIE_UPPER_CHECK_FAILED
                                             ? MESSAGE_CHECK_FAILED
                                             : MESSAGE_CHECK_FAILED_NEAR_TWO);
            *result = MISSING_VALUE;
            return 0;
        }
    }
    // A quantile the driver could not place is a failure, whatever its status says.
    if (status != 0 || is_missing(work.upper_quantile)) return in.fail();
    return 0;
}

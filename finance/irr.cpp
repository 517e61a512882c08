#include "finance/irr.hpp"

#include <cmath>

#include "finance/arguments.hpp"
#include "frame/call_support.hpp"
#include "frame/elementary_math.hpp"
#include "frame/module_state.hpp"
#include "platform/fp_control.hpp"
#include "platform/raise.hpp"
#include "platform/truncate.hpp"

// BLAS level 1, Fortran calling convention (every argument by reference); IDAMAX counts from 1.
extern "C" int idamax_(const int* n, const double* x, const int* incx);
extern "C" double dasum_(const int* n, const double* x, const int* incx);

namespace {

// An end term below this fraction of the other end term (2^-42 and two units in the last place)
// cannot move the value: the root is then not trusted to the polynomial's full degree.
constexpr double NEGLIGIBLE_END_TERM = 2.2737367544323216e-13;

constexpr int32_t NEWTON_MAX_ITERATIONS = 40;
constexpr double LOG_STEP_TOLERANCE = 1e-10;  // one sign change: on ln x
constexpr double NEWTON_VALUE_FACTOR = 1e-10;  // Newton pair: of the largest coefficient
constexpr double NEWTON_STEP_TOLERANCE = 1e-10;  // Newton pair: absolute, on x
constexpr double DOWNWARD_START = 0.999999999999;  // a rate just above 0
constexpr double UPWARD_START = 1.000000000001;    // a rate just below 0

constexpr double LAGUERRE_STARTS[5] = {0.99, 0.3629244535057, 0.7451947130008, 0.8310586730163,
                                       0.2762771729735};
constexpr double LAGUERRE_VALUE_FACTOR = 1e-12;  // of the largest coefficient
constexpr double LAGUERRE_STEP_FACTOR = 1e-12;   // of the new x
constexpr int32_t LAGUERRE_ITERATION_LIMIT = 40;  // over all starts; 1 to 39 may succeed

// A point is a root only where the NPV there is this small against the sum of the magnitudes
// of its terms: a value tolerance taken from the largest coefficient accepts, where the terms
// are small (or cancel badly), points at which the NPV is nowhere near 0.
constexpr double ROOT_VALUE_FACTOR = 1e-10;
// The Newton pair accepts x' only after a step below this fraction of x.
constexpr double NEWTON_ACCEPT_STEP = 1e-6;

constexpr uint32_t WORKPOOL_ATTRIBUTES = 0x80000000u;

// MXCSR after the summation: invalid operation, division by zero and overflow trap; denormal
// operand, underflow and precision stay masked.
constexpr uint32_t MXCSR_CLEAR_MASKS = 0xFFFFE07Fu;
constexpr uint32_t MXCSR_TRAPPING_MASKS = 0x1900u;

// Drops exact zeros at both ends of p and records the end magnitudes; false when nothing is left.
bool poly_drop_end_zeros(PolyRec* p) {
    while (p->degree >= 0 && p->coef[0] == 0.0) {
        ++p->coef;
        --p->degree;
    }
    if (p->degree < 0) return false;
    p->first_mag = std::fabs(p->coef[0]);
    while (p->coef[p->degree] == 0.0) --p->degree;  // coef[0] is not 0: this stops
    p->last_mag = std::fabs(p->coef[p->degree]);
    return true;
}

// P, P' and, when asked, P'' at x in the scaled form of poly_eval.
void poly_evaluate(double x, PolyRec* p, bool with_curvature) {
    const int32_t n = p->degree;
    const double* c = p->coef;
    if (std::fabs(x) < 1.0) {
        // Horner in x from the highest order down; dd carries P''/2.
        double v = c[n], d = 0.0, dd = 0.0;
        for (int32_t j = n - 1; j >= 0; --j) {
            dd = dd * x + d;
            d = d * x + v;
            v = v * x + c[j];
        }
        p->value = v;
        p->slope = d;
        if (with_curvature) p->curvature = 2.0 * dd;
        p->scale_exponent = 0;
        if (NEGLIGIBLE_END_TERM * p->first_mag > pow_or_raise(std::fabs(x), n) * p->last_mag)
            p->end_term_negligible = 1;
        return;
    }
    // Horner in y = 1/x from the lowest order up: Q(y) = sum c_j y^(n-j), P(x) = x^n Q(y).
    const double y = 1.0 / x;
    double q = c[0], dq = 0.0, ddq = 0.0;
    for (int32_t j = 1; j <= n; ++j) {
        ddq = ddq * y + dq;
        dq = dq * y + q;
        q = q * y + c[j];
    }
    if (NEGLIGIBLE_END_TERM * p->last_mag > pow_or_raise(std::fabs(y), n) * p->first_mag)
        p->end_term_negligible = 1;
    // x^n = e^L = e^N · e^(L - N): N is carried, the fraction applied. |L| stays below 2^31
    // for every finite x and n <= 32766.
    const double L = n * std::log(std::fabs(x));
    const int32_t N = truncate_to_i32(L);
    double s = exp_or_raise(L - N);
    if ((n & 1) != 0 && x < 0) s = -s;
    p->value = q * s;
    p->slope = (n * q - y * dq) * y * s;
    if (with_curvature) {
        const double ddQ = 2.0 * ddq;
        p->curvature = y * y * ((n - 1) * (n * q - 2.0 * y * dq) + y * y * ddQ) * s;
    }
    p->scale_exponent = N;
}

// Sum of the magnitudes of the terms, sum |c_j| |x|^j, in the scaled form that poly_evaluate
// gives the value at the same x (the same power of e factored out).
double poly_term_size(double x, const PolyRec* p) {
    const int32_t n = p->degree;
    const double* c = p->coef;
    const double ax = std::fabs(x);
    if (ax < 1.0) {
        double t = std::fabs(c[n]);
        for (int32_t j = n - 1; j >= 0; --j) t = t * ax + std::fabs(c[j]);
        return t;
    }
    const double y = 1.0 / ax;
    double t = std::fabs(c[0]);
    for (int32_t j = 1; j <= n; ++j) t = t * y + std::fabs(c[j]);
    const double L = n * std::log(ax);
    return t * std::exp(L - truncate_to_i32(L));
}

// True when x is a root to working accuracy: the NPV there is small against its terms. Leaves
// the value and slope at x in p.
bool poly_is_root(double x, PolyRec* p) {
    if (!(x > 0)) return false;
    const uint8_t negligible = p->end_term_negligible;
    poly_evaluate(x, p, false);
    p->end_term_negligible = negligible;
    return std::fabs(p->value) <= ROOT_VALUE_FACTOR * poly_term_size(x, p);
}

// One sign change: P = low(x) + x^k high(x) with low and high of opposite signs for x > 0;
// Newton on f(u) = ln|low(e^u)| - ln|high(e^u)| - k u from u = 0.
int32_t irr_one_sign_change(PolyRec* whole, double* root) {
    const double* c = whole->coef;
    const bool first_negative = c[0] < 0;
    int32_t k = 1;
    while (k <= whole->degree && !(first_negative ? c[k] > 0 : c[k] < 0)) ++k;
    PolyRec low{}, high{};
    low.coef = whole->coef;
    low.degree = k - 1;
    high.coef = whole->coef + k;
    high.degree = whole->degree - k;
    poly_drop_end_zeros(&low);
    poly_drop_end_zeros(&high);

    double u = std::log(1.0);
    for (int32_t step = 1; step <= NEWTON_MAX_ITERATIONS; ++step) {
        const double x = exp_or_raise(u);
        poly_eval(x, &high);
        poly_eval(x, &low);
        const double f = (low.scale_exponent + std::log(std::fabs(low.value))) -
                         (high.scale_exponent + std::log(std::fabs(high.value))) - k * u;
        const double df = x * (low.slope / low.value) - x * (high.slope / high.value) - k;
        const double du = -f / df;
        u = u + du;
        if (std::fabs(du) <= LOG_STEP_TOLERANCE) {
            *root = exp_or_raise(u);
            return poly_is_root(*root, whole) ? 0 : IRR_NO_CONVERGENCE;
        }
    }
    return IRR_NO_CONVERGENCE;
}

// One Newton run of the pair: downward keeps x in (0, 1], upward above 1. True with the root
// in *root when accepted; false when it gives up (40 iterations, or a negligible end term).
bool irr_newton_run(PolyRec* whole, double start, bool downward, double tolerance, double* root) {
    whole->end_term_negligible = 0;
    double x = start;
    for (int32_t i = 0; i < NEWTON_MAX_ITERATIONS; ++i) {
        poly_eval(x, whole);
        const double step = whole->value / whole->slope;
        double next = x - step;
        if (std::fabs(whole->value) < tolerance || std::fabs(step) < NEWTON_STEP_TOLERANCE) {
            if (whole->end_term_negligible) return false;
            // The tests above speak of x, the answer is x': it must be a root itself, and a
            // step that is not small (slow progress at a multiple root, a flat stretch) is no
            // sign of having arrived.
            if (std::fabs(step) <= NEWTON_ACCEPT_STEP * std::fabs(x) && poly_is_root(next, whole)) {
                *root = next;
                return true;
            }
        }
        if (downward) {
            if (next <= 0 || next > 1) next = x / 2;
        } else {
            if (next <= 1) next = x + 1;
        }
        x = next;
    }
    return false;
}

// Laguerre's method on the whole polynomial, restarting from the next fixed start whenever the
// square root's argument turns negative.
int32_t irr_laguerre(PolyRec* whole, double* root) {
    const int32_t n = whole->degree;
    const double q = 1.0 - 1.0 / n;
    int32_t start = 0;
    double x = LAGUERRE_STARTS[0];
    int32_t counter = 0;
    for (;;) {
        ++counter;
        poly_evaluate(x, whole, true);
        const double sigma = whole->value > 0 ? 1.0 : -1.0;
        if (std::fabs(whole->value) < LAGUERRE_VALUE_FACTOR * whole->max_mag &&
            std::fabs(whole->value) <= ROOT_VALUE_FACTOR * poly_term_size(x, whole)) {
            if (counter >= LAGUERRE_ITERATION_LIMIT) return IRR_NOT_FOUND;
            *root = x;
            return 0;
        }
        const double D = q * (q * whole->slope * whole->slope - whole->value * whole->curvature);
        if (D < 0) {
            if (++start == 5) return IRR_NOT_FOUND;
            x = LAGUERRE_STARTS[start];
            continue;
        }
        const double h = sigma * whole->slope / n;
        const double denominator = sigma * whole->slope > 0 ? h + std::sqrt(D) : h - std::sqrt(D);
        const double step = std::fabs(whole->value) / denominator;
        const double next = x - step;
        if (counter >= LAGUERRE_ITERATION_LIMIT) return IRR_NOT_FOUND;
        if (std::fabs(step) <= LAGUERRE_STEP_FACTOR * std::fabs(next)) {
            *root = next;
            if (poly_is_root(next, whole)) return 0;
            return IRR_NOT_FOUND;  // settled where the NPV is not 0: no root to report
        }
        x = next;
    }
}

// The last way, where the iterations above found no root: a walk over u = ln x away from
// x = 1, first down (rates of 0 and above), then up (rates between -1 and 0), in steps of
// 1e-3 near 1 and of 1% of |u| beyond 0.1, up to the bound of the roots, until P changes sign; that
// bracket is halved to the root. So the answer is the root nearest to x = 1 on the side the
// Newton pair looks at first, save roots in pairs closer than a step, which show no change.
constexpr double SCAN_STEP_NEAR_ONE = 1e-3;
constexpr double SCAN_RELATIVE_STEP = 0.01;
constexpr double SCAN_LIMIT = 700.0;

// The sign of P at x = e^u (the scaled value has it), 0 at an exact zero.
int32_t poly_sign_at(double u, PolyRec* p) {
    const uint8_t negligible = p->end_term_negligible;
    poly_evaluate(std::exp(u), p, false);
    p->end_term_negligible = negligible;
    return p->value > 0 ? 1 : (p->value < 0 ? -1 : 0);
}

bool irr_scan_side(PolyRec* whole, double direction, double* root) {
    // Cauchy's bound: every root has |x| < 1 + max|c_j|/|c_n|, and 1/x the same bound with the
    // ends exchanged; the walk stops there.
    const double end_mag = direction > 0 ? whole->last_mag : whole->first_mag;
    // ln(1 + a) <= ln 2 + max(0, ln a), formed from logarithms: the quotient may overflow.
    const double log_ratio = std::log(whole->max_mag) - std::log(end_mag);
    const double limit = std::fmin(SCAN_LIMIT, 0.6931471805599453 + std::fmax(0.0, log_ratio));
    double u = 0.0;
    int32_t sign = poly_sign_at(u, whole);
    for (;;) {
        if (sign == 0) {
            *root = std::exp(u);
            return poly_is_root(*root, whole);
        }
        const double step = std::fmax(SCAN_STEP_NEAR_ONE, SCAN_RELATIVE_STEP * std::fabs(u));
        const double next = u + direction * step;
        if (std::fabs(u) > limit) return false;
        const int32_t next_sign = poly_sign_at(next, whole);
        if (next_sign != 0 && next_sign != sign) {
            // P(e^u) has the sign of `sign`, P(e^far) the other: halve in u.
            double near = u, far = next;
            for (;;) {
                const double middle = near + (far - near) / 2;
                if (middle == near || middle == far) break;
                const int32_t m = poly_sign_at(middle, whole);
                if (m == 0) {
                    near = far = middle;
                    break;
                }
                if (m == sign) near = middle;
                else far = middle;
            }
            *root = std::exp(near + (far - near) / 2);
            return poly_is_root(*root, whole);
        }
        u = next;
        sign = next_sign;
    }
}

bool irr_scan(PolyRec* whole, double* root) {
    return irr_scan_side(whole, -1.0, root) || irr_scan_side(whole, 1.0, root);
}

// Steps 4 to 10 on the filled work array: the root x, then the rate.
int32_t irr_solve(double* flows, int32_t n, double* rate) {
    PolyRec whole{};
    whole.coef = flows;
    whole.degree = n - 1;
    if (!poly_drop_end_zeros(&whole)) return IRR_ALL_ZERO;

    // Descartes: the number of positive roots is the number of sign changes less an even number.
    int32_t changes = 0;
    bool negative = whole.coef[0] < 0;
    whole.max_mag = std::fabs(whole.coef[0]);
    for (int32_t j = 1; j <= whole.degree; ++j) {
        const double c = whole.coef[j];
        if ((c > 0 && negative) || (c < 0 && !negative)) {
            ++changes;
            negative = !negative;
        }
        whole.max_mag = std::fmax(whole.max_mag, std::fabs(c));
    }

    double x = 0;
    if (changes == 0) return IRR_NOT_FOUND;
    if (changes == 1) {
        if (int32_t s = irr_one_sign_change(&whole, &x)) return s;
    } else {
        const double tolerance = NEWTON_VALUE_FACTOR * max_abs(whole.coef, whole.degree);
        (void)sum_abs(whole.coef, whole.degree);  // for its setting of the control register
        if (!irr_newton_run(&whole, DOWNWARD_START, true, tolerance, &x) &&
            !irr_newton_run(&whole, UPWARD_START, false, tolerance, &x)) {
            // Laguerre's method may also settle on a root at or below 0, which is no rate.
            const int32_t s = irr_laguerre(&whole, &x);
            double scanned = 0;
            if (s != 0 || !(x > 0)) {
                if (irr_scan(&whole, &scanned)) x = scanned;
                else if (s != 0) return s;
            }
        }
    }

    // x = 1/(1 + r): a root at or below 0 (Laguerre's method and an accepted Newton step can
    // end there) would be a "rate" of -1 or below, at which no flow is discounted.
    int32_t power_status = 0;
    const double p = pow_with_status(x, 1.0, &power_status);
    if (power_status != 0 || !(p > 0)) return IRR_NO_RATE;
    *rate = 1.0 / p - 1.0;
    return 0;
}

}  // namespace

double max_abs(const double* v, int32_t count) {
    if (count <= 0) return 0.0;
    const int n = count, stride = 1;
    return std::fabs(v[idamax_(&n, v, &stride) - 1]);
}

double sum_abs(const double* v, int32_t count) {
    if (count <= 0) return 0.0;
    fp_write_control(FP_MASKS_ALL);  // every exception masked, flags clear, round to nearest
    const int n = count, stride = 1;
    const double sum = dasum_(&n, v, &stride);
    const uint32_t flags = fp_read_control();
    if (flags & FP_FLAG_OVERFLOW) {
        raise_exception(EXCEPTION_FLT_OVERFLOW);
    } else if (flags & FP_FLAG_DIVIDE_BY_ZERO) {
        raise_exception(EXCEPTION_FLT_DIVIDE_BY_ZERO);
    } else if (flags & FP_FLAG_INVALID) {
        raise_exception(EXCEPTION_FLT_INVALID_OPERATION);
    }
    fp_write_control((fp_read_control() & MXCSR_CLEAR_MASKS) | MXCSR_TRAPPING_MASKS);
    return sum;
}

void poly_eval(double x, PolyRec* p) { poly_evaluate(x, p, false); }

double irr_roots(int32_t n, IrrValueFn value, void* context, int32_t* status) {
    if (n < 2 || n > IRR_MAX_FLOWS) {
        *status = IRR_BAD_COUNT;
        return MISSING_VALUE;
    }
    HostMemoryService* service = host_memory_service;
    PoolAttributes attributes{};
    attributes.flags = POOL_ATTRIBUTES_FLAGS;
    HostPool* pool =
        service != nullptr ? service->create_pool(service, &attributes, 0, "WORKPOOL") : nullptr;
    if (pool == nullptr) {
        *status = IRR_NOT_FOUND;
        return MISSING_VALUE;
    }
    double rate = MISSING_VALUE;
    int32_t s = IRR_NOT_FOUND;
    auto* flows = static_cast<double*>(pool->allocate_block(pool, 8 * int64_t{n}, WORKPOOL_ATTRIBUTES));
    if (flows != nullptr) {
        for (int32_t i = 0; i < n; ++i) flows[i] = value(i, context);
        s = irr_solve(flows, n, &rate);
    }
    // The array goes with the pool.
    pool->destroy(pool);
    *status = s;
    return s == 0 ? rate : MISSING_VALUE;
}

int count_missing_args(CallRecord* call, double* count) {
    double missing = 0;
    for (int32_t j = 2; j <= call->argc; ++j) {
        const double* v = call_number(call, j);
        if (v != nullptr && is_missing(*v)) missing += 1;
    }
    *count = missing;
    return 0;
}

double irr_value_at(int32_t i, void* call) {
    return *call_number(static_cast<CallRecord*>(call), i + 2);
}

int finance_irr(CallRecord* call, double* result, int32_t argc) {
    for (int32_t j = 2; j <= argc; ++j) {
        // A text has no number in it; a null value none either.
        if (finance_arg_is_text(call, j) || call_number(call, j) == nullptr)
            return reject_argument_with(call, j, result, STATUS_INVALID_ARG);
    }
    double missing = 0;
    count_missing_args(call, &missing);
    if (missing != 0) {
        *result = MISSING_VALUE;
        return STATUS_MISSING_ARG;
    }
    int32_t status = 0;
    const double rate = irr_roots(argc - 1, irr_value_at, call, &status);
    if (status != 0) return computation_failed(result);
    *result = rate;
    if (is_missing(rate) || rate == DBL_MAX_VALUE) return computation_failed(result);
    return 0;
}

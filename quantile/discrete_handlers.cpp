// The SQUANTILE handlers of the discrete families whose quantile comes from a kernel: Poisson,
// binomial, negative binomial, hypergeometric, Conway-Maxwell-Poisson and generalized Poisson.
// Each answers the least count x with P(X > x) <= p.
#include <algorithm>
#include <cmath>

#include "distribution/arguments.hpp"
#include "numerics/discrete/binomial.hpp"
#include "numerics/discrete/conmaxpoi.hpp"
#include "numerics/discrete/genpoisson.hpp"
#include "numerics/discrete/hypergeometric.hpp"
#include "numerics/discrete/poisson.hpp"
#include "quantile/handlers.hpp"

namespace {
// Convergence tolerance asked of the binomial and negative binomial inversions.
constexpr double INVERSION_TOLERANCE = 1e-10;
// A real quantile this close (relative) above an integer is that integer.
constexpr double SNAP_TOLERANCE = 1e-10;
// Relative tolerance of the Conway-Maxwell-Poisson sums.
constexpr double CONMAXPOI_TOLERANCE = 1e-15;
// The generalized Poisson kernel's second failure, as the handler reports it.
constexpr int GENPOISSON_SUM_FAILED = static_cast<int>(0x8001D802u);

int store(double* result, double value) {
    *result = value;
    return 0;
}
}  // namespace

// POISSON: mean lambda > 0.
int quantile_poisson(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, mean;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.required(3, &mean)) return s;
    if (mean <= 0.0) return in.reject(3);
    if (p == 1.0) return store(result, 0.0);
    PoissonWork work{};
    work.mode = POISSON_MODE_QUANTILE_UPPER;
    work.mean = mean;
    work.p_upper = p;
    if (poisson_compute(&work) != 0) return in.fail();
    return store(result, work.upper_quantile);
}

// BINOMIAL: success probability theta, trials n (whole, >= 0); n is checked before theta.
int quantile_binomial(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta;
    int32_t n;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.required(3, &theta)) return s;
    if (int s = in.whole_number(4, &n)) return s;
    if (n < 0) return in.reject(4);
    if (theta < 0.0 || theta > 1.0) return in.reject(3);
    BinomialWork work{};
    work.mode = BINOMIAL_MODE_QUANTILE_UPPER;
    work.prob = theta;
    work.n = n;
    work.p_upper = p;
    work.inv_tol = INVERSION_TOLERANCE;
    if (binomial_compute(&work) != 0) return in.fail();
    return store(result, work.k);
}

// NEGBINOMIAL: success probability theta in (0, 1], successes n (real, > 1e-11); the real
// answer of the inversion snapped to the count above it unless it lies just above an integer,
// then checked against the definition.
int quantile_negbinomial(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta, n;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.required(3, &theta)) return s;
    if (int s = in.required(4, &n)) return s;
    if (theta <= 0.0 || theta > 1.0) return in.reject(3);
    if (n <= SHAPE_FLOOR) return in.reject(4);
    if (theta == 1.0 || p == 1.0) return store(result, 0.0);
    BetaDiscreteWork work{};
    work.side = BETA_DISCRETE_SIDE_UPPER;
    work.family = BETA_DISCRETE_NEGBINOMIAL;
    work.check_code = BETA_DISCRETE_CHECK_CODE;
    work.p_upper = p;
    work.n = n;
    work.prob = theta;
    work.tol = INVERSION_TOLERANCE;
    if (beta_discrete_quantile(&work) != 0) return in.fail();
    const double x = work.x;
    if (is_missing(x)) return in.fail();
    const double f = std::floor(x);
    double k = std::ceil(x);
    if (f == 0.0 && x - f < SNAP_TOLERANCE) k = 0.0;
    else if (x - f < SNAP_TOLERANCE * x) k = f;
    // The snapped count, stepped to the least one with P(X > k) <= p.
    if (beta_discrete_settle(&work, &k) != 0) return in.fail();
    return store(result, k);
}

// HYPERGEOMETRIC: population N, marked R, sample n (whole numbers), odds ratio [1] with six
// arguments; the least count whose distribution function reaches 1 - p.
int quantile_hypergeometric(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p;
    int32_t pop, marked, sample;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.whole_number(3, &pop)) return s;
    if (int s = in.whole_number(4, &marked)) return s;
    if (int s = in.whole_number(5, &sample)) return s;
    if (pop < 0) return in.reject(3);
    if (marked < 0) return in.reject(4);
    if (sample < 0) return in.reject(5);
    if (marked > pop || sample > pop) return in.fail();
    double odds = 1.0;
    const bool extended = argc >= 6;
    if (extended) {
        if (int s = in.optional(6, 1.0, &odds)) return s;
    }
    // A support of one point (an empty sample, or every item or none marked) is its own
    // quantile; the search would refuse an empty sample or population.
    const int64_t lowest = std::max<int64_t>(0, int64_t{sample} + marked - pop);
    if (lowest == std::min(marked, sample)) return store(result, double(lowest));
    HyperWork work{};
    work.tag = 2;
    work.kind = extended ? HYPER_KIND_EXTENDED : HYPER_KIND_CENTRAL;
    work.target = 1.0 - p;
    work.pop = pop;
    work.marked = marked;
    work.sample = sample;
    work.odds = odds;  // tol left 0: the kernel's default applies
    // A failed search leaves the result as it was.
    if (hyper_quantile(&work) != 0) return 1;
    return store(result, work.result);
}

// CONMAXPOI: rate lambda >= 0, dispersion nu >= 0; p is not range-checked (the kernel answers
// the ends of the probability range itself).
int quantile_conmaxpoi(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, rate, disp;
    if (int s = in.required(2, &p)) return s;
    if (int s = in.required(3, &rate)) return s;
    if (int s = in.required(4, &disp)) return s;
    if (rate < 0.0) return in.reject(3);
    if (disp < 0.0) return in.reject(4);
    ConmaxpoiWork work{};
    work.mode = CONMAXPOI_MODE_QUANTILE_UPPER;
    work.p_upper = p;
    work.rate = rate;
    work.disp = disp;
    work.tol = CONMAXPOI_TOLERANCE;
    // A quantile the kernel could not find is a failed computation, not a missing answer.
    if (conmaxpoi_compute(&work) != 0 || is_missing(work.upper_quantile)) return in.fail();
    return store(result, work.upper_quantile);
}

// GENPOISSON: theta > 0, eta in [0, 1).
int quantile_genpoisson(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta, eta;
    if (int s = in.required(2, &p)) return s;
    if (p <= 0.0 || p > 1.0) return in.reject(2);
    if (int s = in.required(3, &theta)) return s;
    if (theta <= 0.0) return in.reject(3);
    if (int s = in.required(4, &eta)) return s;
    if (eta < 0.0 || eta >= 1.0) return in.reject(4);
    if (p == 1.0) return store(result, 0.0);
    GenpoissonWork work{};
    work.flags = GENPOISSON_UPPER_QUANTILE;
    work.theta = theta;
    work.eta = eta;
    work.p = p;
    const int status = genpoisson_compute(&work);
    if (status == 2) {
        *result = MISSING_VALUE;
        return GENPOISSON_SUM_FAILED;
    }
    if (status != 0 || is_missing(work.upper_quantile)) return in.fail();
    return store(result, work.upper_quantile);
}

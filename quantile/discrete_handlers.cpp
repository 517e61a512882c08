// The SQUANTILE handlers of the discrete families whose quantile comes from a kernel: Poisson,
// binomial, negative binomial, hypergeometric, Conway-Maxwell-Poisson and generalized Poisson.
// Each answers the least count x with P(X > x) <= p: whatever its kernel finds is handed to
// the shared final check, which steps to that count (or fails) on the family's own tails.
#include <algorithm>
#include <cmath>

#include "distribution/arguments.hpp"
#include "frame/elementary_math.hpp"
#include "numerics/core/beta.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/discrete/binomial.hpp"
#include "numerics/discrete/conmaxpoi.hpp"
#include "numerics/discrete/discrete_search_check.hpp"
#include "numerics/discrete/genpoisson.hpp"
#include "numerics/discrete/hypergeometric.hpp"
#include "numerics/discrete/poisson.hpp"
#include "quantile/handlers.hpp"

namespace {
// Relative tolerance of the Conway-Maxwell-Poisson sums.
constexpr double CONMAXPOI_TOLERANCE = 1e-15;
// The generalized Poisson kernel's second failure, as the handler reports it.
constexpr int GENPOISSON_SUM_FAILED = static_cast<int>(0x8001D802u);

// Near points of the Poisson and generalized Poisson searches (2^-26.5), of the Poisson
// closed forms for the answers 0, 1 and 2, and of the generalized Poisson closed forms for
// 0 and 1; and of the binomial families (their inversions were asked for 1e-10).
constexpr double SEARCH_NEAR = SEARCH_MIN_TOL;
constexpr double POISSON_CLOSED_FORM_NEAR = 1.0536712127723511e-10;
constexpr double GENPOISSON_CLOSED_FORM_NEAR = 1.1e-14;
constexpr double INVERSION_NEAR = 1e-10;
// Greatest count of the unbounded supports: 2^53, the last below which every count is a
// double. Beyond it the least count with P(X > k) <= p has no double of its own (at mean
// 1e17 the doubles lie 16 apart), and a quantile there fails rather than name a neighbour.
constexpr double WHOLE_DOUBLE_MAX = 9007199254740992.0;
constexpr double POISSON_COUNT_MAX = WHOLE_DOUBLE_MAX;

int store(double* result, double value) {
    *result = value;
    return 0;
}

// The shared final check from count k; a failure of the check fails the computation.
int checked(const ArgReader& in, DiscreteQuantileCheck* c, double k, double* result) {
    if (discrete_check_quantile(c, &k) != 0) return in.fail();
    return store(result, k);
}

DiscreteQuantileCheck check_for(double p, double tolerance, double lo, double hi,
                                DiscreteTails tails, void* user) {
    DiscreteQuantileCheck c{};
    c.p_upper = p;
    c.tolerance = tolerance;
    c.support_lo = lo;
    c.support_hi = hi;
    c.tails = tails;
    c.user = user;
    return c;
}

// The count just below the upper-tail quantile of a count variable with these mean, standard
// deviation, skewness and excess kurtosis, by the Cornish-Fisher expansion to the kurtosis
// terms with the continuity correction; the final check starts there and, where the
// expansion holds, finds the answer at that count or the next. A count variable's p above
// 1/2 is expanded from 1 - p; held in [lo, hi].
double cornish_fisher_start(double mean, double sd, double skew, double kurt, double p,
                            double lo, double hi) {
    const double z = p <= 0.5 ? -normal_quantile(std::fmax(p, 1e-300))
                              : normal_quantile(std::fmax(1.0 - p, 1e-300));
    const double z2 = z * z;
    const double w = z + skew * (z2 - 1.0) / 6.0 + kurt * z * (z2 - 3.0) / 24.0 -
                     skew * skew * z * (2.0 * z2 - 5.0) / 36.0;
    const double k = std::floor(mean + sd * w - 0.5);
    if (!(k >= lo)) return lo;
    return k > hi ? hi : k;
}

struct BinomialTails {
    double prob;
    int32_t n;
};
int binomial_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const BinomialTails* b = static_cast<const BinomialTails*>(user);
    BinomialWork w{};
    w.mode = BINOMIAL_MODE_TAILS;
    w.prob = b->prob;
    w.n = b->n;
    w.k = static_cast<int32_t>(k);
    if (binomial_compute(&w) != 0) return 1;
    *log_cdf = w.log_cdf;
    *log_sf = w.log_sf;
    return 0;
}
// P(X = k) = f(theta; k + 1, n - k + 1)/(n + 1), f the beta density (its form without the
// cancellation of k ln theta + (n - k) ln(1 - theta) among huge counts).
int binomial_check_mass(void* user, double k, double* log_pmf) {
    const BinomialTails* b = static_cast<const BinomialTails*>(user);
    const double n = b->n;
    if (!(k >= 0.0 && k <= n) || !(b->prob > 0.0 && b->prob < 1.0)) return 1;
    double ld = 0.0;
    if (beta_log_density(b->prob, k + 1.0, n - k + 1.0, &ld) != 0 || is_missing(ld)) return 1;
    *log_pmf = ld - std::log(n + 1.0);
    return 0;
}

// P(X <= k) = I_theta(r, k + 1).
struct NegbinomialTails {
    double prob, r;
};
int negbinomial_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const NegbinomialTails* b = static_cast<const NegbinomialTails*>(user);
    BetaWork w{};
    w.mode = BETA_MODE_TAILS;
    w.x = b->prob;
    w.a = b->r;
    w.b = k + 1.0;
    w.tol = 1e-14;
    if (beta_compute(&w) != 0) return 1;
    *log_cdf = w.log_lower;
    *log_sf = w.log_upper;
    return 0;
}
// P(X = k) = theta·f(theta; r, k + 1)/(r + k), f the beta density.
int negbinomial_check_mass(void* user, double k, double* log_pmf) {
    const NegbinomialTails* b = static_cast<const NegbinomialTails*>(user);
    if (!(k >= 0.0) || !(b->prob > 0.0 && b->prob < 1.0)) return 1;
    double ld = 0.0;
    if (beta_log_density(b->prob, b->r, k + 1.0, &ld) != 0 || is_missing(ld)) return 1;
    *log_pmf = std::log(b->prob) + ld - std::log(b->r + k);
    return 0;
}

// user: the kernel's record, for its theta and eta.
int genpoisson_check_tails(void* user, double k, double* log_cdf, double* log_sf) {
    const GenpoissonWork* g = static_cast<const GenpoissonWork*>(user);
    GenpoissonWork w{};
    w.x = k;
    w.theta = g->theta;
    w.eta = g->eta;
    w.flags = GENPOISSON_LOG_CDF;
    if (genpoisson_compute(&w) != 0) return 1;
    *log_cdf = w.log_cdf;
    *log_sf = w.log_sf;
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
    if (!(p > 0.0)) return in.fail();  // P(X > k) is never 0
    // The definition's count by the final check alone from the Cornish-Fisher count, with
    // Newton steps and masses: one tail and a mass or two where the search spends some ten
    // tails (and cannot count beyond 2^31). The same answer, the least count whatever the
    // start, under the near-point rules of the closed forms (for the counts 0, 1 and 2) and
    // of the search (from 3 on): a first pass with the closed forms' rule, and where that
    // leaves the count below the answer beyond 2, a second on the search's with the tails
    // the first one holds.
    const double sd = std::sqrt(mean);
    const double k = mean < 1.0 ? 0.0
                                : cornish_fisher_start(mean, sd, 1.0 / sd, 1.0 / mean, p, 0.0,
                                                       POISSON_COUNT_MAX);
    PoissonWork tails{};
    tails.mean = mean;
    DiscreteQuantileCheck c = check_for(p, POISSON_CLOSED_FORM_NEAR, 0.0, POISSON_COUNT_MAX,
                                        poisson_check_tails, &tails);
    c.mass = poisson_check_mass;
    double x = k;
    if (discrete_check_quantile(&c, &x) != 0) return in.fail();
    if (!(c.below.valid && c.below.k >= 3.0)) return store(result, x);
    DiscreteQuantileCheck again = check_for(p, SEARCH_NEAR, 0.0, POISSON_COUNT_MAX,
                                            poisson_check_tails, &tails);
    again.mass = poisson_check_mass;
    again.known[0] = c.answer;
    again.known[1] = c.below;
    return checked(in, &again, x, result);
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
    // The definition's count by the final check alone, from the Cornish-Fisher count: at the
    // answer or next to it one tail and one mass, where the inversion spends some thirty
    // tails. Its answer is the inversion's: the least count whatever the start.
    if (theta == 0.0 || n == 0 || p == 1.0) return store(result, 0.0);
    if (theta == 1.0) return store(result, n);
    const double nd = n, q = 1.0 - theta, sd = std::sqrt(nd * theta * q);
    const double k = cornish_fisher_start(nd * theta, sd, (q - theta) / sd,
                                          (1.0 - 6.0 * theta * q) / (sd * sd), p, 0.0, nd);
    BinomialTails tails{theta, n};
    DiscreteQuantileCheck c = check_for(p, INVERSION_NEAR, 0.0, n, binomial_check_tails, &tails);
    c.mass = binomial_check_mass;
    return checked(in, &c, k, result);
}

// NEGBINOMIAL: success probability theta in (0, 1], successes n (real, > 1e-11): failures
// before the n-th success, the least count with P(X > k) <= p.
int quantile_negbinomial(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, theta, n;
    if (int s = in.proportion(2, &p)) return s;
    if (int s = in.required(3, &theta)) return s;
    if (int s = in.required(4, &n)) return s;
    if (theta <= 0.0 || theta > 1.0) return in.reject(3);
    if (n <= SHAPE_FLOOR) return in.reject(4);
    if (theta == 1.0 || p == 1.0) return store(result, 0.0);
    // As the binomial: the final check from the Cornish-Fisher count.
    const double q = 1.0 - theta, nq = n * q;
    const double k = cornish_fisher_start(nq / theta, std::sqrt(nq) / theta,
                                          (2.0 - theta) / std::sqrt(nq),
                                          6.0 / n + theta * theta / nq, p, 0.0, WHOLE_DOUBLE_MAX);
    NegbinomialTails tails{theta, n};
    DiscreteQuantileCheck c = check_for(p, INVERSION_NEAR, 0.0, WHOLE_DOUBLE_MAX,
                                        negbinomial_check_tails, &tails);
    c.mass = negbinomial_check_mass;
    return checked(in, &c, k, result);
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
    work.p_upper = p;
    // The kernel ends with the shared final check on its log-space tails. A failed search
    // leaves the result as it was.
    if (hyper_quantile(&work) != 0) return 1;
    return store(result, work.result);
}

// CONMAXPOI: rate lambda >= 0, dispersion nu >= 0; p in [0, 1] like every other row (the
// kernel answers 0 for any p >= 1).
int quantile_conmaxpoi(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double p, rate, disp;
    if (int s = in.proportion(2, &p)) return s;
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
    // The kernel's record carries the moments the tails need, and the tails at its answer.
    DiscreteQuantileCheck c = check_for(p, 0.0, 0.0, DISCRETE_CHECK_COUNT_MAX,
                                        conmaxpoi_check_tails, &work);
    c.mass = conmaxpoi_check_mass;
    c.known[0] = DiscretePoint{work.k, work.log_cdf, work.log_sf, work.k == work.upper_quantile};
    return checked(in, &c, work.upper_quantile, result);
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
    const bool found = status == 0 && !is_missing(work.upper_quantile);
    // A failed search is retried by the check from the mode.
    const double k = found ? work.upper_quantile : work.mode_int;
    DiscreteQuantileCheck c =
        check_for(p, found && k <= 1.0 ? GENPOISSON_CLOSED_FORM_NEAR : SEARCH_NEAR, 0.0,
                  DISCRETE_CHECK_COUNT_MAX, genpoisson_check_tails, &work);
    c.mass = genpoisson_check_mass;
    double q = k;
    if (discrete_check_quantile(&c, &q) == 0) return store(result, q);
    if (status == 2) {
        *result = MISSING_VALUE;
        return GENPOISSON_SUM_FAILED;
    }
    return in.fail();
}

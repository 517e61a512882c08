// The log masses of the discrete families whose mass comes from a kernel: Poisson,
// hypergeometric (central in closed form, with an odds ratio from its distribution function),
// Conway-Maxwell-Poisson and generalized Poisson.
#include <algorithm>
#include <cmath>

#include "density/handlers.hpp"
#include "distribution/arguments.hpp"
#include "distribution/conventions.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/conmaxpoi.hpp"
#include "numerics/discrete/genpoisson.hpp"
#include "numerics/discrete/hypergeometric.hpp"
#include "numerics/discrete/poisson.hpp"

namespace {
// Relative tolerance of the Conway-Maxwell-Poisson sums.
constexpr double CONMAXPOI_TOLERANCE = 1e-15;
constexpr double COUNT_LIMIT = 2147483647.0;

int store(double* result, double value) {
    *result = value;
    return 0;
}
}  // namespace

// POISSON: mean lambda >= 0 (a zero mean puts all the mass at 0).
int logdens_poisson(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    double mean;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.required(3, &mean)) return s;
    if (mean < 0.0) return in.reject(3);
    if (point.k < 0 || !point.whole) return store(result, LOG_ZERO);
    if (mean == 0.0) return store(result, point.k == 0 ? 0.0 : LOG_ZERO);
    PoissonWork work{};
    work.mode = POISSON_MODE_MASS;
    work.k = point.k;
    work.mean = mean;
    if (poisson_compute(&work) != 0) return in.fail();
    return store(result, work.log_pmf);
}

// HYPERGEOMETRIC: population N, marked R, sample n (whole numbers), odds ratio [1] with six
// arguments. Central: ln C(n, k) + ln C(N - n, R - k) - ln C(N, R) on the smaller halves of
// the population; with odds: the step of the distribution function at k.
int logdens_hypergeometric(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    int32_t pop, marked, sample;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.whole_number(3, &pop)) return s;
    if (int s = in.whole_number(4, &marked)) return s;
    if (int s = in.whole_number(5, &sample)) return s;
    if (pop < 0) return in.reject(3);
    if (marked < 0) return in.reject(4);
    if (sample < 0) return in.reject(5);
    if (marked > pop || sample > pop) return in.fail();
    const bool extended = argc >= 6;
    double odds = 1.0;
    if (extended) {
        if (int s = in.optional(6, 1.0, &odds)) return s;
        if (odds <= 0.0) return in.reject(6);
    }
    // 64-bit: n + R - N cannot overflow.
    const int64_t lowest = std::max<int64_t>(0, int64_t{sample} + marked - pop);
    const int64_t highest = std::min(marked, sample);
    int32_t k = point.k;
    if (!point.whole || k < lowest || k > highest) return store(result, LOG_ZERO);

    if (extended) {
        // A support of one point carries all the mass; the distribution function would
        // refuse an empty population.
        if (lowest == highest) return store(result, 0.0);
        double below = 0.0, upto;
        if (hyper_extended_cdf(pop, marked, sample, k, odds, &upto) != 0) return in.fail();
        if (k >= lowest + 1 &&
            hyper_extended_cdf(pop, marked, sample, k - 1, odds, &below) != 0)
            return in.fail();
        // Above the middle of the distribution the difference of two values near 1 loses the
        // mass: take it from the lower tail of the unmarked count n - X instead, which has
        // N - R marked items and odds 1/omega.
        const double inverse_odds = 1.0 / odds;
        if (below > 0.5 && std::isfinite(inverse_odds)) {
            const int32_t unmarked = pop - marked;
            const int32_t j = sample - k;
            const int32_t lowest_unmarked = std::max(0, sample - marked);
            below = 0.0;
            if (hyper_extended_cdf(pop, unmarked, sample, j, inverse_odds, &upto) != 0)
                return in.fail();
            if (j >= lowest_unmarked + 1 &&
                hyper_extended_cdf(pop, unmarked, sample, j - 1, inverse_odds, &below) != 0)
                return in.fail();
        }
        const double mass = upto - below;
        return store(result, mass > 0.0 ? std::log(mass) : LOG_ZERO);
    }
    if (marked > pop / 2.0) {
        marked = pop - marked;
        k = sample - k;
    }
    if (sample > pop / 2.0) {
        sample = pop - sample;
        k = marked - k;
    }
    double sample_part, population_part, rest_part;
    if (log_binomial_coef(sample, k, &sample_part) != 0) return in.fail();
    if (log_binomial_coef(pop, marked, &population_part) != 0) return in.fail();
    if (log_binomial_coef(pop - sample, marked - k, &rest_part) != 0) return in.fail();
    return store(result, sample_part - population_part + rest_part);
}

// CONMAXPOI: rate lambda >= 0, dispersion nu >= 0. Only whole points from 0 up carry mass:
// anywhere else the kernel's formula would give a value that is no probability.
int logdens_conmaxpoi(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    double x, rate, disp;
    if (int s = in.required(2, &x)) return s;
    if (int s = in.required(3, &rate)) return s;
    if (int s = in.required(4, &disp)) return s;
    if (rate < 0.0) return in.reject(3);
    if (disp < 0.0) return in.reject(4);
    double k = x;
    if (x <= COUNT_LIMIT) {
        const CountPoint point = snap_count(x);
        if (point.k < 0 || !point.whole) return store(result, LOG_ZERO);
        k = point.k;
    } else if (x != std::floor(x)) {
        return store(result, LOG_ZERO);
    }
    ConmaxpoiWork work{};
    work.mode = CONMAXPOI_MODE_LOG_PMF;
    work.k = k;
    work.rate = rate;
    work.disp = disp;
    work.tol = CONMAXPOI_TOLERANCE;
    // A kernel failure leaves MISSING_VALUE, which the entry reports as a failure.
    if (conmaxpoi_compute(&work) != 0) return store(result, MISSING_VALUE);
    return store(result, work.log_pmf);
}

// GENPOISSON: theta > 0, eta in [0, 1).
int logdens_genpoisson(int32_t argc, CallRecord* call, double* result) {
    ArgReader in{argc, call, result};
    CountPoint point;
    double theta, eta;
    if (int s = read_count_point(in, 2, &point)) return s;
    if (int s = in.required(3, &theta)) return s;
    if (theta <= 0.0) return in.reject(3);
    if (int s = in.required(4, &eta)) return s;
    if (eta < 0.0 || eta >= 1.0) return in.reject(4);
    if (point.k < 0 || !point.whole) return store(result, LOG_ZERO);
    GenpoissonWork work{};
    work.flags = GENPOISSON_LOG_MASS;
    work.x = point.k;
    work.theta = theta;
    work.eta = eta;
    if (genpoisson_compute(&work) != 0) return in.fail();
    return store(result, work.log_pmf);
}

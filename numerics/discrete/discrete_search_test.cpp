#include "numerics/discrete/discrete_search.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/host_records.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
using Poisson = boost::math::poisson_distribution<double, Policy>;
using Binomial = boost::math::binomial_distribution<double, Policy>;

constexpr double INF = std::numeric_limits<double>::infinity();
// No search may take more: bracketing 32, halving 32, secant 33, unit steps 32 + 1, plus the
// start and a repeated point.
constexpr size_t MAX_EVALUATIONS = 1 + 32 + 32 + 33 + 33 + 2;

// A distribution on the integers, known to the test by its log tails at k.
struct Dist {
    enum Kind { POISSON, BINOMIAL, GEOMETRIC, DEGENERATE, CONSTANT } kind = POISSON;
    double a = 0;  // mean, trials, success probability, the atom, or the constant F
    double b = 0;  // binomial success probability
    int fail_at = -1;        // the evaluation (counted from 0) whose callback fails
    bool nan_report = false;  // the callback reports no number
    std::vector<double> points;

    void log_tails(double k, double* lf, double* ls) const {
        double f = 0, s = 0;
        switch (kind) {
            case POISSON:
                f = boost::math::cdf(Poisson(a), k);
                s = boost::math::cdf(boost::math::complement(Poisson(a), k));
                break;
            case BINOMIAL:
                if (k >= a) {
                    f = 1.0;
                    s = 0.0;
                } else {
                    f = boost::math::cdf(Binomial(a, b), k);
                    s = boost::math::cdf(boost::math::complement(Binomial(a, b), k));
                }
                break;
            case GEOMETRIC: {  // failures before the first success: S(k) = (1 - a)^(k+1)
                *ls = (k + 1.0) * std::log1p(-a);
                *lf = std::log(-std::expm1(*ls));
                return;
            }
            case DEGENERATE:
                f = k >= a ? 1.0 : 0.0;
                s = 1.0 - f;
                break;
            case CONSTANT:
                f = a;
                s = 1.0 - a;
                break;
        }
        *lf = std::log(f);
        *ls = std::log(s);
    }

    // Least k >= 0 with ln S(k) <= log_p, or with F(k) >= p; by bisection on the tails.
    double least_upper(double log_p) const { return least([&](double k) {
        double lf, ls;
        log_tails(k, &lf, &ls);
        return ls <= log_p;
    }); }
    double least_lower(double p) const { return least([&](double k) {
        double lf, ls;
        log_tails(k, &lf, &ls);
        return std::exp(lf) >= p;
    }); }
    template <class Pred>
    static double least(Pred reached) {
        double hi = 1;
        while (!reached(hi)) hi *= 2;
        double lo = -1;  // not reached
        while (hi - lo > 1) {
            double m = std::floor((lo + hi) / 2);
            (reached(m) ? hi : lo) = m;
        }
        return hi;
    }
};

// Reports the point the way the Poisson and generalized Poisson kernels do for each form.
int dist_eval(QuantileSearchState* s) {
    auto* d = static_cast<Dist*>(s->user);
    if (d->fail_at == static_cast<int>(d->points.size())) return 1;
    d->points.push_back(s->k_int);
    int32_t k = truncate_to_i32(s->k_int);
    if (k < 0) return 1;
    double lf, ls;
    d->log_tails(k, &lf, &ls);
    if (d->nan_report) lf = ls = std::numeric_limits<double>::quiet_NaN();
    if (s->form == SEARCH_FORM_LOG_UPPER) {
        *s->target_slot = ls;
        s->logit = lf - ls;
        s->value = std::exp(ls);
    } else if (s->form == SEARCH_FORM_LOG_LOWER) {
        *s->target_slot = lf;
    } else {
        s->value = std::exp(lf);
        if (s->eval_gives_logit) s->logit = lf - ls;
    }
    return 0;
}

// The configuration of the Poisson upper-tail quantile: log upper tail through the slot,
// callback logits, integer-scale secant and unit steps; the answer is hi.
QuantileSearchState upper_search(Dist* d, double* slot, double log_p, double start) {
    QuantileSearchState s{};
    *slot = log_p;
    s.target_slot = slot;
    s.form = SEARCH_FORM_LOG_UPPER;
    s.eval_gives_logit = 1;
    s.transformed_secant = 1;
    s.use_transformed_driver = 1;
    s.method = SEARCH_SECANT;
    s.growth = 1.5;
    s.shrink = 0.5;
    s.k_min = 0;
    s.k_max = 2147483647.0;
    s.eval = dist_eval;
    s.user = d;
    s.start = start;
    return s;
}

// The configuration of the Poisson lower-tail quantile: F in value with its logit.
QuantileSearchState lower_search(Dist* d, double p, double start) {
    QuantileSearchState s{};
    s.value = p;
    s.form = SEARCH_FORM_PROBABILITY;
    s.eval_gives_logit = 1;
    s.transformed_secant = 1;
    s.use_transformed_driver = 1;
    s.method = SEARCH_SECANT;
    s.growth = 1.5;
    s.shrink = 0.5;
    s.k_min = 0;
    s.k_max = 2147483647.0;
    s.tolerance = 1e-11;
    s.eval = dist_eval;
    s.user = d;
    s.start = start;
    return s;
}

// The configuration of the generalized Poisson lower-tail quantile: clamped F, the
// probability-scale secant; the answer is floor(k_int).
QuantileSearchState probability_scale_search(Dist* d, double p, double start, double g) {
    QuantileSearchState s = lower_search(d, p, start);
    s.eval_gives_logit = 0;
    s.growth = g;
    s.shrink = 1 / g;
    s.k_min = 0.9;
    return s;
}

// The start the Poisson kernel takes from the normal approximation.
double poisson_start(double m, double p_upper) {
    double q = std::max(1.053671212772351e-8, std::min(p_upper, 0.9999999894632878));
    double z = boost::math::quantile(boost::math::normal_distribution<double, Policy>(), q);
    double c = 2 * std::sqrt(m) - z;
    return c > 0 ? 0.5 * c * c + 0.5 : 1.0;
}

// Starts from which 31 expansions by 1.5 can reach the answer (the bracketing's reach).
// A lower-tail answer: the least k with F(k) >= p, or the point below it when its F lies
// within the search's relative tolerance (2^-26.5) of p, which the search accepts as reaching
// a target given as a probability.
bool lower_answer_ok(const Dist& d, double p, double answer) {
    const double ref = d.least_lower(p);
    if (answer == ref) return true;
    double lf, ls;
    d.log_tails(ref - 1, &lf, &ls);
    return answer == ref - 1 && std::fabs(std::exp(lf) - p) < 1.053671212772351e-8 * p;
}

std::vector<double> starts_around(double ref, double model_start) {
    std::vector<double> out;
    for (double start : {model_start, 0.5, 1.0, ref, ref + 1, ref - 1, 2 * ref + 3,
                         std::floor(ref / 3)})
        if (start > 0 && start * std::pow(1.5, 31) >= ref) out.push_back(start);
    return out;
}

TEST(DiscreteSearch, PoissonUpperQuantilesFromLogTails) {
    for (double m : {0.5, 3.0, 10.0, 123.4, 5000.0, 1e6}) {
        for (double p : {0.9, 0.5, 0.05, 1e-3, 1e-8, 1e-12, 1e-30, 1e-100, 1e-250}) {
            Dist d{Dist::POISSON, m};
            const double ref = d.least_upper(std::log(p));
            for (double start : starts_around(ref, poisson_start(m, p))) {
                d.points.clear();
                double slot;
                QuantileSearchState s = upper_search(&d, &slot, std::log(p), start);
                ASSERT_EQ(quantile_search(&s), 0) << m << " " << p << " " << start;
                EXPECT_EQ(s.hi, ref) << "m " << m << " p " << p << " start " << start;
                EXPECT_EQ(s.status, 0);
                EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
            }
        }
    }
}

TEST(DiscreteSearch, PoissonLowerQuantiles) {
    for (double m : {0.5, 3.0, 10.0, 123.4, 5000.0, 1e6}) {
        for (double p : {1e-12, 1e-5, 0.05, 0.3, 0.5, 0.75, 0.99, 1 - 1e-9}) {
            Dist d{Dist::POISSON, m};
            const double ref = d.least_lower(p);
            for (double start : starts_around(ref, poisson_start(m, 1 - p))) {
                d.points.clear();
                QuantileSearchState s = lower_search(&d, p, start);
                ASSERT_EQ(quantile_search(&s), 0) << m << " " << p << " " << start;
                EXPECT_TRUE(lower_answer_ok(d, p, s.hi))
                    << "m " << m << " p " << p << " start " << start << " hi " << s.hi;
                EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
            }
        }
    }
}

// The geometric distribution has exact log tails however far out: S(k) = (1 - theta)^(k+1).
TEST(DiscreteSearch, GeometricFarUpperTail) {
    for (double theta : {0.5, 0.01, 1e-6}) {
        for (double log_p : {-0.1, -5.0, -50.0, -700.0, -1e4}) {
            Dist d{Dist::GEOMETRIC, theta};
            // least k with (k + 1)·ln(1 - theta) <= ln p
            const double ref = std::max(0.0, std::ceil(log_p / std::log1p(-theta) - 1));
            if (ref > 2e9) continue;
            for (double start : starts_around(ref, 1.0)) {
                d.points.clear();
                double slot;
                QuantileSearchState s = upper_search(&d, &slot, log_p, start);
                ASSERT_EQ(quantile_search(&s), 0) << theta << " " << log_p << " " << start;
                EXPECT_EQ(s.hi, d.least_upper(log_p)) << theta << " " << log_p << " " << start;
                EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
            }
        }
    }
}

// A target exactly at a jump of F names that jump; a target a little past it names the next
// point, one a little before it the same point. From every start, on both scales.
TEST(DiscreteSearch, TargetsOnBothSidesOfAJump) {
    for (double m : {4.0, 37.5, 800.0}) {
        Dist d{Dist::POISSON, m};
        for (double off : {-6.0, -1.0, 0.0, 2.0, 9.0}) {
            const double k = std::floor(m + off * std::sqrt(m));
            if (k < 0) continue;
            double lf, ls;
            d.log_tails(k, &lf, &ls);
            ASSERT_EQ(d.least_upper(ls), k);
            for (double log_p : {ls, ls + 1e-6, ls - 1e-6, ls + 1e-14}) {
                if (log_p >= 0) continue;
                const double expect = d.least_upper(log_p);
                for (double start : starts_around(k, poisson_start(m, std::exp(log_p)))) {
                    d.points.clear();
                    double slot;
                    QuantileSearchState s = upper_search(&d, &slot, log_p, start);
                    ASSERT_EQ(quantile_search(&s), 0) << m << " k " << k << " start " << start;
                    EXPECT_EQ(s.hi, expect) << m << " k " << k << " dlog " << log_p - ls
                                            << " start " << start;
                }
            }
            const double f = std::exp(lf);
            if (d.least_lower(f) != k) continue;  // F rounds to a neighbour's: no jump to aim at
            for (double p : {f, f * (1 - 1e-6), std::min(f * (1 + 1e-6), 1 - 1e-12)}) {
                std::vector<double> starts = starts_around(k, 1.0);
                starts.push_back(k + 0.7);  // F at floor(start) may hit the target exactly
                for (double start : starts) {
                    d.points.clear();
                    QuantileSearchState s = lower_search(&d, p, start);
                    ASSERT_EQ(quantile_search(&s), 0);
                    EXPECT_TRUE(lower_answer_ok(d, p, s.hi))
                        << m << " k " << k << " p " << p << " start " << start << " hi " << s.hi;
                }
            }
        }
    }
}

// A point within tolerance below the target, on the smaller tail, is taken as reaching it.
TEST(DiscreteSearch, PointWithinToleranceBelowTheTargetIsTheAnswer) {
    Dist d{Dist::POISSON, 25.0};
    const double k = 30;
    double lf, ls;
    d.log_tails(k, &lf, &ls);
    for (double start : {1.0, 29.0, 30.0, 31.0, 60.0}) {
        double slot;
        // S(30) lies above p by a relative 1e-9: 30 is accepted.
        QuantileSearchState s = upper_search(&d, &slot, ls - 1e-9, start);
        ASSERT_EQ(quantile_search(&s), 0);
        EXPECT_EQ(s.hi, k) << start;
        // By a relative 1e-7 it is not.
        s = upper_search(&d, &slot, ls - 1e-7, start);
        ASSERT_EQ(quantile_search(&s), 0);
        EXPECT_EQ(s.hi, k + 1) << start;
    }
}

TEST(DiscreteSearch, ProbabilityScaleSecant) {
    for (double m : {3.0, 10.0, 123.4, 5000.0, 1e6}) {
        for (double p : {1e-6, 0.05, 0.3, 0.5, 0.75, 0.99, 0.9999}) {
            Dist d{Dist::POISSON, m};
            const double ref = d.least_lower(p);
            const double g = std::min(std::max({std::fabs(std::log(p)), std::fabs(std::log1p(-p)),
                                                1.5}), 200.0) * (std::sqrt(m) + m) / m;
            for (double start : starts_around(ref, std::max(2.0, std::floor(m)))) {
                if (start < 0.9) continue;
                d.points.clear();
                QuantileSearchState s = probability_scale_search(&d, p, start, g);
                ASSERT_EQ(quantile_search(&s), 0) << m << " " << p << " " << start;
                EXPECT_TRUE(lower_answer_ok(d, p, std::floor(s.k_int))) << "k_int " << s.k_int << " m " << m << " p " << p << " start " << start;
                EXPECT_LE(d.points.size(), 2 * MAX_EVALUATIONS);
            }
        }
    }
}

// Binomial on k_max = n: answers at both ends of the admissible range, where the Gumbel
// scale of k is infinite or undefined.
TEST(DiscreteSearch, AdmissibleRangeAtItsEnds) {
    const double n = 20;
    Dist d{Dist::BINOMIAL, n, 0.5};
    struct Case {
        double log_p, expect;
    } cases[] = {
        {std::log(0.9999999), 0},         // S(0) = 1 - 2^-20 lies below p
        {std::log(1 - std::ldexp(1, -20)), 0},
        {std::log(std::ldexp(1, -20)) + 1e-9, 19},  // S(19) = 2^-20
        {std::log(std::ldexp(1, -20)) - 1e-6, 20},  // only S(20) = 0 is small enough
        {std::log(1e-30), 20},
    };
    for (const Case& c : cases) {
        for (double start : {0.5, 1.0, 10.0, 19.0, 20.0}) {
            d.points.clear();
            double slot;
            QuantileSearchState s = upper_search(&d, &slot, c.log_p, start);
            s.k_max = n;
            ASSERT_EQ(quantile_search(&s), 0) << c.log_p << " " << start;
            EXPECT_EQ(s.hi, c.expect) << c.log_p << " " << start;
            for (double k : d.points) {
                EXPECT_GE(k, 0);
                EXPECT_LE(k, n);
            }
        }
    }
}

// A distribution concentrated on one integer: F jumps from 0 to 1, the logits are infinite
// on both sides and the search halves between them.
TEST(DiscreteSearch, DegenerateDistribution) {
    for (double c : {0.0, 1.0, 7.0, 1000.0, 123456789.0}) {
        Dist d{Dist::DEGENERATE, c};
        for (double p : {1e-300, 0.5, 1 - 1e-16}) {
            for (double start : starts_around(c, c + 1)) {
                double slot;
                QuantileSearchState s = upper_search(&d, &slot, std::log(p), start);
                ASSERT_EQ(quantile_search(&s), 0) << c << " " << p << " " << start;
                EXPECT_EQ(s.hi, c) << c << " " << p << " " << start;
                s = lower_search(&d, p, start);
                ASSERT_EQ(quantile_search(&s), 0) << c << " " << p << " " << start;
                EXPECT_EQ(s.hi, c) << c << " " << p << " " << start;
            }
        }
    }
}

// The same log tails with ln 0 written as the numerics' log zero instead of -infinity.
TEST(DiscreteSearch, LogZeroSentinelInTheSlot) {
    struct Atom {
        static int eval(QuantileSearchState* s) {
            *s->target_slot = s->k_int >= 42 ? NUMERIC_LOG_ZERO : 0.0;
            s->logit = s->k_int >= 42 ? -NUMERIC_LOG_ZERO : NUMERIC_LOG_ZERO;
            return 0;
        }
    };
    for (double start : {1.0, 41.0, 42.0, 1e6}) {
        double slot;
        QuantileSearchState s = upper_search(nullptr, &slot, std::log(0.25), start);
        s.eval = Atom::eval;
        ASSERT_EQ(quantile_search(&s), 0);
        EXPECT_EQ(s.hi, 42);
    }
}

TEST(DiscreteSearch, StartHalfExpandsByCeilingsOfProducts) {
    Dist d{Dist::POISSON, 10.0};
    double slot;
    QuantileSearchState s = upper_search(&d, &slot, std::log(1e-6), 0.5);
    ASSERT_EQ(quantile_search(&s), 0);
    ASSERT_GE(d.points.size(), 9u);
    const std::vector<double> expected = {0, 1, 2, 3, 5, 8, 12, 18, 27};
    EXPECT_EQ(std::vector<double>(d.points.begin(), d.points.begin() + 9), expected);
}

TEST(DiscreteSearch, ContractionToKMinCollapses) {
    Dist d{Dist::POISSON, 0.01};
    QuantileSearchState s = lower_search(&d, 0.5, 40.0);
    ASSERT_EQ(quantile_search(&s), 0);
    EXPECT_EQ(s.lo, 0);
    EXPECT_EQ(s.hi, 0);
}

TEST(DiscreteSearch, ToleranceIsRaisedToItsFloor) {
    Dist d{Dist::POISSON, 10.0};
    for (double tol : {0.0, 1e-11, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        QuantileSearchState s = lower_search(&d, 0.3, 5.0);
        s.tolerance = tol;
        ASSERT_EQ(quantile_search(&s), 0);
        EXPECT_EQ(s.tolerance, 1.053671212772351e-8);
    }
    QuantileSearchState s = lower_search(&d, 0.3, 5.0);
    s.tolerance = 1e-3;
    ASSERT_EQ(quantile_search(&s), 0);
    EXPECT_EQ(s.tolerance, 1e-3);
}

// Every way a search can fail ends, with a nonzero return and no endless loop.
TEST(DiscreteSearch, FailuresEndAndAreReported) {
    double slot;
    {  // F stays below the target: no bracket
        Dist d{Dist::CONSTANT, 0.3};
        QuantileSearchState s = lower_search(&d, 0.5, 3.0);
        EXPECT_EQ(quantile_search(&s), 1);
        EXPECT_EQ(s.status, 1);
        EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
        d.points.clear();
        s = upper_search(&d, &slot, std::log(0.5), 3.0);
        EXPECT_EQ(quantile_search(&s), 1);
        EXPECT_EQ(s.status, 1);
        EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
        d.points.clear();
        s = probability_scale_search(&d, 0.5, 3.0, 2.0);
        EXPECT_EQ(quantile_search(&s), 1);
        EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
    }
    {  // the answer lies beyond k_max
        Dist d{Dist::POISSON, 1000.0};
        QuantileSearchState s = upper_search(&d, &slot, std::log(0.5), 10.0);
        s.k_max = 100;
        EXPECT_EQ(quantile_search(&s), 1);
        EXPECT_EQ(s.status, 1);
        for (double k : d.points) EXPECT_LE(k, 100);
    }
    {  // growth 1 from 0 never widens; shrink 1 would collapse at the start
        Dist d{Dist::POISSON, 1000.0};
        QuantileSearchState s = lower_search(&d, 0.5, 0.0);
        EXPECT_EQ(quantile_search(&s), 1);
        EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
        s = lower_search(&d, 0.5, 2000.0);
        s.shrink = 1.0;
        EXPECT_EQ(quantile_search(&s), 1);
        s = lower_search(&d, 0.5, 20.0);
        s.growth = 1.0;
        EXPECT_EQ(quantile_search(&s), 1);
    }
    {  // the callback fails: at once, status untouched
        for (int at : {0, 1, 5, 12}) {
            Dist d{Dist::POISSON, 50.0};
            d.fail_at = at;
            QuantileSearchState s = upper_search(&d, &slot, std::log(1e-9), 1.0);
            EXPECT_EQ(quantile_search(&s), 1) << at;
            EXPECT_EQ(s.status, 0);
            EXPECT_EQ(d.points.size(), static_cast<size_t>(at));
            d.points.clear();
            s = probability_scale_search(&d, 0.999, 1.0, 3.0);
            if (at <= 5) {
                EXPECT_EQ(quantile_search(&s), 1) << at;
            }
        }
    }
    {  // the callback reports no number
        Dist d{Dist::POISSON, 50.0};
        d.nan_report = true;
        QuantileSearchState s = upper_search(&d, &slot, std::log(1e-9), 10.0);
        EXPECT_EQ(quantile_search(&s), 1);
        s = lower_search(&d, 0.5, 10.0);
        EXPECT_EQ(quantile_search(&s), 1);
        s = probability_scale_search(&d, 0.5, 10.0, 2.0);
        EXPECT_EQ(quantile_search(&s), 1);
    }
}

TEST(DiscreteSearch, BadStartsAndTargets) {
    Dist d{Dist::POISSON, 10.0};
    double slot;
    QuantileSearchState s = lower_search(&d, 0.5, -1.0);
    EXPECT_EQ(quantile_search(&s), 1);
    EXPECT_EQ(s.status, SOLVE_BAD_START);
    s = lower_search(&d, 0.5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(quantile_search(&s), 1);

    s = lower_search(&d, 0.5, 3e9);
    EXPECT_EQ(quantile_search(&s), SEARCH_START_ABOVE_MAX);
    EXPECT_EQ(s.k, 2147483647.0);

    s = lower_search(&d, MISSING_VALUE, 3.0);
    EXPECT_EQ(quantile_search(&s), 1);
    EXPECT_EQ(s.status, SOLVE_BAD_START);
    s = upper_search(&d, &slot, -1.0, 3.0);
    s.value = MISSING_VALUE;
    EXPECT_EQ(quantile_search(&s), 1);
    EXPECT_EQ(s.status, SOLVE_BAD_START);
    s = upper_search(&d, &slot, std::numeric_limits<double>::quiet_NaN(), 3.0);
    EXPECT_EQ(quantile_search(&s), 1);
    s = upper_search(&d, &slot, 0.5, 3.0);  // a log tail above 0
    EXPECT_EQ(quantile_search(&s), 1);
    s = upper_search(&d, &slot, -1.0, 3.0);
    s.target_slot = nullptr;
    EXPECT_EQ(quantile_search(&s), 1);
    EXPECT_TRUE(d.points.empty());

    s = lower_search(&d, 0.5, 3.0);
    s.method = 3;
    EXPECT_EQ(quantile_search(&s), 1);
    s = lower_search(&d, 0.5, 3.0);
    s.form = SEARCH_FORM_LOG_LOWER;
    s.target_slot = &slot;
    EXPECT_EQ(quantile_search(&s), 1);  // brackets only in forms 0 and 1

    s = lower_search(&d, 0.5, 3.0);
    s.eval = nullptr;
    EXPECT_EQ(quantile_search(&s), 1);
    s.use_transformed_driver = 0;
    EXPECT_EQ(quantile_search(&s), 1);
}

TEST(DiscreteSearch, GivenBracketInLogLowerForm) {
    Dist d{Dist::POISSON, 60.0};
    double slot = 0;
    for (double p : {0.01, 0.5, 0.97}) {
        QuantileSearchState s = lower_search(&d, p, 1.0);
        s.form = SEARCH_FORM_LOG_LOWER;
        s.target_slot = &slot;
        s.bracket_given = 1;
        s.lo = 0;
        s.hi = 500;
        ASSERT_EQ(quantile_search(&s), 0) << p;
        EXPECT_EQ(s.hi, d.least_lower(p)) << p;
    }
}

// The configurations no kernel selects: transformed bisection, the plain secant phase, the
// plain driver's bisection and secant.
TEST(DiscreteSearch, OtherMethodsAndDrivers) {
    auto clamped_search = [](Dist* d, double p, double start) {
        QuantileSearchState s = lower_search(d, p, start);
        s.eval_gives_logit = 0;
        return s;
    };
    for (double m : {3.0, 57.0, 4000.0}) {
        for (double p : {0.02, 0.5, 0.9}) {
            Dist d{Dist::POISSON, m};
            const double ref = d.least_lower(p);
            for (double start : {1.0, ref, 3 * ref + 1}) {
                QuantileSearchState s = clamped_search(&d, p, start);
                s.method = SEARCH_BISECTION;
                ASSERT_EQ(quantile_search(&s), 0);
                EXPECT_EQ(s.hi, ref) << "bisection " << m << " " << p << " " << start;

                d.points.clear();
                s = clamped_search(&d, p, start);
                s.transformed_secant = 0;
                ASSERT_EQ(quantile_search(&s), 0) << "plain phase " << m << " " << p << " " << start << " status " << s.status << " n " << d.points.size();
                EXPECT_EQ(s.hi, ref) << "plain phase " << m << " " << p << " " << start;
                EXPECT_LE(d.points.size(), 2 * MAX_EVALUATIONS);

                s = clamped_search(&d, p, start);
                s.use_transformed_driver = 0;
                s.method = SEARCH_BISECTION;
                ASSERT_EQ(quantile_search(&s), 0);
                EXPECT_EQ(s.hi, ref) << "plain driver " << m << " " << p << " " << start;

                d.points.clear();
                s = clamped_search(&d, p, start);
                s.use_transformed_driver = 0;
                int r = quantile_search(&s);  // a secant on the steps of F: ends either way
                EXPECT_TRUE(r == 0 || r == 1);
                EXPECT_LE(d.points.size(), MAX_EVALUATIONS);
                if (r == 0) {
                    EXPECT_LE(s.lo, ref);
                    EXPECT_GE(s.hi, ref - 1);
                }
            }
        }
    }
}

TEST(DiscreteSearch, GumbelScaleOfK) {
    QuantileSearchState s{};
    s.k_min = 0;
    s.k_max = 2147483647.0;
    for (double k : {0.0, 1.0, 17.0, 1e5, 2e9}) {
        double u = search_gumbel_scale(k, &s);
        EXPECT_NEAR(search_gumbel_unscale(u, &s), k, 1e-6 * (k + 1)) << k;
        EXPECT_DOUBLE_EQ(u, -std::log(-std::log((k + 1) / s.k_max)));
    }
    EXPECT_TRUE(std::isnan(search_gumbel_scale(s.k_max, &s)));
    EXPECT_EQ(search_gumbel_scale(s.k_max - 1, &s), INF);
    EXPECT_EQ(search_gumbel_unscale(-710.0, &s), -1.0);  // t = 0
    EXPECT_EQ(search_gumbel_unscale(INF, &s), s.k_max - 1);
    s.k_min = 0.9;
    EXPECT_NEAR(search_gumbel_unscale(search_gumbel_scale(0.9, &s), &s), 0.9, 1e-9);
    EXPECT_DOUBLE_EQ(search_logit(0.25, &s), std::log(1.0 / 3.0));
}

}  // namespace

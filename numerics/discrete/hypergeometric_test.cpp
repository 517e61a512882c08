#include "numerics/discrete/hypergeometric.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/hypergeometric.hpp>
#include <cmath>
#include <string>

#include "frame/host_records.hpp"
#include "numerics/core/csv_cases.hpp"

namespace {

constexpr double EPS = 1.110223024625157e-16;

double cdf_of(const std::string& form, double pop, double marked, double sample, double x,
              double odds, int* status) {
    double f = 0.0;
    *status = form == "central" ? hyper_cdf(pop, marked, sample, x, &f)
                                : hyper_extended_cdf(pop, marked, sample, x, odds, &f);
    return f;
}

// mpmath sums of the exact masses (R cross-checked for the central form). The central masses
// come from nine log Gamma terms, whose rounding grows with ln N!; the extended form is summed
// relative to its mode.
TEST(HyperCdf, MatchesExactSums) {
    const auto rows = csv_cases::load(csv_cases::testdata_path("numerics/discrete/testdata/hyper_cdf.csv"));
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        int status = -1;
        const std::string form = r.text("form");
        const double got = cdf_of(form, r.number("pop"), r.number("marked"), r.number("sample"),
                                  r.number("x"), r.number("odds"), &status);
        const double want = r.number("cdf");
        // Rounding of the central masses is absolute on a complemented sum; far tails are
        // summed directly and keep their relative accuracy.
        const double abs_err = form == "central" ? 8.0 * EPS * r.number("cond") : 1e-13;
        const double rel_err = want < 1e-6 ? 1e-10 : 0.0;
        ASSERT_EQ(status, 0) << r.describe();
        EXPECT_LE(std::fabs(got - want), abs_err * (want < 1e-6 ? want : 1.0) + rel_err * want + 1e-300)
            << "got " << got << " " << r.describe();
    }
}

// Boost.Math over every point of small populations.
TEST(HyperCdf, MatchesBoostOnSmallPopulations) {
    for (unsigned pop : {1u, 2u, 7u, 30u, 61u}) {
        for (unsigned marked = 0; marked <= pop; marked += (pop / 5 + 1)) {
            for (unsigned sample = 0; sample <= pop; sample += (pop / 4 + 1)) {
                boost::math::hypergeometric_distribution<double> d(marked, sample, pop);
                const unsigned lo = sample + marked > pop ? sample + marked - pop : 0;
                const unsigned hi = std::min(sample, marked);
                for (unsigned x = lo; x <= hi; ++x) {
                    const double want = boost::math::cdf(d, x);
                    const double want_sf = boost::math::cdf(boost::math::complement(d, x));
                    double got = -1.0;
                    ASSERT_EQ(hyper_cdf(pop, marked, sample, x, &got), 0);
                    const double err = 8.0 * EPS * std::lgamma(pop + 1.0) + 4 * EPS;
                    EXPECT_NEAR(got, want, err)
                        << pop << " " << marked << " " << sample << " " << x;
                    double ext = -1.0;
                    ASSERT_EQ(hyper_extended_cdf(pop, marked, sample, x, 1.0, &ext), 0);
                    EXPECT_NEAR(ext, want, 1e-13 * std::min(want, want_sf) + 4 * EPS);
                }
            }
        }
    }
}

TEST(HyperCdf, SupportEndsAndFlooring) {
    double f = 0.0;
    // x = U is exactly 1 in both forms.
    ASSERT_EQ(hyper_cdf(10, 4, 3, 3, &f), 0);
    EXPECT_EQ(f, 1.0);
    ASSERT_EQ(hyper_extended_cdf(10, 4, 3, 3, 2.5, &f), 0);
    EXPECT_EQ(f, 1.0);
    // One outside the support on either side fails with the missing value (L = 2 here).
    for (double x : {1.0, 6.0}) {
        f = 0.0;
        EXPECT_EQ(hyper_cdf(10, 7, 5, x, &f), 1);
        EXPECT_TRUE(is_missing_value_bits(f));
        f = 0.0;
        EXPECT_EQ(hyper_extended_cdf(10, 7, 5, x, 0.5, &f), 1);
        EXPECT_TRUE(is_missing_value_bits(f));
    }
    // Non-integer arguments are floored.
    double a = 0.0, b = 0.0;
    ASSERT_EQ(hyper_cdf(10.9, 4.2, 3, 1.7, &a), 0);
    ASSERT_EQ(hyper_cdf(10, 4, 3, 1, &b), 0);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(b, 2.0 / 3.0, 1e-15);  // (C(6,3) + 4 C(6,2))/C(10,3) = 80/120
}

TEST(HyperCdf, InvalidCountsFail) {
    struct Case { double pop, marked, sample, x, odds; };
    const Case cases[] = {{0, 0, 0, 0, 1}, {-5, 1, 1, 0, 1}, {2147483648.0, 1, 1, 0, 1},
                          {10, 11, 2, 1, 1}, {10, 2, 11, 1, 1}, {10, -1, 2, 0, 1},
                          {10, 2, -1, 0, 1}, {10, 4, 5, 1, 0.0}, {10, 4, 5, 1, -2.0}};
    for (const Case& c : cases) {
        double f = 0.0;
        if (c.odds == 1.0) {
            EXPECT_EQ(hyper_cdf(c.pop, c.marked, c.sample, c.x, &f), 1) << c.pop;
            EXPECT_TRUE(is_missing_value_bits(f));
        }
        f = 0.0;
        EXPECT_EQ(hyper_extended_cdf(c.pop, c.marked, c.sample, c.x, c.odds, &f), 1) << c.pop;
        EXPECT_TRUE(is_missing_value_bits(f));
    }
}

// A leading mass below e^-708.3964185 answers 0, or 1 after a complementing reduction, with
// no summation; the true values lie below the double range.
TEST(HyperCdf, NegligibleLeadingMassGivesZeroOrOne) {
    double f = -1.0;
    ASSERT_EQ(hyper_cdf(2000, 1000, 1000, 100, &f), 0);
    EXPECT_EQ(f, 0.0);
    ASSERT_EQ(hyper_cdf(2000, 1000, 1000, 899, &f), 0);
    EXPECT_EQ(f, 1.0);
}

// Odds so large that the mode's quadratic overflows: every mass piles up at U, and
// P(X <= U - 1) = P(X = U - 1)/P(X = U) = 50·50/1e300 to first order.
TEST(HyperExtendedCdf, HugeOddsKeepTheModeAtTheTop) {
    double f = -1.0;
    ASSERT_EQ(hyper_extended_cdf(100, 50, 50, 49, 1e300, &f), 0);
    EXPECT_NEAR(f, 2.5e-297, 1e-10 * 2.5e-297);
    ASSERT_EQ(hyper_extended_cdf(100, 50, 50, 0, 1e-300, &f), 0);
    EXPECT_NEAR(f, 1.0 - 2.5e-297, 2 * EPS);
}

HyperWork make_work(const std::string& form, double pop, double marked, double sample,
                    double odds, double target) {
    HyperWork w{};
    w.tag = 2;
    w.kind = form == "central" ? HYPER_KIND_CENTRAL : HYPER_KIND_EXTENDED;
    w.pop = pop;
    w.marked = marked;
    w.sample = sample;
    w.odds = odds;
    w.target = target;
    return w;
}

// Least k with F(k) >= target, decided on the exact distribution function, at and beside
// the jumps. Within the distribution function's own error of a jump either neighbour is right.
TEST(HyperQuantile, MatchesExactAtAndBesideJumps) {
    const auto rows = csv_cases::load(csv_cases::testdata_path("numerics/discrete/testdata/hyper_quantiles.csv"));
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        const std::string form = r.text("form");
        HyperWork w = make_work(form, r.number("pop"), r.number("marked"), r.number("sample"),
                                r.number("odds"), r.number("target"));
        ASSERT_EQ(hyper_quantile(&w), 0) << r.describe();
        // Every k whose exact F lies within the tolerance of the target answers too, and
        // beside a jump closer than the distribution function's own error, a neighbour.
        double lo_ok = r.number("reach_lo"), hi_ok = r.number("reach_hi");
        const double err = form == "central" ? 8.0 * EPS * r.number("cond") : 1e-12;
        if (r.number("margin") <= err) {
            lo_ok -= 1.0;
            hi_ok += 1.0;
        }
        EXPECT_TRUE(w.result >= lo_ok && w.result <= hi_ok) << w.result << " " << r.describe();
    }
}

TEST(HyperQuantile, EndsFormsAndWrittenFields) {
    HyperWork w = make_work("extended", 10, 7, 5, 1.0, 0.0);
    ASSERT_EQ(hyper_quantile(&w), 0);
    EXPECT_EQ(w.kind, HYPER_KIND_CENTRAL);  // odds 1 is the central form
    EXPECT_EQ(w.support_lo, 2.0);
    EXPECT_EQ(w.support_hi, 5.0);
    EXPECT_EQ(w.result, 2.0);  // target 0 gives L
    w = make_work("central", 10, 7, 5, 0.0, 1.0);
    ASSERT_EQ(hyper_quantile(&w), 0);
    EXPECT_EQ(w.result, 5.0);  // target 1 gives U
    EXPECT_EQ(w.tol, 0.0);     // not reached: the ends answer before the tolerance
    w = make_work("central", 10, 7, 5, 0.0, 0.6);
    ASSERT_EQ(hyper_quantile(&w), 0);
    EXPECT_EQ(w.tol, HYPER_DEFAULT_TOL);
    EXPECT_EQ(w.result, 4.0);  // F(3) = 126/252, F(4) = 231/252
    w.target = 0.5;
    ASSERT_EQ(hyper_quantile(&w), 0);
    EXPECT_EQ(w.result, 3.0);  // at the jump
}

TEST(HyperQuantile, FailuresLeaveTheResult) {
    struct Case { double pop, marked, sample, odds; };
    // Empty sample, empty population, sample or marked beyond the population, odds not
    // positive (failed first evaluation).
    const Case cases[] = {{10, 4, 0, 1}, {0, 0, 0, 1}, {10, 4, 11, 1}, {10, 11, 4, 1},
                          {10, 4, 5, 0.0}, {10, 4, 5, -1.0}};
    for (const Case& c : cases) {
        HyperWork w = make_work(c.odds == 1.0 ? "central" : "extended", c.pop, c.marked,
                                c.sample, c.odds, 0.3);
        w.result = 77.0;
        EXPECT_EQ(hyper_quantile(&w), 1) << c.pop << " " << c.sample << " " << c.odds;
        EXPECT_EQ(w.result, 77.0);
    }
}

// Log masses and log tails of the log-space form against mpmath's exact sums: a mass far
// from the mode where a difference of distribution functions cancels to nothing, a central
// mass of a population of 1e9, odds so large that weights relative to an estimated mode
// overflow, and a tail of e^-683 beside a mass piled up at the top.
TEST(HyperTails, LogMassesAndTailsAgainstExactSums) {
    struct Mass {
        double pop, marked, sample, odds, k, log_mass;
    } masses[] = {
        {3334, 1903, 1979, 154.06607285009432, 1435, -772.28643063608172},
        {1e9, 3e8, 2000, 1.0, 100, -404.24649444226934},
        {1e9, 3e8, 2000, 1.0, 600, -3.9392216348606012},
    };
    for (const Mass& m : masses) {
        HyperTails t{};
        ASSERT_EQ(hyper_tails_init(&t, m.pop, m.marked, m.sample, m.odds), 0);
        EXPECT_NEAR(hyper_log_mass(&t, m.k), m.log_mass, 1e-13 * std::fabs(m.log_mass))
            << m.pop << " " << m.k;
    }
    struct Tail {
        double pop, marked, sample, odds, k, log_cdf, log_sf;
    } tails[] = {
        {1e6, 5e5, 5e5, 1e6, 499501, -0.65997146044477804, -0.72746140787669908},
        {1e6, 5e5, 5e5, 1e6, 499400, -21.711509646219183, -3.7222982397564132e-10},
        {100, 50, 50, 1e300, 49, -682.95148188735741, 0.0},
    };
    for (const Tail& c : tails) {
        HyperTails t{};
        ASSERT_EQ(hyper_tails_init(&t, c.pop, c.marked, c.sample, c.odds), 0);
        double lf = 1.0, ls = 1.0;
        ASSERT_EQ(hyper_log_tails(&t, c.k, &lf, &ls), 0);
        EXPECT_NEAR(lf, c.log_cdf, 1e-12 * std::fabs(c.log_cdf)) << c.pop << " " << c.k;
        if (c.log_sf != 0.0) {
            EXPECT_NEAR(ls, c.log_sf, 1e-10 * std::fabs(c.log_sf));
        }
    }
    // The mode is the distribution's own: there the term ratio reaches 1 for the last time.
    HyperTails t{};
    ASSERT_EQ(hyper_tails_init(&t, 1e6, 5e5, 5e5, 1e6), 0);
    EXPECT_EQ(t.mode, 499501.0);
    // The extended distribution function that went NaN there now has a value.
    double f = -1.0;
    ASSERT_EQ(hyper_extended_cdf(1e6, 5e5, 5e5, 499501, 1e6, &f), 0);
    EXPECT_NEAR(f, std::exp(-0.65997146044477804), 1e-12);
}

// The log mass at a row's k, from its population, marked, sample and odds columns.
bool row_log_mass(const csv_cases::Row& row, std::map<std::string, double>* out) {
    HyperTails t{};
    if (hyper_tails_init(&t, row.number("pop"), row.number("marked"), row.number("sample"),
                         row.number("odds")) != 0)
        return false;
    (*out)["log_pmf"] = hyper_log_mass(&t, row.number("k"));
    return true;
}

}  // namespace

// Modes at an end of a short marked or sample range in populations up to 2e9, central and
// with odds from 1e-6 to 1e5: the binomial reference probabilities taken at the marked
// count's mode put the unmarked count's far from its own peak, and the log masses carried
// the size of the counts as absolute rounding (ln P(X = 0) = -5.3e-10 came out 0, -3.8e-6 as
// -3.82e-6). Against mpmath's exact sums, to 1e-14 of max(1, |ln P|).
TEST(HyperTails, LogMassesWithTheModeAtAShortEnd) {
    csv_cases::run("numerics/discrete/testdata/hyper_log_mass_short_side.csv",
                   {{"log_pmf", 1e-14, 1e-14}},
                   row_log_mass);
}

// The sample or the marked count within 40 of the whole population (to 2^31 - 1), central and
// with odds: the binomial masses' ln(1 - x/n) at x = n - 1 came from x/n rounded near 1 (the
// central ln P(X = k) at N = 7e8, n = N - 1 was off by 2e-8). Against exact sums over the
// support, to 5e-14 of max(1, |ln P|) (small populations keep ln(1 - x/n) while it rounds
// within 1e-13).
TEST(HyperTails, LogMassesWithANearlyFullSampleOrMarkedCount) {
    csv_cases::run("numerics/discrete/testdata/hyper_log_mass_near_full.csv",
                   {{"log_pmf", 5e-14, 5e-14}},
                   row_log_mass);
}

namespace {

// The log mass at k and the log tail on the row's side, from the population, marked, sample
// and odds columns.
bool row_mass_and_small_tail(const csv_cases::Row& row, std::map<std::string, double>* out) {
    HyperTails t{};
    if (hyper_tails_init(&t, row.number("pop"), row.number("marked"), row.number("sample"),
                         row.number("odds")) != 0)
        return false;
    double lf = 0.0, ls = 0.0;
    if (hyper_log_tails(&t, row.number("k"), &lf, &ls) != 0) return false;
    (*out)["log_pmf"] = hyper_log_mass(&t, row.number("k"));
    (*out)["log_small"] = row.number("lower") != 0.0 ? lf : ls;
    return true;
}

}  // namespace

// Extended form with a wide bulk (standard deviations 1e3 to 1e4, populations to 2e9), from
// the mode out to tails of e^-700, against mpmath's exact sums. Term-by-term products over
// 1e5 ratios drifted by 1e-13 and the reference probabilities' rounded odds tilted the log
// masses by 1e-16 per count from the mode (ln P(X = k) off by 7e-12 at 1.2 sd, a tail of
// e^-128 off by 2.5e-11 relative); the continuous form of the weights relative to the mode,
// summed on a grid and by Euler-Maclaurin, holds both to a few units of double rounding.
TEST(HyperTails, WideBulkAgainstExactSums) {
    csv_cases::run("numerics/discrete/testdata/hyper_wide_bulk.csv",
                   {{"log_pmf", 2e-15, 2e-15}, {"log_small", 2e-15, 2e-15}},
                   row_mass_and_small_tail);
}

// The central form's log tails at populations of 6e8 and 2e9 (standard deviations 4e3 and
// 1e4), from the mode out to e^-600: the walks were off by up to 8.5e-13 of max(1, |ln P|).
TEST(HyperTails, WideCentralTailsAgainstExactSums) {
    csv_cases::run("numerics/discrete/testdata/hyper_wide_bulk_central.csv",
                   {{"log_small", 2e-14, 2e-14}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       HyperTails t{};
                       if (hyper_tails_init(&t, row.number("pop"), row.number("marked"),
                                            row.number("sample"), 1.0) != 0)
                           return false;
                       double lf = 0.0, ls = 0.0;
                       if (hyper_log_tails(&t, row.number("k"), &lf, &ls) != 0) return false;
                       (*out)["log_small"] = row.number("lower") != 0.0 ? lf : ls;
                       return true;
                   });
}

// Bulks of 35 to 900 counts, central and extended, from the mode out to tails of e^-500,
// against mpmath's exact sums: where the tails and the extended normaliser come from the
// weights' continuous form in place of walks of up to 4e4 terms. The walks drifted to 3e-12 of
// a log tail, and the masses' rounded reference odds tilted them by 1e-16 per count from the
// mode (ln P(X = k) off by 3e-13 at 2.4 sd for a bulk of 900).
TEST(HyperTails, ModerateBulkAgainstExactSums) {
    csv_cases::run("numerics/discrete/testdata/hyper_moderate_bulk.csv",
                   {{"log_pmf", 4e-15, 4e-15}, {"log_small", 4e-15, 4e-15}},
                   row_mass_and_small_tail);
}

// Odds ratios so far from 1 that the bulk sits on a support end (subnormal odds from 5e-324,
// odds to the largest double), populations to 2^31 - 1 with marked and sample counts at the
// ends, against mpmath's exact sums. The binomial reference probabilities that carry the odds
// left the normal range there: ln P(X = 1) of odds 1e-310 came out LOG_ZERO, and from 1e-312
// down the normaliser itself was NaN (every mass and quantile refused).
TEST(HyperTails, ExtremeOddsAgainstExactSums) {
    csv_cases::run("numerics/discrete/testdata/hyper_extreme_odds.csv",
                   {{"log_pmf", 1e-14, 1e-14}, {"log_small", 1e-14, 1e-14}},
                   row_mass_and_small_tail);
}

// Upper-tail quantiles at those odds, p from 1e-300 to 1 - 1e-16, against the least k with
// P(X > k) <= p from the exact tails; k - 1 also answers where its tail lies within the
// tolerance of p.
TEST(HyperQuantile, ExtremeOddsAgainstExactTails) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("numerics/discrete/testdata/hyper_extreme_odds_quantiles.csv"));
    ASSERT_FALSE(rows.empty());
    for (const auto& r : rows) {
        const double p = r.number("p_upper");
        HyperWork w = make_work("extended", r.number("pop"), r.number("marked"),
                                r.number("sample"), r.number("odds"), 1.0 - p);
        w.p_upper = p;
        ASSERT_EQ(hyper_quantile(&w), 0) << r.describe();
        const double k = r.number("k");
        const bool below_ok = r.number("gap_below") <= 1e-11;
        EXPECT_TRUE(w.result == k || (below_ok && w.result == k - 1.0))
            << w.result << " " << r.describe();
    }
}

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/core/csv_cases.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

TweedieWork unit_record(double p, double phi_u) {
    TweedieWork w{};
    w.y = 1.0;
    w.power = p;
    w.mean = 1.0;
    w.dispersion = phi_u;
    w.unit_dispersion = phi_u;
    w.alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w.zero_mass = std::exp(-1.0 / ((2.0 - p) * phi_u));
    return w;
}

// Unit densities against mpmath: the compound Poisson sum of gammas below 2, the
// Dunn-Smyth series with enough digits for its cancellation above 2. Each series at the
// points where it converges. The terms reach e^|K| (log_scale), whose rounding sets the error
// of the log; above 2 the alternating sum loses a few digits more. (above 2: phi' > 0.14/(p - 2), where the method choice sends it).
TEST(TweedieSeries, UnitDensityAgainstMpmath) {
    int served = 0;
    csv_cases::run("numerics/discrete/testdata/tweedie_unit_density.csv", {{"log_f", 1e-12, 2e-11, "log_scale", 5e-15}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double p = row.number("p");
                       const double phi = row.number("phi_u");
                       TweedieWork w = unit_record(p, phi);
                       if (p < 2.0) {
                           EXPECT_EQ(tweedie_series_below_two(&w), 0);
                       } else if (phi > 0.14 / (p - 2.0)) {
                           if (tweedie_density_series_above(&w) != 0) return false;
                       } else {
                           (*out)["log_f"] = row.number("log_f");  // not this method's point
                           return true;
                       }
                       ++served;
                       (*out)["log_f"] = w.log_unit_density;
                       EXPECT_NEAR(w.unit_density, std::exp(w.log_unit_density),
                                   1e-15 * std::exp(w.log_unit_density));
                       return true;
                   });
    EXPECT_GT(served, 20);
}

// The kept index range brackets the largest term and widens with smaller dispersions.
TEST(TweedieSeries, KeptTermRange) {
    TweedieWork w = unit_record(1.5, 1.0);  // largest term near j = 2
    tweedie_series_below_two(&w);
    EXPECT_EQ(w.series_first, 1);
    EXPECT_GE(w.series_last, 2);
    TweedieWork wide = unit_record(1.5, 4.0);  // m = 0.75: starts at j = 1
    tweedie_series_below_two(&wide);
    EXPECT_EQ(wide.series_first, 1);
    TweedieWork narrow = unit_record(1.5, 0.01);  // m = 200.5
    tweedie_series_below_two(&narrow);
    EXPECT_LT(narrow.series_first, 200);
    EXPECT_GT(narrow.series_last, 200);
    EXPECT_GT(narrow.series_first, 100);

    // A looser tolerance keeps fewer terms and moves the sum only within it.
    TweedieWork loose = unit_record(1.5, 0.01);
    loose.tolerance = 1e-3;
    tweedie_series_below_two(&loose);
    EXPECT_GT(loose.series_first, narrow.series_first);
    EXPECT_LT(loose.series_last, narrow.series_last);
    EXPECT_NEAR(loose.log_unit_density, narrow.log_unit_density, 2e-2);
}

// Dispersions so small that the largest term's index passes 2^30: the normal limit.
TEST(TweedieSeries, NormalLimitOfTinyDispersion) {
    const double phi = 1e-10;
    TweedieWork w = unit_record(1.5, phi);
    EXPECT_EQ(tweedie_series_below_two(&w), 0);
    // Density at the mean of a variable with variance phi', to first order.
    const double want = -0.5 * std::log(2 * M_PI * phi);
    EXPECT_NEAR(w.log_unit_density, want, 1e-6 * std::fabs(want));
    EXPECT_GE(w.series_first, 1);
    EXPECT_GE(w.series_last, w.series_first);
    TweedieWork mid = unit_record(1.5, 1e-9);  // m = 2e9 + 0.5: range clipped below 2^31
    tweedie_series_below_two(&mid);
    EXPECT_GE(mid.series_first, 1);
    EXPECT_GE(mid.series_last, mid.series_first);
}

// Above 2: the term's sign and magnitude, and a start index below 1 counted as 1.
TEST(TweedieSeries, AlternatingTermsAndStart) {
    TweedieWork w = unit_record(3.0, 1.0);  // alpha = 1/2
    double m = 0.0;
    int32_t s = 0;
    tweedie_series_term(&w, 1.0, &m, &s);
    // k = 1: sin(-pi/2) = -1, (-1)^1 => +; magnitude Gamma(1.5) (2^0.5 / 1)... / 1!
    EXPECT_EQ(s, 1);
    EXPECT_NEAR(m, std::lgamma(1.5) + 0.5 * std::log(2.0), 1e-15);
    EXPECT_NEAR(tweedie_series_envelope(&w, 1.0), m, 1e-15);
    tweedie_series_term(&w, 3.0, &m, &s);  // sin(-3pi/2) = 1, (-1)^3 => -
    EXPECT_EQ(s, -1);
    double d0 = 0, d1 = 0;
    int32_t s0 = 0, s1 = 0;
    EXPECT_EQ(tweedie_series_above_two(&w, tweedie_series_term, tweedie_series_envelope, 0, &d0, &s0), 0);
    EXPECT_EQ(tweedie_series_above_two(&w, tweedie_series_term, tweedie_series_envelope, 1, &d1, &s1), 0);
    EXPECT_EQ(d0, d1);
    EXPECT_EQ(s0, s1);
}

// The call's cache of the terms' parts in k (log-gammas, log-sines, signs) changes no bit of
// the sum, cold or warm, and a record at another power, whose alpha the cache does not hold,
// sums without it.
TEST(TweedieSeries, CachedTermsChangeNoBits) {
    const double powers[] = {2.2, 2.5, 3.0, 4.5, 7.5};
    const double dispersions[] = {0.7, 2.0, 40.0, 3000.0};
    for (double p : powers) {
        TweedieTermCache cache;
        cache.alpha = 0.0;
        cache.filled = 1;
        for (double phi : dispersions) {
            if (!(phi > 0.14 / (p - 2.0))) continue;
            SCOPED_TRACE(testing::Message() << "p=" << p << " phi'=" << phi);
            TweedieWork plain = unit_record(p, phi);
            ASSERT_EQ(tweedie_density_series_above(&plain), 0);
            for (int pass = 0; pass < 2; ++pass) {
                TweedieWork cached = unit_record(p, phi);
                cached.term_cache = &cache;
                ASSERT_EQ(tweedie_density_series_above(&cached), 0);
                EXPECT_EQ(cached.log_unit_density, plain.log_unit_density);
            }
            TweedieWork other = unit_record(p + 0.25, phi);
            TweedieWork other_plain = other;
            other.term_cache = &cache;
            ASSERT_EQ(tweedie_density_series_above(&other), 0);
            ASSERT_EQ(tweedie_density_series_above(&other_plain), 0);
            EXPECT_EQ(other.log_unit_density, other_plain.log_unit_density);
        }
        EXPECT_EQ(cache.alpha, (2.0 - p) / (1.0 - p));
        EXPECT_GT(cache.filled, 1);
    }
}

}  // namespace

namespace {

// Small unit dispersions, 1e-5 to 1e-9: the largest term at j* = 1/((2 - p) phi') from 1e4 to
// 1e11, the terms a bell of width sqrt(j* (p - 1)) from 3 to 3e5. Against mpmath
// (tools/reference/tweedie_small_dispersion_unit.py) to the double resolution of the log: a
// walk term by term carried the rounding of terms of size j* ln j* (5e-5 at phi' = 1e-8).
TEST(TweedieSeries, SmallUnitDispersionsAgainstMpmath) {
    csv_cases::run("numerics/discrete/testdata/tweedie_small_dispersion_unit.csv",
                   {{"log_f", 0.0, 4e-14}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TweedieWork w = unit_record(row.number("p"), row.number("phi_u"));
                       int64_t left = TWEEDIE_WORK_BUDGET;
                       w.work_left = &left;
                       if (tweedie_series_below_two(&w) != 0) return false;
                       // Wide or narrow, the sum costs no more than some thousand terms.
                       EXPECT_GT(left, TWEEDIE_WORK_BUDGET - 3000) << row.describe();
                       // The kept range brackets the largest term and lies within 32 bits.
                       const double top = 1.0 / ((2.0 - w.power) * w.unit_dispersion);
                       EXPECT_LE(w.series_first, std::fmin(top, 2147483646.0));
                       EXPECT_GE(w.series_last, std::fmin(top, 2147483646.0) - 1.0);
                       (*out)["log_f"] = w.log_unit_density;
                       return true;
                   });
}

// Where the walk gives way to the grid (largest term at j* = 1e4), both give nearly the same
// sum and kept range.
TEST(TweedieSeries, GridAndWalkAgreeWhereTheyMeet) {
    for (const double p : {1.01, 1.05, 1.5, 1.9}) {
        const double walk_phi = 1.0 / ((2.0 - p) * 9990.0);
        const double grid_phi = 1.0 / ((2.0 - p) * 10010.0);
        TweedieWork a = unit_record(p, walk_phi);
        TweedieWork b = unit_record(p, grid_phi);
        ASSERT_EQ(tweedie_series_below_two(&a), 0);
        ASSERT_EQ(tweedie_series_below_two(&b), 0);
        // ln f moves by ln(phi_a / phi_b) / 2 between the two dispersions, to O(phi).
        const double expected = a.log_unit_density + 0.5 * std::log(walk_phi / grid_phi);
        EXPECT_NEAR(b.log_unit_density, expected, 1e-6) << p;
        EXPECT_NEAR(b.series_first - 10010.0, a.series_first - 9990.0, 2.0) << p;
        EXPECT_NEAR(b.series_last - 10010.0, a.series_last - 9990.0, 2.0) << p;
    }
}

}  // namespace

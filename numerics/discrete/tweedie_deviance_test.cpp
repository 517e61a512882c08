// Unit deviance against 50-digit mpmath values of its closed form and of its derivatives
// (tools/reference/tweedie_deviance_table.py), including the Taylor bands around p = 1 and p = 2.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "numerics/discrete/tweedie.hpp"

namespace {

// Each row holds a power, a point and a mean, then the expected deviance and its derivatives by
// power and by mean; the rows include powers within 1e-7 or 1e-8 of 1 and 2, a point of 1e-5 and a
// point a thousand times the mean's tenth.
struct DevianceCase {
    double p, y, mu, d, d_dp, d_dmu;
};

const DevianceCase DEVIANCE_CASES[] = {
    {1.5, 2.5, 1.0, 1.350889359326482672, -0.40973715350010033858, -3.0},
    {1.5, 0.01, 3.0, 6.1512972410430942047, 2.4893017190307049073, 1.1508515365846540239},
    {1.2, 7.0, 0.5, 22.553802870996661182, -5.8031680705878557517, -29.866157229922910177},
    {3.0, 0.2, 4.0, 4.5125, 1.7167580632164485497, 0.11875},
    {2.5, 10.0, 1.5, 4.835035105024895093, -4.1154864612211747831, -6.1690852781205966918},
    {1.00000001, 3.0, 0.7, 4.1317233881592806348, -0.74817717540241353606, -6.5714285948672106435},
    {1.99999999, 3.0, 0.7, 3.660854108587469745, -0.23725824768717959256, -9.3877550685570461389},
    {2.00000001, 0.4, 5.0, 3.211457268608578822, -2.0007931931235460096, 0.3679999940772685299},
    {1.0000001, 0.3, 2.0, 2.2617279704983079785, -0.38570161007800752945, 1.6999998821649833887},
    {1.9, 1e-5, 2.0, 14.408197470056826283, 56.127398705711823522, 1.0717681036689804827},
    {4.0, 50.0, 20.0, 0.0018, -0.0057644901899804044635, -0.000375},
    {1.05, 1000.0, 100.0, 2132.1128327389862598, -11681.511975271324754, -14.297908225037067037},
    {1.99999999, 200.0, 100.0, 0.61370566847482545657, -2.9594716789754643178, -0.020000000921034058405},
};

// The record is zeroed whole before the inputs are set, so every field not named here, kept terms
// included, starts at zero rather than holding leftover bytes.
TweedieWork deviance_record(double p, double y, double mu, double phi, int32_t flags) {
    TweedieWork w;
    std::memset(&w, 0, sizeof w);
    w.power = p;
    w.y = y;
    w.mean = mu;
    w.dispersion = phi;
    w.flags = flags;
    return w;
}

// Relative error, with the divisor floored at 1e-300 so an expected zero gives |got| / 1e-300
// instead of a division by zero.
double rel(double got, double want) {
    return std::fabs(got - want) / std::fmax(std::fabs(want), 1e-300);
}

// Every row runs at dispersion 1.7 with all three derivative flags; the factor checks are derived
// from the row's deviance alone, e.g. the first row's 1.3509 gives a log factor of -1.3509 / 3.4 =
// -0.3973.
TEST(TweedieDeviance, MatchesClosedFormAndDerivatives) {
    for (const DevianceCase& c : DEVIANCE_CASES) {
        const double phi = 1.7;
        TweedieWork w = deviance_record(c.p, c.y, c.mu, phi,
                                        TWEEDIE_D_POWER | TWEEDIE_D_MEAN | TWEEDIE_D_DISPERSION);
        // A nonzero return stops the test before any output field is read.
        ASSERT_EQ(tweedie_deviance(&w), 0) << c.p;
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " y=" << c.y << " mu=" << c.mu);
        EXPECT_LT(rel(w.deviance, c.d), 1e-11);
        // The power derivative is held to an absolute 1e-7 scaled by max(1, |want|), so a
        // derivative near zero is not judged by relative error.
        EXPECT_LT(std::fabs(w.deviance_dpower - c.d_dp), 1e-7 * std::fmax(1.0, std::fabs(c.d_dp)));
        EXPECT_LT(rel(w.deviance_dmean, c.d_dmu), 1e-11);
        const double factor = std::exp(-c.d / (2.0 * phi));
        EXPECT_LT(rel(w.log_deviance_factor, -c.d / (2.0 * phi)), 1e-11);
        EXPECT_LT(rel(w.deviance_factor, factor), 1e-11);
        // By the chain rule the factor's derivative is -d'/(2 phi) times the factor, and by
        // dispersion it is d/(2 phi^2) times the factor.
        EXPECT_LT(rel(w.deviance_factor_dpower, -0.5 * c.d_dp / phi * factor), 1e-7);
        EXPECT_LT(rel(w.deviance_factor_dmean, -0.5 * c.d_dmu / phi * factor), 1e-11);
        EXPECT_LT(rel(w.deviance_factor_ddispersion, factor * c.d / (2.0 * phi * phi)), 1e-11);
    }
}

// The terms in mu and p kept from a call at another point (as an integral of the density
// carries them from point to point) change no bit, and a call at another mean or power
// forms its own.
TEST(TweedieDeviance, KeptMeanTermsChangeNoBits) {
    const int32_t flags = TWEEDIE_D_POWER | TWEEDIE_D_MEAN | TWEEDIE_D_DISPERSION;
    for (const DevianceCase& c : DEVIANCE_CASES) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " y=" << c.y << " mu=" << c.mu);
        TweedieWork cold = deviance_record(c.p, c.y, c.mu, 1.7, flags);
        ASSERT_EQ(tweedie_deviance(&cold), 0);
        // The warm record is first called at 0.37 of the point, so the second call at the row's
        // point reuses the mean and power terms kept from that first call.
        TweedieWork warm = deviance_record(c.p, 0.37 * c.y, c.mu, 1.7, flags);
        ASSERT_EQ(tweedie_deviance(&warm), 0);
        warm.y = c.y;
        ASSERT_EQ(tweedie_deviance(&warm), 0);
        // EXPECT_EQ on doubles demands identical bits, not closeness.
        EXPECT_EQ(warm.deviance, cold.deviance);
        EXPECT_EQ(warm.deviance_dpower, cold.deviance_dpower);
        EXPECT_EQ(warm.deviance_dmean, cold.deviance_dmean);
        EXPECT_EQ(warm.deviance_factor, cold.deviance_factor);
        // Another mean, then another power, on the same record.
        warm.mean = 2.0 * c.mu;
        TweedieWork other = deviance_record(c.p, c.y, 2.0 * c.mu, 1.7, flags);
        ASSERT_EQ(tweedie_deviance(&warm), 0);
        ASSERT_EQ(tweedie_deviance(&other), 0);
        EXPECT_EQ(warm.deviance, other.deviance);
        EXPECT_EQ(warm.deviance_dmean, other.deviance_dmean);
        // The power is shifted by 0.125 while the mean stays doubled, so only the power part of
        // the kept terms is stale.
        warm.power = c.p + 0.125;
        other = deviance_record(c.p + 0.125, c.y, 2.0 * c.mu, 1.7, flags);
        ASSERT_EQ(tweedie_deviance(&warm), 0);
        ASSERT_EQ(tweedie_deviance(&other), 0);
        EXPECT_EQ(warm.deviance, other.deviance);
        EXPECT_EQ(warm.deviance_dpower, other.deviance_dpower);
    }
}

// With flags 0, the sentinel 7.0 in each derivative field must survive the call untouched.
TEST(TweedieDeviance, DerivativesOnlyByRequest) {
    TweedieWork w = deviance_record(1.5, 2.5, 1.0, 1.0, 0);
    w.deviance_dpower = 7.0;
    w.deviance_dmean = 7.0;
    w.deviance_factor_ddispersion = 7.0;
    ASSERT_EQ(tweedie_deviance(&w), 0);
    EXPECT_EQ(w.deviance_dpower, 7.0);
    EXPECT_EQ(w.deviance_dmean, 7.0);
    EXPECT_EQ(w.deviance_factor_ddispersion, 7.0);
}

// The point equals the mean, so the deviance must be zero and the factor one, at exactly 1 and 2
// as well as just beside them.
TEST(TweedieDeviance, VanishesAtTheMean) {
    const double powers[] = {1.0, 1.00000001, 1.3, 1.99999999, 2.0, 2.00000001, 2.7, 5.0};
    for (double p : powers) {
        TweedieWork w = deviance_record(p, 3.25, 3.25, 0.4, 0);
        ASSERT_EQ(tweedie_deviance(&w), 0);
        EXPECT_NEAR(w.deviance, 0.0, 1e-14) << p;
        EXPECT_NEAR(w.deviance_factor, 1.0, 1e-14) << p;
    }
}

TEST(TweedieDeviance, SeriesBandsJoinTheClosedForms) {
    // Just inside and just outside each band the two forms agree to double precision.
    const double edges[] = {1.0 + 1.05e-7, 1.0 + 1.06e-7, 2.0 - 1.05e-7, 2.0 - 1.06e-7,
                            2.0 + 1.05e-7, 2.0 + 1.06e-7};
    // k runs over 0, 2 and 4, pairing each edge just inside a band with its neighbour just outside
    // it.
    for (int k = 0; k < 6; k += 2) {
        TweedieWork a = deviance_record(edges[k], 4.0, 0.6, 1.0, TWEEDIE_D_MEAN);
        TweedieWork b = deviance_record(edges[k + 1], 4.0, 0.6, 1.0, TWEEDIE_D_MEAN);
        ASSERT_EQ(tweedie_deviance(&a), 0);
        ASSERT_EQ(tweedie_deviance(&b), 0);
        EXPECT_LT(rel(a.deviance, b.deviance), 1e-8) << edges[k];
        EXPECT_LT(rel(a.deviance_dmean, b.deviance_dmean), 1e-8) << edges[k];
    }
}

// A point of 1e-160 at power 3 drives the deviance above 1e159 while it stays finite, and the
// factor exp(-d/2) then underflows to exactly zero.
TEST(TweedieDeviance, TinyPointAtPowerThreeCapsTheReciprocalPower) {
    TweedieWork w = deviance_record(3.0, 1e-160, 1.0, 1.0, 0);
    ASSERT_EQ(tweedie_deviance(&w), 0);
    EXPECT_TRUE(std::isfinite(w.deviance));
    EXPECT_GT(w.deviance, 1e159);
    EXPECT_EQ(w.deviance_factor, 0.0);
}

}  // namespace

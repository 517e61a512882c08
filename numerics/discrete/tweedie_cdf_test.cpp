// Tweedie distribution function against 40-digit mpmath sums of the compound Poisson-gamma
// series and the gamma distribution (tools/reference/tweedie_cdf_table.py).
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "numerics/core/csv_cases.hpp"
#include "numerics/core/special.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

struct CdfCase {
    double p, mu, phi, y, log_cdf, log_sf;
};

// Poisson-gamma sums for 1 < p < 2 and the gamma distribution at p = 2.
const CdfCase CDF_CASES[] = {
    {1.5, 1.0, 1.0, 0.5, -0.93065120441907289393, -0.50136527909541103855},
    {1.5, 1.0, 1.0, 3.0, -0.049997863033136634876, -3.020669789728031588},
    {1.3, 2.0, 0.5, 1.0, -1.6652853565791675238, -0.20965577037060906947},
    {1.7, 0.5, 2.0, 0.1, -0.7915523348404505813, -0.60356395529253368659},
    {1.2, 10.0, 0.1, 9.0, -1.5312160711955232003, -0.24369390141590805468},
    {1.8, 3.0, 4.0, 20.0, -0.021217220028854262282, -3.8635320144849983203},
    {1.5, 0.01, 1.0, 0.02, -0.1349825468248156568, -2.0693420016656489871},
    {1.1, 5.0, 0.05, 8.0, -2.0643576835188031054e-7, -15.393276625292461518},
    {1.6, 2.0, 0.3, 12.0, -1.0385872018364738789e-9, -20.685404507628013714},
    {2, 1.0, 1.0, 1.0, -0.45867514538708189102, -1.0},
    {2, 3.0, 0.2, 1.0, -3.5919975359730164913, -0.027929684468032222813},
};

// Inside the window of half-width 0.01: ln F linear in p between 1.99 and 2, on the caller's
// scale and, as the distribution function runs it, on the unit-variance scale of power p.
const CdfCase WINDOW_CASES[] = {
    {1.995, 1.0, 1.0, 0.7, -0.68658133674506700813, -0.69975641976410235263},
    {1.992, 2.0, 0.5, 3.0, -0.22196858741665116906, -1.6141516222814762665},
};

const CdfCase WINDOW_SCALED_CASES[] = {
    {1.995, 1.0, 1.0, 0.7, -0.68658133674506700813, -0.69975641976410235263},
    {1.992, 2.0, 0.5, 3.0, -0.22196894155213569795, -1.6141501973746436934},
};

// Power 3 is the inverse Gaussian (tools/reference/tweedie_power3_table.py): integrals of the
// density on the unit-variance scale.
const CdfCase POWER3_CASES[] = {
    {3.0, 1.0, 1.0, 0.5, -1.0079249189506225766, -0.45409177401657735119},
    {3.0, 2.0, 0.5, 3.0, -0.20977334100985318466, -1.6647814664816367531},
    {3.0, 1.0, 0.2, 1.5, -0.13407469622612373475, -2.0756466590913788943},
    {3.0, 0.5, 3.0, 0.05, -3.9834852863243767079, -0.018796174389750872009},
    {3.0, 1.0, 1.0, 6.0, -0.0048616809761791824382, -5.3288008766574990981},
};

TweedieWork cdf_record(double p, double mu, double phi, double y) {
    TweedieWork w;
    std::memset(&w, 0, sizeof w);
    w.power = p;
    w.mean = mu;
    w.dispersion = phi;
    w.y = y;
    w.window = 0.01;
    w.no_grid = 1;
    w.flags = TWEEDIE_CDF;
    return w;
}

void expect_tails(const TweedieWork& w, const CdfCase& c, double tol) {
    SCOPED_TRACE(testing::Message() << "p=" << c.p << " mu=" << c.mu << " phi=" << c.phi
                                    << " y=" << c.y);
    EXPECT_NEAR(w.log_cdf, c.log_cdf, tol * std::fmax(1.0, std::fabs(c.log_cdf)));
    // S comes from 1 - F: its relative error grows as eps / S.
    const double sf = std::exp(c.log_sf);
    const double sf_tol = std::fmax(tol, 4e-16 / sf);
    EXPECT_NEAR(w.log_sf, c.log_sf, sf_tol * std::fmax(1.0, std::fabs(c.log_sf)));
    EXPECT_NEAR(w.cdf, std::exp(c.log_cdf), tol);
    EXPECT_NEAR(w.sf, sf, sf_tol * sf + tol);
}

TEST(TweedieCdf, PoissonGammaSumAndGamma) {
    for (const CdfCase& c : CDF_CASES) {
        TweedieWork w = cdf_record(c.p, c.mu, c.phi, c.y);
        ASSERT_EQ(tweedie_compute(&w), 0) << c.p << " " << c.y;
        expect_tails(w, c, 1e-10);
        // The caller's point and parameters come back unchanged.
        EXPECT_EQ(w.y, c.y);
        EXPECT_EQ(w.mean, c.mu);
        EXPECT_EQ(w.dispersion, c.phi);
        if (c.p == 2.0) continue;
        // With no term range left by a density series, the sum picks its own.
        TweedieWork r = cdf_record(c.p, c.mu, c.phi, c.y);
        r.window = 0.01;
        r.method = TWEEDIE_METHOD_SERIES_BELOW;
        tweedie_set_derived(&r);
        ASSERT_EQ(tweedie_cdf(&r), 0);
        expect_tails(r, c, 1e-10);
    }
}

TEST(TweedieCdf, IntegralsOfTheDensityAtPowerThree) {
    for (const CdfCase& c : POWER3_CASES) {
        for (uint8_t no_grid = 0; no_grid < 2; ++no_grid) {
            TweedieWork w = cdf_record(c.p, c.mu, c.phi, c.y);
            w.no_grid = no_grid;
            ASSERT_EQ(tweedie_compute(&w), 0) << c.y;
            expect_tails(w, c, 1e-8);
        }
    }
}

// Above 2 the density integrals evaluate the points they will ask for next beside the one
// asked for, their alternating series summed in turn. The tails, the work and the refusals
// must be those of one point at a time: here under work bounds that cut the integrals short
// at points spread over the whole run, and in full.
TEST(TweedieCdf, PointsEvaluatedAheadGiveTheTailsAndRefusalsOfOneAtATime) {
    const CdfCase cases[] = {
        {2.5, 1.0, 10.0, 0.4, 0, 0},   {3.0, 2.0, 1.0, 0.3, 0, 0},  {2.5, 1.0, 1000.0, 1e-3, 0, 0},
        {4.0, 1.0, 0.5, 2.5, 0, 0},    {2.2, 3.0, 2.0, 3.0, 0, 0},  {3.0, 1.0, 0.2, 1.5, 0, 0},
    };
    auto run = [](const CdfCase& c, uint8_t no_ahead, int64_t budget, int64_t* left) {
        TweedieWork w = cdf_record(c.p, c.mu, c.phi, c.y);
        w.no_grid = 0;
        w.window = 0.0;
        w.flags = TWEEDIE_TAILS;
        w.no_density_ahead = no_ahead;
        *left = budget;
        w.work_left = left;
        const int st = tweedie_compute(&w);
        w.work_left = nullptr;
        w.cdf = st;  // the status beside the tails
        return w;
    };
    for (const CdfCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "p=" << c.p << " mu=" << c.mu << " phi=" << c.phi
                                        << " y=" << c.y);
        int64_t left = 0;
        const TweedieWork one = run(c, 1, TWEEDIE_WORK_BUDGET, &left);
        ASSERT_EQ(one.cdf, 0.0);
        const int64_t spent = TWEEDIE_WORK_BUDGET - left;
        int64_t left_ahead = 0;
        const TweedieWork ahead = run(c, 0, TWEEDIE_WORK_BUDGET, &left_ahead);
        EXPECT_EQ(left_ahead, left);
        EXPECT_EQ(std::memcmp(&ahead.log_cdf, &one.log_cdf, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&ahead.log_sf, &one.log_sf, sizeof(double)), 0);
        for (int64_t cut = spent % 97; cut <= spent + 1; cut += spent / 23 + 1) {
            for (int64_t budget : {cut, spent - 1, spent}) {
                if (budget < 0) continue;
                int64_t l1 = 0;
                int64_t l2 = 0;
                const TweedieWork a = run(c, 1, budget, &l1);
                const TweedieWork b = run(c, 0, budget, &l2);
                ASSERT_EQ(b.cdf, a.cdf) << budget;
                ASSERT_EQ(l2, l1) << budget;
                if (a.cdf == 0.0) {
                    ASSERT_EQ(std::memcmp(&b.log_cdf, &a.log_cdf, sizeof(double)), 0) << budget;
                    ASSERT_EQ(std::memcmp(&b.log_sf, &a.log_sf, sizeof(double)), 0) << budget;
                }
            }
        }
        // The bound just short of the work fails; the work itself suffices.
        EXPECT_NE(run(c, 0, spent - 1, &left).cdf, 0.0);
        EXPECT_EQ(run(c, 0, spent, &left).cdf, 0.0);
    }
}

// ln Phi(-z) for z beyond 20, by the asymptotic series of the Mills ratio (error below
// z^-8, 1e-11 at z = 20).
double log_normal_far_tail(double z) {
    const double r = 1.0 / (z * z);
    return -0.5 * z * z - std::log(z) - 0.9189385332046728 +
           std::log(1.0 - r + 3.0 * r * r - 15.0 * r * r * r);
}

// A search that reads S alone takes S = 1 where the Chernoff bound exp(-d / (2 phi)) of F
// underflows. At power 3, the inverse Gaussian of shape 1/phi, F is known in closed form: at
// the least such point F lies beneath the least subnormal, as the bound says; the tails there
// are S = 1, F = 0 and their logs 0 and the log of zero.
TEST(TweedieCdf, FarBelowTheBulkTheBoundOfFGivesSOne) {
    const double cases[][2] = {{1.0, 1.0}, {0.05, 4.0}, {30.0, 0.2}};  // mu, phi
    for (const auto& c : cases) {
        {
            const double mu = c[0];
            const double phi = c[1];
            SCOPED_TRACE(testing::Message() << "mu=" << mu << " phi=" << phi);
            // Bisection in ln y for the edge where the shortcut sets in.
            double lo = std::log(mu) - 800.0;
            double hi = std::log(mu) - 1e-3;
            auto shortcut = [&](double ly) {
                TweedieWork w = cdf_record(3.0, mu, phi, std::exp(ly));
                w.flags = TWEEDIE_TAILS;
                w.upper_tail_only = 1;
                w.sf = -1.0;
                // Above the edge the integrals may refuse so sharp a spike: any status.
                const int status = tweedie_compute(&w);
                return status == 0 && w.sf == 1.0 && w.cdf == 0.0 && w.log_sf == 0.0 &&
                       w.log_cdf == NUMERIC_LOG_ZERO;
            };
            ASSERT_TRUE(shortcut(lo));
            ASSERT_FALSE(shortcut(hi));
            for (int i = 0; i < 40; ++i) {
                const double mid = 0.5 * (lo + hi);
                (shortcut(mid) ? lo : hi) = mid;
            }
            const double y = std::exp(lo);
            const double lambda = 1.0 / phi;
            const double a = std::sqrt(lambda / y);
            // F = Phi(a (y/mu - 1)) + e^(2 lambda / mu) Phi(-a (y/mu + 1)), both far tails.
            const double t1 = log_normal_far_tail(a * (1.0 - y / mu));
            const double t2 = 2.0 * lambda / mu + log_normal_far_tail(a * (1.0 + y / mu));
            const double log_f = std::fmax(t1, t2) + std::log1p(std::exp(-std::fabs(t1 - t2)));
            EXPECT_LT(log_f, -745.0);
            EXPECT_GT(log_f, -800.0);  // the bound is close: the shortcut starts near the edge
        }
    }
}

TEST(TweedieCdf, IntegralsOfGridDensitiesBelowTwo) {
    // With the grids allowed the density method is often 6, and F comes from integrals.
    for (const CdfCase& c : CDF_CASES) {
        TweedieWork w = cdf_record(c.p, c.mu, c.phi, c.y);
        w.no_grid = 0;
        ASSERT_EQ(tweedie_compute(&w), 0) << c.p << " " << c.y;
        expect_tails(w, c, 1e-8);
    }
}

TEST(TweedieCdf, WindowInterpolatesLogCdfInPower) {
    for (const CdfCase& c : WINDOW_CASES) {
        TweedieWork w = cdf_record(c.p, c.mu, c.phi, c.y);
        ASSERT_EQ(tweedie_near_two(&w), 0);
        expect_tails(w, c, 1e-9);
    }
    for (const CdfCase& c : WINDOW_SCALED_CASES) {
        TweedieWork d = cdf_record(c.p, c.mu, c.phi, c.y);
        ASSERT_EQ(tweedie_compute(&d), 0);
        expect_tails(d, c, 1e-9);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.dispersion, c.phi);
    }
}

TEST(TweedieCdf, WindowFloorIsTheMassAtZero) {
    // Far below the mean ln F at 1.99 is near ln P(Y = 0) while the gamma's ln F at 2 is very
    // negative; the interpolation may not go below ln P(Y = 0) at p itself.
    TweedieWork w = cdf_record(1.999, 1.0, 0.05, 1e-30);
    ASSERT_EQ(tweedie_near_two(&w), 0);
    const double log_zero = -1.0 / (0.05 * 0.001);
    EXPECT_GE(w.log_cdf, log_zero * (1.0 + 1e-14));
}

TEST(TweedieCdf, PointAtZero) {
    // 1 < p < 2: F(0) is the probability of zero, exp(-mu^(2-p) / (phi (2-p))).
    TweedieWork w = cdf_record(1.5, 2.0, 0.8, 0.0);
    w.flags = TWEEDIE_CDF | TWEEDIE_DENSITY;
    ASSERT_EQ(tweedie_compute(&w), 0);
    const double log_p0 = -std::sqrt(2.0) / (0.8 * 0.5);
    EXPECT_NEAR(w.log_cdf, log_p0, 1e-14);
    EXPECT_NEAR(w.sf, 1.0 - std::exp(log_p0), 1e-15);
    EXPECT_NEAR(w.log_sf, std::log1p(-std::exp(log_p0)), 1e-14);

    // A probability of zero indistinguishable from 1 has no upper tail: failure.
    TweedieWork all = cdf_record(1.5, 1e-34, 1.0, 0.0);
    EXPECT_EQ(tweedie_compute(&all), TWEEDIE_CDF_FAILED);

    // p > 2: no mass at zero.
    TweedieWork above = cdf_record(3.0, 1.0, 1.0, 0.0);
    ASSERT_EQ(tweedie_compute(&above), 0);
    EXPECT_EQ(above.cdf, 0.0);
    EXPECT_EQ(above.log_cdf, NUMERIC_LOG_ZERO);
    EXPECT_EQ(above.sf, 1.0);
    EXPECT_EQ(above.log_sf, 0.0);
}

}  // namespace

namespace {

TweedieWork tails_record(double p, double mu, double phi, double y) {
    TweedieWork w;
    std::memset(&w, 0, sizeof w);
    w.y = y;
    w.power = p;
    w.mean = mu;
    w.dispersion = phi;
    w.window = 0.01;
    w.flags = TWEEDIE_TAILS;
    return w;
}

// Above power 10 the tails come from integrals of the density by inversion (they were F = 0,
// S = 1 with status 0), against the Gil-Pelaez integral at 30 digits
// (tools/reference/tweedie_quantile_grid.py); at a tiny dispersion from the saddlepoint limit
// (they were F = 0, S = 1 as well): at the mean S = 1/2 - gamma / (6 sqrt(2 pi)).
TEST(TweedieCdf, AbovePowerTenAndAtTinyDispersion) {
    TweedieWork a = tails_record(12, 1, 0.01, 2);
    ASSERT_EQ(tweedie_compute(&a), 0);
    EXPECT_NEAR(a.sf, 3.8907272065331721188e-6, 1e-9 * 3.89e-6);
    TweedieWork b = tails_record(12, 1, 0.01, 0.9);
    ASSERT_EQ(tweedie_compute(&b), 0);
    EXPECT_NEAR(b.cdf, 0.13016241921068642258, 1e-9);
    for (double p : {1.5, 2.5, 4.0}) {
        TweedieWork t = tails_record(p, 1, 1e-8, 1);
        ASSERT_EQ(tweedie_compute(&t), 0) << p;
        const double skew = p * 1e-4;
        EXPECT_NEAR(t.sf, 0.5 - skew / (6 * std::sqrt(2 * M_PI)), 1e-12) << p;
        EXPECT_NEAR(t.cdf + t.sf, 1.0, 1e-15) << p;
    }
}

}  // namespace

// Small dispersions, 1e-5 to 1e-9 (Poisson means of 1e4 to 1e9): the Poisson-gamma sum's terms
// number up to some 1e6 and are summed where they are many with a cost that does not grow with
// them. Both tails against Rmath's sums of every term within the gamma sigmoid's reach
// (tools/reference/tweedie_small_dispersion_tails.R), at the bulk, in both tails and at the
// quantiles of 1e-12 to 1 - 1e-12; none may fail for the work bound. The reference sums of up
// to 1e6 terms in double keep some 1e-13 of F (a tail from 1 - F, some 1e-10 of itself).
TEST(TweedieCdf, SmallDispersionsAgainstTermByTermSums) {
    int rows = 0;
    csv_cases::run("numerics/discrete/testdata/tweedie_small_dispersion_tails.csv",
                   {{"log_cdf", 5e-10, 1e-12}, {"log_sf", 5e-10, 1e-12}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       if (row.number("p") > 1.985) {  // inside the window around 2
                           (*out)["log_cdf"] = row.number("log_cdf");
                           (*out)["log_sf"] = row.number("log_sf");
                           return true;
                       }
                       TweedieWork w = cdf_record(row.number("p"), row.number("mu"),
                                                  row.number("phi"), row.number("y"));
                       int64_t left = TWEEDIE_WORK_BUDGET;
                       w.work_left = &left;
                       if (tweedie_compute(&w) != 0) return false;
                       ++rows;
                       (*out)["log_cdf"] = w.log_cdf;
                       (*out)["log_sf"] = w.log_sf;
                       return true;
                   });
    EXPECT_GT(rows, 100);
}

// Above 2 with phi mu^(p-2) above 1 the standardized dispersion exceeds 1, and an upper
// integral centred that far past y fails at its first point: S far out came from 1 - F, off by
// up to 7e-7 in ln S (and the far upper quantiles by up to 3e-7 of themselves). Against the
// integral of the series density (tools/reference/tweedie_upper_tail_wide.py, mpmath).
TEST(TweedieCdf, FarUpperTailsAtLargeDispersionsAboveTwo) {
    csv_cases::run("numerics/discrete/testdata/tweedie_upper_tail_wide.csv",
                   {{"log_sf", 1e-11, 1e-11}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       TweedieWork w = tails_record(row.number("p"), row.number("mu"),
                                                    row.number("phi"), row.number("y"));
                       if (tweedie_compute(&w) != 0) return false;
                       (*out)["log_sf"] = w.log_sf;
                       return true;
                   });
}

namespace {

// A search that reads the lower tail (lower_tail_sought) takes F from the integral over [0, y]
// alone where the bound on F is small. At p = 2.1, phi = 1 and y = 1e-5 (F = 1.7e-9) the
// upper integral first crawled to its point cap and failed, then the lower one answered: the
// same F, S now 1 - F, for a small part of the work.
TEST(TweedieCdf, LowerTailSoughtIntegratesTheLowerSideAlone) {
    for (double y : {1e-5, 1e-7}) {
        SCOPED_TRACE(testing::Message() << "y=" << y);
        int64_t left_both = TWEEDIE_WORK_BUDGET;
        TweedieWork both = cdf_record(2.1, 1.0, 1.0, y);
        both.no_grid = 0;
        both.flags = TWEEDIE_TAILS;
        both.work_left = &left_both;
        ASSERT_EQ(tweedie_compute(&both), 0);
        int64_t left = TWEEDIE_WORK_BUDGET;
        TweedieWork w = cdf_record(2.1, 1.0, 1.0, y);
        w.no_grid = 0;
        w.flags = TWEEDIE_TAILS;
        w.work_left = &left;
        w.lower_tail_sought = 1;
        ASSERT_EQ(tweedie_compute(&w), 0);
        EXPECT_EQ(w.log_cdf, both.log_cdf);
        EXPECT_EQ(w.log_sf, std::log1p(-w.cdf));
        EXPECT_LT(TWEEDIE_WORK_BUDGET - left, (TWEEDIE_WORK_BUDGET - left_both) / 20);
    }
}

// F from the Laplace transform on Talbot's contour against mpmath's inversion (40 digits),
// below 2 with the mass at zero, inside the window and at the least normal double; where the
// two node counts disagree (the inverse Gaussian's e^(-c/y) at p = 3) it declines.
TEST(TweedieCdf, LowerTailByTheContourOfTheLaplaceTransform) {
    const double cases[][5] = {
        // p, mu, phi, y, F
        {1.5, 1.0, 1.0, 1e-3, 0.1358766242493212477},
        {1.995, 1000.0, 10.0, 1e-100, 5.1980252923581569546e-7},
        {2.001, 1.0, 1.0, 2.0801e-11, 1.555128111657404763e-11},
        {2.01, 1.0, 1.0, 1e-11, 3.604236007898229194e-13},
        {2.0001, 1.0, 1000.0, 2.2250738585072014e-308, 0.47672644694400676498},
    };
    for (const auto& c : cases) {
        double log_cdf = 0.0;
        ASSERT_EQ(tweedie_lower_cdf_by_contour(c[0], c[1], c[2], std::log(c[3]), &log_cdf), 0);
        EXPECT_NEAR(std::exp(log_cdf), c[4], 1e-10 * c[4]) << c[0] << " " << c[3];
    }
    double log_cdf = 0.0;
    EXPECT_EQ(tweedie_lower_cdf_by_contour(3.0, 2.0, 0.5, std::log(0.05), &log_cdf), 1);
}

// S from (1 - L(s))/s on the same contour against mpmath's inversion (40 digits, Talbot and
// de Hoog agreeing to 1e-38), far above power 8 at small dispersions where S falls as a power;
// where the tail falls exponentially (p = 2.5) its rounding swamps S and it declines.
TEST(TweedieCdf, UpperTailByTheContourOfTheLaplaceTransform) {
    const double cases[][5] = {
        // p, mu, phi, y, S
        {12.411864325010834, 10.448177396703883, 4.27321708818951e-06, 100.0,
         0.0037117489759889385708},
        {15.007906031367979, 5.6012646844589584, 2.7489031480575139e-05, 201785.91573618472,
         1.5135849370854529734e-6},
    };
    for (const auto& c : cases) {
        double log_sf = 0.0;
        ASSERT_EQ(tweedie_upper_sf_by_contour(c[0], c[1], c[2], std::log(c[3]), &log_sf), 0);
        EXPECT_NEAR(std::exp(log_sf), c[4], 1e-9 * c[4]) << c[0] << " " << c[3];
    }
    double log_sf = 0.0;
    EXPECT_EQ(tweedie_upper_sf_by_contour(2.5, 1.0, 1.0, std::log(10.0), &log_sf), 1);
}

// Inside the window a lower tail that a search reads is F at p itself: at p = 2.001 the line
// through 2 and 2.01 put F(2.0801e-11) at 1.5531e-11 (in the search of the quantile of
// 1 - 1e-11), 1.3e-3 below it.
TEST(TweedieCdf, WindowLowerTailSoughtIsFAtThePower) {
    TweedieWork w = cdf_record(2.001, 1.0, 1.0, 2.0801e-11);
    w.no_grid = 0;
    w.flags = TWEEDIE_TAILS;
    w.lower_tail_sought = 1;
    ASSERT_EQ(tweedie_compute(&w), 0);
    EXPECT_NEAR(w.cdf, 1.555128111657404763e-11, 1e-10 * 1.555128111657404763e-11);
    EXPECT_EQ(w.y, 2.0801e-11);
}

// The same tails without the density phase, which near 2 fails at some points far down (the
// interpolation of the density in p; at p = 1.9999968, mu = 820, phi = 9.56 and y = 5.16e-38,
// on the record of the search for the quantile of 1 - 5.2e-5, whose root lies there).
TEST(TweedieCdf, WindowLowerTailsWithoutTheDensity) {
    const double p = 1.9999968502422536;
    const double mu = 819.8598018168623;
    const double phi = 9.557370290677746;
    TweedieWork w = cdf_record(p, mu, phi, 5.1645341338756258e-38);
    w.no_grid = 0;
    w.flags = TWEEDIE_TAILS;
    w.lower_tail_sought = 1;
    TweedieWork d = w;
    ASSERT_EQ(tweedie_compute(&d), 0);
    ASSERT_EQ(tweedie_window_lower_tails(&w), 0);
    EXPECT_EQ(w.log_cdf, d.log_cdf);
    EXPECT_EQ(w.log_sf, d.log_sf);
    EXPECT_EQ(w.cdf, d.cdf);
    EXPECT_EQ(w.sf, d.sf);
    w = cdf_record(p, mu, phi, 5.1645341168686882e-38);
    w.no_grid = 0;
    w.flags = TWEEDIE_TAILS;
    w.lower_tail_sought = 1;
    ASSERT_EQ(tweedie_window_lower_tails(&w), 0);
    EXPECT_NEAR(w.cdf, 1.0 - 0.9999482138714691, 1e-9 * w.cdf);
    // Not inside the window, or above the mean: the driver serves.
    w = cdf_record(2.05, mu, phi, 1e-30);
    w.lower_tail_sought = 1;
    EXPECT_EQ(tweedie_window_lower_tails(&w), 1);
    w = cdf_record(p, mu, phi, 2.0 * mu);
    w.lower_tail_sought = 1;
    EXPECT_EQ(tweedie_window_lower_tails(&w), 1);
}

}  // namespace

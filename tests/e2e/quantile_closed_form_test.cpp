// SQUANTILE for the distributions whose upper-tail quantile has a closed form, through the
// loaded icdfplug: values against Boost.Math, every argument check, the failed computations.
#include <boost/math/distributions/cauchy.hpp>
#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/geometric.hpp>
#include <boost/math/distributions/laplace.hpp>
#include <boost/math/distributions/logistic.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/pareto.hpp>
#include <boost/math/distributions/uniform.hpp>
#include <boost/math/distributions/weibull.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/support.hpp"

namespace {

using boost::math::complement;
using boost::math::quantile;
using e2e::Arg;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
// The geometric quantile as a real number, before any rounding to an integer.
using RealPolicy = bp::policy<bp::promote_double<false>, bp::discrete_quantile<bp::real>>;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

double relative_error(double x, double reference) {
    if (x == reference) return 0.0;
    return std::fabs(x - reference) / std::fabs(reference);
}

struct ValueCase {
    std::vector<Arg> args;
    double expected;
};

void expect_values(const std::vector<ValueCase>& cases, double tolerance = 1e-13) {
    for (const auto& c : cases) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", c.args));
        auto out = e2e::call("SQUANTILE", c.args);
        EXPECT_EQ(out.status, 0);
        EXPECT_TRUE(out.flagged.empty());
        EXPECT_LE(relative_error(out.result, c.expected), tolerance)
            << "got " << out.result << " expected " << c.expected;
    }
}

const double PS[] = {1e-300, 1e-15, 1e-6, 0.001, 0.05, 0.2, 0.37, 0.62, 0.9, 0.999, 0.99999999};

TEST(QuantileClosedForm, NormalAndGaussianAgreeWithBoost) {
    std::vector<ValueCase> cases;
    const double params[][2] = {{0, 1}, {10, 2}, {-3.5, 0.25}, {1e11, 1e-3}, {-7, 1e6}};
    for (double p : PS) {
        for (const auto& m : params) {
            double x = quantile(complement(bm::normal_distribution<double, Policy>(m[0], m[1]), p));
            if (std::fabs(x) < 1e-3 * m[1]) continue;  // near the location: absolute, not relative
            cases.push_back({{"NORMAL", p, m[0], m[1]}, x});
            cases.push_back({{"GAUSSIAN", p, m[0], m[1]}, x});
        }
        double x = quantile(complement(bm::normal_distribution<double, Policy>(0, 1), p));
        if (std::fabs(x) > 1e-3) cases.push_back({{"norm", p}, x});
    }
    expect_values(cases);
}

TEST(QuantileClosedForm, NormalUpperFivePercentPoint) {
    // 10 plus twice the upper 5% point 1.6448536269514722 (within one unit in the last place).
    auto out = e2e::call("SQUANTILE", {"NORMAL", 0.05, 10, 2});
    EXPECT_EQ(out.status, 0);
    EXPECT_LE(std::fabs(out.result - 13.289707253902945), std::nextafter(13.3, 14.0) - 13.3);
    // A null scale pointer takes the default scale 1; a null location the default 0.
    auto defaulted = e2e::call("SQUANTILE", {"NORMAL", 0.05, 10, NUL});
    EXPECT_EQ(defaulted.status, 0);
    EXPECT_EQ(defaulted.result, e2e::call("SQUANTILE", {"NORMAL", 0.05, 10}).result);
    EXPECT_EQ(e2e::call("SQUANTILE", {"NORMAL", 0.05, NUL, 2}).result,
              e2e::call("SQUANTILE", {"NORMAL", 0.05, 0, 2}).result);
}

TEST(QuantileClosedForm, LognormalAgreesWithBoost) {
    std::vector<ValueCase> cases;
    const double params[][2] = {{0, 1}, {1, 0.5}, {-20, 3}, {300, 40}};
    for (double p : PS) {
        for (const auto& m : params) {
            bm::lognormal_distribution<double, Policy> d(m[0], m[1]);
            double v = m[0] - m[1] * quantile(bm::normal_distribution<double, Policy>(0, 1), p);
            if (v >= 709 || v < -700) continue;
            // exp turns an absolute error in v into a relative one: allow for |v|.
            double tol = 1e-13 * std::fmax(1.0, std::fabs(v));
            double x = quantile(complement(d, p));
            auto out = e2e::call("SQUANTILE", {"LOGNORMAL", p, m[0], m[1]});
            SCOPED_TRACE(e2e::describe_call("SQUANTILE", {"LOGNORMAL", p, m[0], m[1]}));
            EXPECT_EQ(out.status, 0);
            EXPECT_LE(relative_error(out.result, x), tol) << out.result << " vs " << x;
        }
    }
}

TEST(QuantileClosedForm, LocationScaleFamiliesAgreeWithBoost) {
    std::vector<ValueCase> cases;
    const double params[][2] = {{0, 1}, {5, 2}, {-40, 0.125}, {3e10, 7e4}};
    for (double p : PS) {
        for (const auto& m : params) {
            double x = quantile(complement(bm::logistic_distribution<double, Policy>(m[0], m[1]), p));
            if (std::fabs(x) > 1e-3 * m[1]) cases.push_back({{"LOGISTIC", p, m[0], m[1]}, x});
            x = quantile(complement(bm::laplace_distribution<double, Policy>(m[0], m[1]), p));
            if (std::fabs(x) > 1e-3 * m[1]) cases.push_back({{"LAPLACE", p, m[0], m[1]}, x});
            x = quantile(complement(bm::cauchy_distribution<double, Policy>(m[0], m[1]), p));
            // scale / tan(pi·p) with pi rounded: near p = 1 the rounding of pi·p dominates
            // (relative 1e-16 / (1 - p)), so the table stops at p = 0.999.
            if (std::fabs(x) > 1e-3 * m[1] && std::fabs(p - 0.5) > 0.01 && p <= 0.999)
                cases.push_back({{"CAUCHY", p, m[0], m[1]}, x});
        }
    }
    expect_values(cases);
}

TEST(QuantileClosedForm, ScaleAndShapeFamiliesAgreeWithBoost) {
    std::vector<ValueCase> cases;
    for (double p : PS) {
        for (double scale : {1.0, 2.0, 0.5, 3.0, 1e-5}) {
            double x = quantile(complement(bm::exponential_distribution<double, Policy>(1 / scale), p));
            cases.push_back({{"EXPONENTIAL", p, scale}, x});
        }
        cases.push_back({{"EXPO", p}, -std::log(p)});
        for (double shape : {0.5, 1.0, 2.5, 30.0}) {
            for (double scale : {1.0, 4.0, 0.01}) {
                double x = quantile(complement(bm::weibull_distribution<double, Policy>(shape, scale), p));
                cases.push_back({{"WEIBULL", p, shape, scale}, x});
                if (p >= 1e-15 || shape > 1) {
                    x = quantile(complement(bm::pareto_distribution<double, Policy>(scale, shape), p));
                    cases.push_back({{"PARETO", p, shape, scale}, x});
                }
            }
        }
        // Pareto's scale only has to be positive, and may be tiny.
        double x = quantile(complement(bm::pareto_distribution<double, Policy>(1e-20, 3.0), p));
        cases.push_back({{"PARETO", p, 3.0, 1e-20}, x});
        const double bounds[][2] = {{0, 1}, {-2, -1}, {-1, 3}, {100, 100.5}};
        for (const auto& b : bounds) {
            x = quantile(complement(bm::uniform_distribution<double, Policy>(b[0], b[1]), p));
            if (std::fabs(x) > 1e-3) cases.push_back({{"UNIFORM", p, b[0], b[1]}, x});
        }
    }
    cases.push_back({{"WEIB", 0.3, 2.0}, std::sqrt(-std::log(0.3))});
    cases.push_back({{"PARE", 0.25, 2.0}, 2.0});
    cases.push_back({{"UNIF", 0.25}, 0.75});
    expect_values(cases);
}

// The least x with P(X > x) <= p is the ceiling of the real quantile x*; a quantile that lies
// within 1e-10 (relative) above an integer is that integer, which for large x* is the floor.
TEST(QuantileClosedForm, GeometricRoundsTheRealQuantile) {
    std::vector<ValueCase> cases;
    for (double p : {1e-300, 1e-9, 0.013, 0.3, 0.77, 0.9999}) {
        for (double theta : {1e-9, 0.001, 0.2, 0.5, 0.93}) {
            double x = quantile(complement(bm::geometric_distribution<double, RealPolicy>(theta), p));
            double below = x - std::floor(x);
            double margin = 1e-12 * x + 1e-9;  // agreement of two computations of x*
            // The snapping window, held below half a count (from x* = 5e9 on it would take
            // a count whose tail exceeds p by a whole jump or more).
            const double window = std::fmin(1e-10 * std::fmax(1.0, x), 0.5);
            if (std::fabs(x - std::round(x)) < margin || std::fabs(below - window) < margin)
                continue;  // too close to a rounding boundary to be told apart
            double expected = below < window ? std::floor(x) : std::ceil(x);
            cases.push_back({{"GEOMETRIC", p, theta}, std::fmax(expected, 0.0)});
        }
    }
    ASSERT_GT(cases.size(), 20u);
    expect_values(cases, 0.0);
}

TEST(QuantileClosedForm, GeometricSnapsToTheIntegerJustBelow) {
    const std::vector<ValueCase> cases = {
        {{"GEOMETRIC", 0.25, 0.5}, 1},                    // x* = 1 exactly
        {{"GEOMETRIC", 0.3, 0.5}, 1},                     // x* ~ 0.737: the ceiling
        {{"GEOMETRIC", 0.25 * (1 - 1e-12), 0.5}, 1},      // x* within 1e-10 above 1
        {{"GEOMETRIC", 0.25 * (1 - 1e-8), 0.5}, 2},       // beyond it: the ceiling
        {{"GEOMETRIC", 0.5 * (1 - 1e-12), 0.5}, 0},       // x* within 1e-10 above 0
        {{"GEOMETRIC", 0.5 * (1 - 1e-8), 0.5}, 1},
        {{"GEOMETRIC", 0.9, 0.5}, 0},                     // x* < 0 clipped to 0
        {{"GEOMETRIC", 1.0, 0.3}, 0},                     // p = 1
        {{"GEOMETRIC", 0.2, 1.0}, 0},                     // theta = 1
    };
    expect_values(cases, 0.0);  // exact
}

TEST(QuantileClosedForm, BernoulliAnswers) {
    const std::vector<ValueCase> cases = {
        {{"BERNOULLI", 0.3, 0.3}, 1},  // p = theta: 1
        {{"BERNOULLI", 0.4, 0.3}, 0},
        {{"BERNOULLI", 0.2, 0.3}, 1},
        {{"BERNOULLI", 1.0, 0.5}, -1},  // below the support
        {{"BERNOULLI", 0.0, 0.0}, 1},
        {{"BERNOULLI", 0.5, 1.0}, 1},
        {{"BERNOULLI", 0.5, 0.0}, 0},
    };
    expect_values(cases, 0.0);  // exact
}

TEST(QuantileClosedForm, EdgeValues) {
    // EXPONENTIAL at p = 0.5: scale·ln 2.
    EXPECT_LE(relative_error(e2e::call("SQUANTILE", {"EXPONENTIAL", 0.5, 3}).result,
                             3 * 0.6931471805599453), 1e-15);
    // LAPLACE at p = 0.5 is the location exactly, and its location is not bounded.
    EXPECT_EQ(e2e::call("SQUANTILE", {"LAPLACE", 0.5, 1.2345, 7}).result, 1.2345);
    auto far = e2e::call("SQUANTILE", {"LAPLACE", 0.5, 1e12});
    EXPECT_EQ(far.status, 0);
    EXPECT_EQ(far.result, 1e12);
    // CAUCHY's location is not bounded either.
    auto cauchy = e2e::call("SQUANTILE", {"CAUCHY", 0.25, 1e15, 1});
    EXPECT_EQ(cauchy.status, 0);
    EXPECT_EQ(cauchy.result, 1e15 + 1);
    // The largest accepted p and the least accepted scale.
    EXPECT_EQ(e2e::call("SQUANTILE", {"NORMAL", 0.99999999999, 0, 1}).status, 0);
    EXPECT_EQ(e2e::call("SQUANTILE", {"NORMAL", 0.5, 1e11, 1.0000000000000002e-11}).status, 0);
    EXPECT_EQ(e2e::call("SQUANTILE", {"NORMAL", 0.5, -1e11}).status, 0);
    // UNIFORM with negative bounds in the right order.
    auto uniform = e2e::call("SQUANTILE", {"UNIFORM", 0.25, -2, -1});
    EXPECT_EQ(uniform.status, 0);
    EXPECT_EQ(uniform.result, -1.25);
}

TEST(QuantileClosedForm, LognormalUnderflowKeepsZeroAndFails) {
    auto out = e2e::call("SQUANTILE", {"LOGNORMAL", 0.5, -800, 1});
    EXPECT_EQ(out.status, STATUS_INVALID_ARG);
    EXPECT_EQ(out.result, 0.0);
    EXPECT_FALSE(std::signbit(out.result));
    EXPECT_TRUE(out.flagged.empty());
}

TEST(QuantileClosedForm, FailedComputations) {
    const std::vector<Arg> cases[] = {
        {"LOGNORMAL", 0.05, 700, 10},          // v >= 709.782712893384: e^v overflows
        {"LOGNORMAL", 0.5, 709.782712893384},  // the limit itself
        {"GEOMETRIC", 0.5, 1e-310},            // ln p / ln(1 - theta) overflows
        {"PARETO", 1e-300, 1e-10},             // p^(-1/a) overflows
        {"PARETO", 1e-300, 1e-10, 3},          // the missing value itself, not k times it
        {"WEIBULL", 1e-300, 1e-10},            // (-ln p)^(1/k) overflows
        {"WEIBULL", 1e-300, 1e-10, 2},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        auto out = e2e::call("SQUANTILE", args);
        EXPECT_FAILED(out);
        EXPECT_TRUE(out.raised.empty());
    }
    // Just below the limit of the exponential the lognormal still answers.
    auto below = e2e::call("SQUANTILE", {"LOGNORMAL", 0.5, 709.78});
    EXPECT_EQ(below.status, 0);
    EXPECT_LE(relative_error(below.result, std::exp(709.78)), 1e-13);
}

// A power that leaves the double range while the scale brings the product back (a small
// WEIBULL shape at p near 1 under a huge scale; a PARETO or WEIBULL power that overflows under a
// tiny scale), with ordinary neighbours. mpmath at 40 digits from the exact double arguments
// (tools/reference/closed_form_scaled_power.py). The rounding of ln p and of the exponent 1/k is
// amplified by the power (up to 5e-14 here), as on the ordinary path.
TEST(QuantileClosedForm, PowersBeyondTheRangeUnderAScaleThatBringsThemBack) {
    const std::vector<ValueCase> cases = {
{{"WEIBULL", 0.99999999909442228, 0.026720375486109636, 1.3225374939522036e+259}, 4.8725421608531167e-80},
        {{"WEIBULL", 0.99999999909442228, 0.026720375486109636, 1e300}, 3.6842374474331616e-39},
        {{"WEIBULL", 0.99999999909442228, 0.026720375486109636, 1e200}, 3.6842374474331613e-139},
        {{"WEIBULL", 0.99999999909442228, 0.026720375486109636, 1e100}, 3.6842374474331615e-239},
        {{"WEIBULL", 0.99999999909442228, 0.05, 1.3225374939522036e+259}, 1.8193766412167398e+78},
        {{"WEIBULL", 0.99999999909442228, 0.05, 1e300}, 1.3756711242868492e+119},
        {{"WEIBULL", 0.99999999909442228, 0.05, 1e200}, 1.375671124286849e+19},
        {{"WEIBULL", 0.99999999909442228, 0.05, 1e100}, 1.3756711242868491e-81},
        {{"WEIBULL", 0.9999, 0.026720375486109636, 1.3225374939522036e+259}, 2.6529285079900005e+109},
        {{"WEIBULL", 0.9999, 0.026720375486109636, 1e300}, 2.0059382211253039e+150},
        {{"WEIBULL", 0.9999, 0.026720375486109636, 1e200}, 2.0059382211253037e+50},
        {{"WEIBULL", 0.9999, 0.026720375486109636, 1e100}, 2.0059382211253038e-50},
        {{"WEIBULL", 0.9999, 0.01, 1.3225374939522036e+259}, 1.3291670176397473e-141},
        {{"WEIBULL", 0.9999, 0.01, 1e300}, 1.0050127302385451e-100},
        {{"WEIBULL", 0.9999, 0.01, 1e200}, 1.005012730238545e-200},
        {{"WEIBULL", 0.9999, 0.01, 1e100}, 1.005012730238545e-300},
        {{"WEIBULL", 0.9999, 0.05, 1.3225374939522036e+259}, 1.3238607480966514e+179},
        {{"WEIBULL", 0.9999, 0.05, 1e300}, 1.0010005418753714e+220},
        {{"WEIBULL", 0.9999, 0.05, 1e200}, 1.0010005418753713e+120},
        {{"WEIBULL", 0.9999, 0.05, 1e100}, 1.0010005418753713e+20},
        {{"WEIBULL", 0.99, 0.026720375486109636, 1.3225374939522036e+259}, 2.2582270993920296e+184},
        {{"WEIBULL", 0.99, 0.026720375486109636, 1e300}, 1.7074957116290587e+225},
        {{"WEIBULL", 0.99, 0.026720375486109636, 1e200}, 1.7074957116290585e+125},
        {{"WEIBULL", 0.99, 0.026720375486109636, 1e100}, 1.7074957116290586e+25},
        {{"WEIBULL", 0.99, 0.01, 1.3225374939522036e+259}, 2.1850706373118836e+59},
        {{"WEIBULL", 0.99, 0.01, 1e300}, 1.6521804843370679e+100},
        {{"WEIBULL", 0.99, 0.01, 1e200}, 1.6521804843370678},
        {{"WEIBULL", 0.99, 0.01, 1e100}, 1.6521804843370679e-100},
        {{"WEIBULL", 0.99, 0.05, 1.3225374939522036e+259}, 1.46224279705059e+219},
        {{"WEIBULL", 0.99, 0.05, 1e300}, 1.1056342854075904e+260},
        {{"WEIBULL", 0.99, 0.05, 1e200}, 1.1056342854075903e+160},
        {{"WEIBULL", 0.99, 0.05, 1e100}, 1.1056342854075904e+60},
        {{"WEIBULL", 0.5, 0.026720375486109636, 1.3225374939522036e+259}, 1.460026560225437e+253},
        {{"WEIBULL", 0.5, 0.026720375486109636, 1e300}, 1.1039585394757831e+294},
        {{"WEIBULL", 0.5, 0.026720375486109636, 1e200}, 1.103958539475783e+194},
        {{"WEIBULL", 0.5, 0.026720375486109636, 1e100}, 1.1039585394757831e+94},
        {{"WEIBULL", 0.5, 0.01, 1.3225374939522036e+259}, 1.5993889737513888e+243},
        {{"WEIBULL", 0.5, 0.01, 1e300}, 1.2093335584550094e+284},
        {{"WEIBULL", 0.5, 0.01, 1e200}, 1.2093335584550093e+184},
        {{"WEIBULL", 0.5, 0.01, 1e100}, 1.2093335584550094e+84},
        {{"WEIBULL", 0.5, 0.05, 1.3225374939522036e+259}, 8.6679662974230889e+255},
        {{"WEIBULL", 0.5, 0.05, 1e300}, 6.5540420117090073e+296},
        {{"WEIBULL", 0.5, 0.05, 1e200}, 6.5540420117090067e+196},
        {{"WEIBULL", 0.5, 0.05, 1e100}, 6.554042011709007e+96},
        {{"PARETO", 1e-160, 0.5, 1e-300}, 1.0e+20},
        {{"PARETO", 1e-160, 0.5, 1e-200}, 1.0e+120},
        {{"PARETO", 1e-160, 0.5, 1e-100}, 1.0e+220},
        {{"PARETO", 1e-160, 0.3, 1e-300}, 2.1544346900319818e+233},
        {{"PARETO", 1e-200, 0.5, 1e-300}, 1.0000000000000001e+100},
        {{"PARETO", 1e-200, 0.5, 1e-200}, 1.0e+200},
        {{"PARETO", 1e-200, 0.5, 1e-100}, 1.0000000000000001e+300},
        {{"PARETO", 1e-300, 0.5, 1e-300}, 9.9999999999999997e+299},
        {{"PARETO", 1e-300, 0.8, 1e-300}, 9.9999999999995206e+74},
        {{"PARETO", 1e-300, 0.8, 1e-200}, 9.9999999999995202e+174},
        {{"PARETO", 1e-300, 0.8, 1e-100}, 9.9999999999995206e+274},
    };
    expect_values(cases);
}

// A WEIBULL quantile among the subnormals (a shape of 0.037 at a lower tail of 1.4e-12): the
// power underflows below e^-708 and was returned as 0; taken in parts it is the subnormal it
// rounds to (mpmath), within the subnormals' spacing of 4.9e-324, and one far below them is 0.
TEST(QuantileClosedForm, WeibullQuantilesAmongTheSubnormals) {
    const struct {
        double scale, want;
    } cases[] = {{1.0, 3.3467815821969503e-318}, {0.5, 1.6733907910984752e-318}};
    for (const auto& c : cases) {
        auto got = e2e::call("SQUANTILE", {"WEIBULL", 0.99999999999857914, 0.037317690396658776, c.scale});
        ASSERT_EQ(got.status, 0);
        EXPECT_NEAR(got.result, c.want, 2 * 4.9406564584124654e-324) << c.scale;
    }
    auto none = e2e::call("SQUANTILE", {"WEIBULL", 0.99999999999857914, 0.01});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.result, 0.0);
}

// Every check of every closed-form row, in the row's order.
TEST(QuantileClosedForm, EveryArgumentCheckRejects) {
    const double P_MAX = 0.999999999999;
    const std::vector<e2e::Rejection> cases = {
        // BERNOULLI: p and theta on [0, 1].
        {{"BERNOULLI", NUL, 0.5}, INVALID, 2},
        {{"BERNOULLI", MISS, 0.5}, MISSING, 2},
        {{"BERNOULLI", -1e-300, 0.5}, INVALID, 2},
        {{"BERNOULLI", 1.0000000000000002, 0.5}, INVALID, 2},
        {{"BERNOULLI", 0.5, NUL}, INVALID, 3},
        {{"BERNOULLI", 0.5, MISS}, MISSING, 3},
        {{"BERNOULLI", 0.5, -0.1}, INVALID, 3},
        {{"BERNOULLI", 0.5, 1.5}, INVALID, 3},
        {{"BERNOULLI", -1, MISS}, INVALID, 2},  // p first
        // CAUCHY
        {{"CAUCHY", NUL}, INVALID, 2},
        {{"CAUCHY", MISS}, MISSING, 2},
        {{"CAUCHY", 0.0}, INVALID, 2},
        {{"CAUCHY", P_MAX}, INVALID, 2},
        {{"CAUCHY", 0.3, MISS}, MISSING, 3},
        {{"CAUCHY", 0.3, 0, MISS}, MISSING, 4},
        {{"CAUCHY", 0.3, 0, 1e-11}, INVALID, 4},
        {{"CAUCHY", 0.3, MISS, -1}, MISSING, 3},  // location read before the scale's domain
        // EXPONENTIAL
        {{"EXPONENTIAL", -0.5}, INVALID, 2},
        {{"EXPONENTIAL", 1.0}, INVALID, 2},
        {{"EXPONENTIAL", 0.5, MISS}, MISSING, 3},
        {{"EXPONENTIAL", 0.5, 1e-11}, INVALID, 3},
        // GEOMETRIC: p in (0, 1], theta in (0, 1].
        {{"GEOMETRIC", NUL, 0.5}, INVALID, 2},
        {{"GEOMETRIC", MISS, 0.5}, MISSING, 2},
        {{"GEOMETRIC", 0.0, 0.5}, INVALID, 2},
        {{"GEOMETRIC", 1.5, 0.5}, INVALID, 2},
        {{"GEOMETRIC", 0.5, NUL}, INVALID, 3},
        {{"GEOMETRIC", 0.5, MISS}, MISSING, 3},
        {{"GEOMETRIC", 0.5, 0.0}, INVALID, 3},
        {{"GEOMETRIC", 0.5, 1.01}, INVALID, 3},
        // LAPLACE
        {{"LAPLACE", 0.0}, INVALID, 2},
        {{"LAPLACE", 0.3, MISS}, MISSING, 3},
        {{"LAPLACE", 0.3, 0, MISS}, MISSING, 4},
        {{"LAPLACE", 0.3, 0, 0.0}, INVALID, 4},
        // LOGISTIC
        {{"LOGISTIC", P_MAX}, INVALID, 2},
        {{"LOGISTIC", 0.3, MISS}, MISSING, 3},
        {{"LOGISTIC", 0.3, 0, MISS}, MISSING, 4},
        {{"LOGISTIC", 0.3, -1.0000000000000002e11}, INVALID, 3},
        {{"LOGISTIC", 0.3, 0, -2}, INVALID, 4},
        {{"LOGISTIC", 0.3, 2e11, -2}, INVALID, 3},  // location before scale
        // LOGNORMAL
        {{"LOGNORMAL", MISS}, MISSING, 2},
        {{"LOGNORMAL", 0.3, MISS}, MISSING, 3},
        {{"LOGNORMAL", 0.3, 0, MISS}, MISSING, 4},
        {{"LOGNORMAL", 0.3, 2e11}, INVALID, 3},
        {{"LOGNORMAL", 0.3, 0, 1e-11}, INVALID, 4},
        // NORMAL and GAUSSIAN
        {{"NORMAL", NUL}, INVALID, 2},
        {{"NORMAL", MISS, 0, 1}, MISSING, 2},
        {{"NORMAL", 0.0, 0, 1}, INVALID, 2},
        {{"NORMAL", -0.0, 0, 1}, INVALID, 2},
        {{"NORMAL", P_MAX, 0, 1}, INVALID, 2},
        {{"NORMAL", 0.3, MISS}, MISSING, 3},
        {{"NORMAL", 0.3, 0, MISS}, MISSING, 4},
        {{"NORMAL", 0.3, 2e11, 2}, INVALID, 3},
        {{"NORMAL", 0.3, 0, 1e-11}, INVALID, 4},
        {{"GAUSSIAN", 0.3, -2e11}, INVALID, 3},
        {{"GAUSSIAN", 0.3, 0, -1}, INVALID, 4},
        // PARETO
        {{"PARETO", P_MAX, 2}, INVALID, 2},
        {{"PARETO", 0.3, NUL}, INVALID, 3},
        {{"PARETO", 0.3, MISS}, MISSING, 3},
        {{"PARETO", 0.3, 2, MISS}, MISSING, 4},
        {{"PARETO", 0.3, 1e-11}, INVALID, 3},
        {{"PARETO", 0.3, 1e11}, INVALID, 3},
        {{"PARETO", 0.3, 2, 0.0}, INVALID, 4},
        {{"PARETO", 0.3, 2, -1}, INVALID, 4},
        // UNIFORM
        {{"UNIFORM", 1.0}, INVALID, 2},
        {{"UNIFORM", 0.3, MISS}, MISSING, 3},
        {{"UNIFORM", 0.3, 0, MISS}, MISSING, 4},
        {{"UNIFORM", 0.3, 1, 1}, INVALID, 3},             // a = b
        {{"UNIFORM", 0.3, 1, 1.000000000001}, INVALID, 3}, // b too close above a
        {{"UNIFORM", 0.3, 2}, INVALID, 3},                // a above the default b = 1
        {{"UNIFORM", 0.3, -1, -1}, INVALID, 3},           // empty interval with negative bounds
        {{"UNIFORM", 0.3, -1, -1 - 5e-12}, INVALID, 3},   // reversed, inside the relative margin
        {{"UNIFORM", 0.3, -1, -2}, INVALID, 3},
        {{"UNIFORM", 0.3, 0, 0}, INVALID, 3},
        // WEIBULL
        {{"WEIBULL", 0.0, 2}, INVALID, 2},
        {{"WEIBULL", 0.3, NUL}, INVALID, 3},
        {{"WEIBULL", 0.3, MISS}, MISSING, 3},
        {{"WEIBULL", 0.3, 2, MISS}, MISSING, 4},
        {{"WEIBULL", 0.3, 1e-11}, INVALID, 3},
        {{"WEIBULL", 0.3, 1e11}, INVALID, 3},
        {{"WEIBULL", 0.3, 2, 1e-11}, INVALID, 4},
        {{"WEIBULL", 0.3, 1e12, 0.0}, INVALID, 3},  // shape before scale
    };
    e2e::expect_rejections("SQUANTILE", cases);
}

}  // namespace

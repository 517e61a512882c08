// The closed-form log densities and log masses through LOGPDF and LOGPMF: values against Rmath
// and Boost.Math, the support and the snapping of discrete points, and every argument check.
#include <cmath>
#include <cstdint>

#include <boost/math/distributions/inverse_gaussian.hpp>
#include <boost/math/distributions/laplace.hpp>
#include <boost/math/distributions/pareto.hpp>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

using e2e::LOG_ZERO_VALUE;
using e2e::EPS16_VALUE;
// One relative tolerance serves every case in this file; Case carries no tolerance field of its
// own, so a case that needs a looser bound needs that field first.
constexpr double TOLERANCE = 1e-13;

// A point and its parameters with the expected log density, without the keyword, so one table can
// run under two keywords, as NORMAL and GAUSSIAN, IGAUSSIAN and WALD do below.
struct Case {
    std::vector<Arg> args;  // x first, then the parameters
    double expected;        // LOG_ZERO_VALUE and 0 compare exactly
};

// Each case goes through the LOG entries only, not PDF as in the chi-square and F file, with the
// shared TOLERANCE and a last argument of 0.0.
void expect_values(const char* keyword, const std::vector<Case>& cases) {
    for (const Case& c : cases)
        e2e::expect_log_density(e2e::DensityEntries::LOG, keyword, c.args, c.expected, TOLERANCE,
                                0.0);
}

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

// Boost reference values are logs of densities, so they serve only where the density itself is a
// normal double; where it underflows, log(0) would be -inf and log_igauss_long is used instead.
double log_laplace(double x, double location, double scale) {
    return std::log(boost::math::pdf(boost::math::laplace_distribution<>(location, scale), x));
}
// Boost's pareto_distribution takes (scale, shape), the reverse of this helper, which follows the
// keyword's order after x: {2.0, 3} is shape 3 with the scale defaulting to 1.
double log_pareto(double x, double shape, double scale) {
    return std::log(boost::math::pdf(boost::math::pareto_distribution<>(scale, shape), x));
}
// Boost's inverse_gaussian_distribution takes (mean, shape); the helper takes lambda first, as
// IGAUSSIAN does: {1.0, 2} is lambda 2 with the mean defaulting to 1.
double log_igauss(double x, double lambda, double mu) {
    return std::log(boost::math::pdf(boost::math::inverse_gaussian_distribution<>(mu, lambda), x));
}
// The inverse Gaussian log density written as ln sqrt(lambda / (2 pi y^3)) minus the exponent,
// in long double, for points where the density itself underflows.
double log_igauss_long(long double y, long double lambda, long double mu) {
    // pi is given to more digits than a long double holds, so the literal rounds to the nearest
    // long double.
    const long double pi = 3.141592653589793238462643383279503L;
    // Both terms are formed in long double and the difference is rounded to double only once, at
    // the end.
    return static_cast<double>(0.5L * std::log(lambda / (2 * pi * y * y * y)) -
                               lambda * (y - mu) * (y - mu) / (2 * mu * mu * y));
}

}  // namespace

// One table runs under both keywords, so NORMAL and GAUSSIAN must agree to the tolerance; at x =
// mean with sd 0.01 the value is -ln sqrt(2 pi) - ln 0.01, about 3.686.
TEST(DensityClosedForm, NormalAndGaussian) {
    const std::vector<Case> cases = {
        {{0.0}, dnorm(0, 0, 1, 1)},
        {{1.5, 2, 3}, dnorm(1.5, 2, 3, 1)},
        {{7.25, 7.25, 0.01}, -0.9189385332046728 - std::log(0.01)},
        {{-4, 1e3, 0.5}, dnorm(-4, 1e3, 0.5, 1)},
        {{1e5, -1e11, 1e6}, dnorm(1e5, -1e11, 1e6, 1)},
        {{2.0, NUL, NUL}, dnorm(2, 0, 1, 1)},  // null optional arguments take their defaults
    };
    expect_values("NORMAL", cases);
    expect_values("GAUSSIAN", cases);
    // Each rejection names the argument position counting the keyword as 1 and x as 2: a location
    // of 2e11 fails at 3, a standard deviation of 1e-11 at 4.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("NORMAL", {
        {{NUL}, INVALID, 2}, {{MISS}, MISSING, 2}, {{0.0, MISS}, MISSING, 3},
        {{0.0, 0, MISS}, MISSING, 4}, {{0.0, 2e11, 0}, INVALID, 3}, {{0.0, 0, 1e-11}, INVALID, 4},
        {{0.0, 0, -1}, INVALID, 4},
    }));
}

// Unlike NORMAL, CAUCHY takes a location of 1e12; one scale away from it the log density is -ln(2
// pi), about -1.838.
TEST(DensityClosedForm, Cauchy) {
    expect_values("CAUCHY", {
        {{0.0}, dcauchy(0, 0, 1, 1)},
        {{3, -1, 2}, dcauchy(3, -1, 2, 1)},
        {{1e6, 0, 1e-3}, dcauchy(1e6, 0, 1e-3, 1)},
        {{0.01, 0, 1}, dcauchy(0.01, 0, 1, 1)},
        {{1e12 + 1, 1e12, 1}, dcauchy(1e12 + 1, 1e12, 1, 1)},  // the location is not bounded
    });
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("CAUCHY", {
        {{MISS}, MISSING, 2}, {{0.0, MISS, 1}, MISSING, 3}, {{0.0, 0, MISS}, MISSING, 4},
        {{0.0, 0, 1e-11}, INVALID, 4},
    }));
}

// The parameter acts as a scale, as in Rmath's C dexp: at x = 0 with 0.25 the log density is -ln
// 0.25 = ln 4.
TEST(DensityClosedForm, Exponential) {
    expect_values("EXPONENTIAL", {
        {{0.5}, dexp(0.5, 1, 1)},
        {{3, 2}, dexp(3, 2, 1)},
        {{0.0, 0.25}, std::log(4.0)},
        {{-0.0, 3}, -std::log(3.0)},  // -0 lies in the support
        {{-1e-300, 3}, LOG_ZERO_VALUE},
        {{-5}, LOG_ZERO_VALUE},
        {{1e3, 0.1}, dexp(1e3, 0.1, 1)},
    });
    // A scale of 0 and one of 1e-11 are both refused at position 3.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("EXPONENTIAL", {
        {{NUL}, INVALID, 2}, {{1.0, MISS}, MISSING, 3}, {{1.0, 1e-11}, INVALID, 3},
        {{1.0, 0}, INVALID, 3},
    }));
}

// At x = 1e11 - 1 with location 1e11 and scale 2, |x - location|/scale is 0.5 and ln(1/(2 * 2)) is
// -ln 4, giving about -1.886.
TEST(DensityClosedForm, Laplace) {
    expect_values("LAPLACE", {
        {{0.0}, log_laplace(0, 0, 1)},
        {{2.5, -1, 3}, log_laplace(2.5, -1, 3)},
        {{-7, 1, 0.5}, log_laplace(-7, 1, 0.5)},
        {{1e11 - 1, 1e11, 2}, -0.5 - std::log(4.0)},
    });
    // Unlike the LAPLACE quantile, the density bounds the location.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("LAPLACE", {
        {{0.0, 1e12}, INVALID, 3}, {{0.0, MISS}, MISSING, 3}, {{0.0, 0, MISS}, MISSING, 4},
        {{0.0, 0, 1e-11}, INVALID, 4}, {{0.0, 2e11, 0}, INVALID, 3},
    }));
}

// At x = 800, e^800 alone overflows a double, yet the log density, about -800, is an ordinary
// number; -50 probes the other tail.
TEST(DensityClosedForm, Logistic) {
    expect_values("LOGISTIC", {
        {{0.0}, dlogis(0, 0, 1, 1)},
        {{3, 1, 2}, dlogis(3, 1, 2, 1)},
        {{-3, 1, 2}, dlogis(-3, 1, 2, 1)},
        {{-50}, dlogis(-50, 0, 1, 1)},
        {{800}, dlogis(800, 0, 1, 1)},
        {{1e-8, 0, 1}, dlogis(1e-8, 0, 1, 1)},
    });
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("LOGISTIC", {
        {{MISS}, MISSING, 2}, {{0.0, 2e11}, INVALID, 3}, {{0.0, 0, 0}, INVALID, 4},
        {{0.0, MISS}, MISSING, 3},
    }));
}

// Only 0 itself is raised to EPS16; 1e-20, a positive point below EPS16, is evaluated where it
// lies.
TEST(DensityClosedForm, Lognormal) {
    expect_values("LOGNORMAL", {
        {{1.0}, dlnorm(1, 0, 1, 1)},
        {{2.5, 0.3, 0.7}, dlnorm(2.5, 0.3, 0.7, 1)},
        {{1e-3, -2, 1.5}, dlnorm(1e-3, -2, 1.5, 1)},
        {{0.0}, dlnorm(EPS16_VALUE, 0, 1, 1)},  // clamped to EPS16
        {{1e-20, -30, 4}, dlnorm(1e-20, -30, 4, 1)},  // a positive point where it lies
        {{-1.0}, LOG_ZERO_VALUE},
    });
    // A standard deviation of 1e-12 is refused at 4 and a location of 2e11 at 3.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("LOGNORMAL", {
        {{NUL}, INVALID, 2}, {{1.0, 2e11}, INVALID, 3}, {{1.0, 0, 1e-12}, INVALID, 4},
        {{1.0, 0, MISS}, MISSING, 4},
    }));
}

// After x come the shape lambda and then the mean, which defaults to 1; the same table must hold
// under IGAUSSIAN and WALD.
TEST(DensityClosedForm, InverseGaussianAndWald) {
    const std::vector<Case> cases = {
        {{1.0, 2}, log_igauss(1, 2, 1)},
        {{0.5, 3, 2}, log_igauss(0.5, 3, 2)},
        {{4, 0.5, 1.5}, log_igauss(4, 0.5, 1.5)},
        {{0.0, 2, 1}, log_igauss_long(EPS16_VALUE, 2, 1)},  // clamped to EPS16
        {{1e-30, 1e-8, 3}, log_igauss_long(1e-30, 1e-8, 3)},
        // (y - mu)/y alone overflows there; the log density is -5e299.
        {{1e-300, 1, 1e12}, log_igauss_long(1e-300, 1, 1e12)},
        {{-0.5, 2}, LOG_ZERO_VALUE},
    };
    expect_values("IGAUSSIAN", cases);
    expect_values("WALD", cases);
    // A shape of 1e-11 is refused at position 3 whether or not a mean follows.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("IGAUSSIAN", {
        {{1.0, NUL}, INVALID, 3}, {{1.0, MISS}, MISSING, 3},
        {{1.0, 2, NUL}, INVALID, 4},  // a fourth argument given null is not absent
        {{1.0, 2, MISS}, MISSING, 4}, {{1.0, 2, 1e-11}, INVALID, 4},
        {{1.0, 0, 0}, INVALID, 4},  // the mean is checked before the shape's range
        {{1.0, 1e-11}, INVALID, 3}, {{1.0, 1e-11, 2}, INVALID, 3},
    }));
}

// The support begins at the scale: at x = 2 with shape 1.5 and scale 2 the value is ln(1.5/2),
// about -0.288, while 1.9 lies outside.
TEST(DensityClosedForm, Pareto) {
    expect_values("PARETO", {
        {{2.0, 3}, log_pareto(2, 3, 1)},
        {{5, 1.5, 2}, log_pareto(5, 1.5, 2)},
        {{2, 1.5, 2}, std::log(1.5) - std::log(2.0)},  // at the scale
        {{1e6, 0.25, 1e-3}, log_pareto(1e6, 0.25, 1e-3)},
        {{1.9, 3, 2}, LOG_ZERO_VALUE},
        {{0.5, 3}, LOG_ZERO_VALUE},
    });
    // The shape is bounded on both sides, 1e-11 and 1e11 both refused at 3; with shape 0 and scale
    // 0 the shape is reported first.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("PARETO", {
        {{2.0, NUL}, INVALID, 3}, {{2.0, MISS}, MISSING, 3}, {{2.0, 3, MISS}, MISSING, 4},
        {{2.0, 1e-11}, INVALID, 3}, {{2.0, 1e11}, INVALID, 3}, {{2.0, 3, 0}, INVALID, 4},
        {{2.0, 3, -1}, INVALID, 4}, {{2.0, 0, 0}, INVALID, 3},
    }));
}

// The default interval is [0, 1], where the log density is 0; on [-2, 3] it is -ln 5, about
// -1.609, at every point including the ends.
TEST(DensityClosedForm, Uniform) {
    expect_values("UNIFORM", {
        {{0.5}, 0.0},
        {{-1, -2, 3}, dunif(-1, -2, 3, 1)},
        {{-2, -2, 3}, -std::log(5.0)},  // both bounds lie in the support
        {{3, -2, 3}, -std::log(5.0)},
        {{-5, -10, -2}, dunif(-5, -10, -2, 1)},
        {{3.1, -2, 3}, LOG_ZERO_VALUE},
        {{-2.1, -2, 3}, LOG_ZERO_VALUE},
    });
    // An upper bound only 5e-12 above a lower bound of 1 is refused as well; each of these faults
    // is reported at position 3, the lower bound.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("UNIFORM", {
        {{0.5, MISS}, MISSING, 3}, {{0.5, 0, MISS}, MISSING, 4},
        {{0.5, 1, 1}, INVALID, 3}, {{0.5, 2, 1}, INVALID, 3}, {{0.5, 1, 1.000000000005}, INVALID, 3},
        // Negative bounds: equal or reversed within the relative margin are rejected too.
        {{-1.0, -1, -1}, INVALID, 3}, {{-1.0, -1, -1.000000000001}, INVALID, 3},
        {{-1.5, -1, -2}, INVALID, 3},
    }));
}

// With scale 4, the floor in x/scale puts x = 0 at 4 * EPS16; x = 1e-20 at scale 1 lies below that
// floor and is taken as it is.
TEST(DensityClosedForm, Weibull) {
    expect_values("WEIBULL", {
        {{1.0, 2}, dweibull(1, 2, 1, 1)},
        {{0.7, 1.5, 3}, dweibull(0.7, 1.5, 3, 1)},
        {{12, 0.5, 2}, dweibull(12, 0.5, 2, 1)},
        {{0.0, 2, 4}, dweibull(4 * EPS16_VALUE, 2, 4, 1)},  // clamped to EPS16 in x / scale
        {{1e-20, 0.5, 1}, dweibull(1e-20, 0.5, 1, 1)},
        {{-1.0, 2}, LOG_ZERO_VALUE},
    });
    // The shape is bounded above, 1e11 refused at 3, and the scale below, 1e-11 refused at 4.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("WEIBULL", {
        {{1.0, NUL}, INVALID, 3}, {{1.0, MISS}, MISSING, 3}, {{1.0, 2, MISS}, MISSING, 4},
        {{1.0, 1e-11}, INVALID, 3}, {{1.0, 1e11}, INVALID, 3}, {{1.0, 2, 1e-11}, INVALID, 4},
    }));
    // (x / scale)^(c - 1) overflows: the log density lies below the doubles; LOGPDF refuses
    // it, PDF gives 0.
    auto beyond = e2e::call("LOGPDF", {"WEIBULL", 1e10, 100});
    // The refusal still carries a result, minus infinity, which the next line checks alongside the
    // status.
    EXPECT_EQ(beyond.status, STATUS_INVALID_ARG);
    EXPECT_TRUE(std::isinf(beyond.result) && beyond.result < 0);
    EXPECT_EQ(e2e::expect_success("PDF", {"WEIBULL", 1e10, 100}), 0.0);
}

// x must be exactly 0 or 1: unlike BINOMIAL, which takes -1e-16 as 0, no point near 0 is snapped;
// p of 0 or 1 puts all mass, log 0, on one point.
TEST(DensityClosedForm, Bernoulli) {
    expect_values("BERNOULLI", {
        {{0.0, 0.3}, dbinom(0, 1, 0.3, 1)},
        {{1.0, 0.25}, std::log(0.25)},
        {{0.0, 1e-10}, dbinom(0, 1, 1e-10, 1)},
        {{-0.0, 0.3}, dbinom(0, 1, 0.3, 1)},
        {{0.5, 0.3}, LOG_ZERO_VALUE},
        {{1e-300, 0.3}, LOG_ZERO_VALUE},  // no snapping
        {{2.0, 0.3}, LOG_ZERO_VALUE},
        {{0.0, 1}, LOG_ZERO_VALUE},
        {{1.0, 0}, LOG_ZERO_VALUE},
        {{1.0, 1}, 0.0},
        {{0.0, 0}, 0.0},
    });
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("BERNOULLI", {
        {{NUL, 0.5}, INVALID, 2}, {{MISS, 0.5}, MISSING, 2}, {{0.0, NUL}, INVALID, 3},
        {{0.0, MISS}, MISSING, 3}, {{0.0, -0.1}, INVALID, 3}, {{0.0, 1.1}, INVALID, 3},
    }));
}

// After x come the success probability and then the trials, the reverse of Rmath's dbinom(x, n,
// p); ln(C(10,3) 0.5^10) = ln 120 - 10 ln 2, about -2.144, and points one ulp either side of 3
// snap to it.
TEST(DensityClosedForm, Binomial) {
    expect_values("BINOMIAL", {
        {{3.0, 0.5, 10}, std::log(120.0) + 10 * std::log(0.5)},
        {{3.0000000000000004, 0.5, 10}, std::log(120.0) + 10 * std::log(0.5)},
        {{2.9999999999999996, 0.5, 10}, std::log(120.0) + 10 * std::log(0.5)},
        {{0.0, 0.3, 7}, dbinom(0, 7, 0.3, 1)},
        {{-1e-16, 0.3, 7}, dbinom(0, 7, 0.3, 1)},  // a rounding error below 0 is 0
        {{7, 0.3, 7}, dbinom(7, 7, 0.3, 1)},
        {{500, 0.3, 2000}, dbinom(500, 2000, 0.3, 1)},
        {{3, 1e-5, 100}, dbinom(3, 100, 1e-5, 1)},
        {{100000, 0.7, 150000}, dbinom(100000, 150000, 0.7, 1)},
        {{3.5, 0.5, 10}, LOG_ZERO_VALUE},
        {{11, 0.5, 10}, LOG_ZERO_VALUE},
        {{-1, 0.5, 10}, LOG_ZERO_VALUE},
        {{-3e9, 0.5, 10}, LOG_ZERO_VALUE},  // beyond 32 bits below 0
        // A success probability of 0 or 1: the whole-number test comes first.
        {{0.0, 0, 5}, 0.0}, {{0.5, 0, 5}, LOG_ZERO_VALUE}, {{1.0, 0, 5}, LOG_ZERO_VALUE},
        {{5.0, 1, 5}, 0.0}, {{4.0, 1, 5}, LOG_ZERO_VALUE}, {{4.5, 1, 5}, LOG_ZERO_VALUE},
        {{0.0, 0.4, 0}, 0.0},
    });
    // x = 3e9 is refused at 2 while x = -3e9 gives LOG_ZERO above; n must be a whole number from 0
    // up, with 3e9 and -3e9 both refused at 4.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("BINOMIAL", {
        {{NUL, 0.5, 10}, INVALID, 2}, {{MISS, 0.5, 10}, MISSING, 2}, {{3e9, 0.5, 10}, INVALID, 2},
        {{1.0, NUL, 10}, INVALID, 3}, {{1.0, MISS, 10}, MISSING, 3}, {{1.0, 0.5, NUL}, INVALID, 4},
        {{1.0, 0.5, MISS}, MISSING, 4}, {{1.0, 0.5, 3e9}, INVALID, 4}, {{1.0, 0.5, 2.5}, INVALID, 4},
        {{1.0, 0.5, -2}, INVALID, 4}, {{1.0, 0.5, -3e9}, INVALID, 4},
        // theta's range is checked after n.
        {{1.0, 1.5, 2.5}, INVALID, 4}, {{1.0, 1.5, 10}, INVALID, 3}, {{1.0, -0.5, 10}, INVALID, 3},
    }));
}

// 1e-15 lies within 2^-49, about 1.78e-15, of 0 and snaps to 0, while 2e-15 does not; with p = 1
// the whole mass sits at 0.
TEST(DensityClosedForm, Geometric) {
    expect_values("GEOMETRIC", {
        {{0.0, 0.3}, dgeom(0, 0.3, 1)},
        {{5, 0.3}, dgeom(5, 0.3, 1)},
        {{5.000000000000001, 0.3}, dgeom(5, 0.3, 1)},
        {{1e-15, 0.3}, dgeom(0, 0.3, 1)},     // within 2^-49 of 0
        {{-1e-15, 0.3}, dgeom(0, 0.3, 1)},
        {{100, 0.01}, dgeom(100, 0.01, 1)},
        {{2147483645.0, 0.5}, dgeom(2147483645.0, 0.5, 1)},
        {{2e-15, 0.3}, LOG_ZERO_VALUE},
        {{-2e-15, 0.3}, LOG_ZERO_VALUE},
        {{5 + 1e-14, 0.3}, LOG_ZERO_VALUE},
        {{2.5, 0.3}, LOG_ZERO_VALUE},
        {{-1, 0.3}, LOG_ZERO_VALUE},
        {{-1e300, 0.3}, LOG_ZERO_VALUE},
        {{3, 0}, LOG_ZERO_VALUE},
        {{0.0, 1}, 0.0}, {{0.5, 1}, LOG_ZERO_VALUE}, {{1.0, 1}, LOG_ZERO_VALUE},
    });
    // 2147483648, that is 2^31, is refused as an argument at 2, while 2147483645 passes and the
    // two points just above it fail in the kernel.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("GEOMETRIC", {
        {{NUL, 0.5}, INVALID, 2}, {{MISS, 0.5}, MISSING, 2}, {{2147483648.0, 0.5}, INVALID, 2},
        {{1.0, NUL}, INVALID, 3}, {{1.0, MISS}, MISSING, 3}, {{1.0, 1.5}, INVALID, 3},
        {{1.0, -0.5}, INVALID, 3},
    }));
    // k + 2 beyond 2147483647 fails, counted in 64 bits so that it cannot wrap.
    EXPECT_FAILED(e2e::call("LOGPMF", {"GEOMETRIC", 2147483646.0, 0.5}));
    EXPECT_FAILED(e2e::call("LOGPMF", {"GEOMETRIC", 2147483647.0, 0.5}));
}

TEST(DensityClosedForm, NegativeBinomial) {
    expect_values("NEGBINOMIAL", {
        {{0.0, 0.4, 3}, dnbinom(0, 3, 0.4, 1)},
        {{7, 0.4, 3}, dnbinom(7, 3, 0.4, 1)},
        {{7, 0.4, 2.5}, dnbinom(7, 2.5, 0.4, 1)},
        {{1000, 0.9, 50.5}, dnbinom(1000, 50.5, 0.9, 1)},
        {{12, 0.05, 0.3}, dnbinom(12, 0.3, 0.05, 1)},
        {{7.000000000000001, 0.4, 3}, dnbinom(7, 3, 0.4, 1)},
        {{2147483640.0, 0.999, 6}, dnbinom(2147483640.0, 6, 0.999, 1)},
        {{-1e-16, 0.4, 3}, dnbinom(0, 3, 0.4, 1)},
        {{-1, 0.4, 3}, LOG_ZERO_VALUE},
        {{1.5, 0.4, 3}, LOG_ZERO_VALUE},
        {{3, 0, 3}, LOG_ZERO_VALUE},
        {{0.0, 1, 3}, 0.0}, {{2.0, 1, 3}, LOG_ZERO_VALUE}, {{0.5, 1, 3}, LOG_ZERO_VALUE},
    });
    // Argument 4 before argument 3.
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("NEGBINOMIAL", {
        {{NUL, 0.5, 3}, INVALID, 2}, {{3e9, 0.5, 3}, INVALID, 2},
        {{1.0, MISS, NUL}, INVALID, 4}, {{1.0, NUL, MISS}, MISSING, 4},
        {{1.0, NUL, 3}, INVALID, 3}, {{1.0, MISS, 3}, MISSING, 3}, {{1.0, 1.5, 3}, INVALID, 3},
        {{1.0, 1.5, 0}, INVALID, 3}, {{1.0, 0.5, 1e-11}, INVALID, 4}, {{1.0, 0.5, -1}, INVALID, 4},
    }));
    // 1 + k + n beyond 2147483647 fails, with any n.
    EXPECT_FAILED(e2e::call("LOGPMF", {"NEGBINOMIAL", 2147483646.0, 0.5, 0.5}));
    // Here k is small but 1 + 10 + 2147483640 = 2147483651 passes 2147483647.
    EXPECT_FAILED(e2e::call("LOGPMF", {"NEGBINOMIAL", 10.0, 0.5, 2147483640.0}));
    // A size of 1e300 passes the argument checks and fails only in the kernel's count.
    EXPECT_FAILED(e2e::call("LOGPMF", {"NEGBINOMIAL", 5.0, 0.5, 1e300}));
}

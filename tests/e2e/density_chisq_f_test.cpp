// LOGPDF, LOGPMF and PDF of CHISQUARE and F through the loaded densplug, central and
// noncentral: values against Rmath, the point raised to EPS16, the support, every argument
// check in its order and the kernels' failures.
#include <cmath>
#include <string>
#include <vector>

#define MATHLIB_STANDALONE
#include <Rmath.h>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

using e2e::LOG_ZERO_VALUE;
using e2e::EPS16_VALUE;
constexpr double TOLERANCE = 1e-12;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;

struct Case {
    std::vector<Arg> args;  // x first, then the parameters
    double expected;        // LOG_ZERO_VALUE compares exactly
    double tol = TOLERANCE;  // relative to max(1, |expected|)
};

void expect_values(const char* keyword, const std::vector<Case>& cases) {
    for (const Case& c : cases)
        e2e::expect_log_density(e2e::DensityEntries::LOG_AND_PDF, keyword, c.args, c.expected,
                                c.tol, 1.0);
}

}  // namespace

TEST(DensityChisquare, CentralAgreesWithRmath) {
    expect_values("CHISQUARE", {
        {{3.0, 2}, -1.5 - std::log(2.0)},  // df = 2: -x/2 - ln 2
        {{0.3, 1}, dchisq(0.3, 1, 1)},
        {{0.3, 1, NUL}, dchisq(0.3, 1, 1)},  // a null nc takes the default 0
        {{4.5, 5, 0.0}, dchisq(4.5, 5, 1)},
        {{1e-5, 0.4}, dchisq(1e-5, 0.4, 1)},
        {{95, 100}, dchisq(95, 100, 1)},
        {{3e4, 3e4}, dchisq(3e4, 3e4, 1)},
        {{200, 7}, dchisq(200, 7, 1)},
    });
}

TEST(DensityChisquare, NoncentralAgreesWithMpmath) {
    // 40-digit mpmath values of ln(e^(-(x+nc)/2) (x/nc)^(nu/2) I_nu(sqrt(nc x)) / 2); Rmath's
    // dnchisq is off by 3e-5 at (80, 5, 3), where the Bessel form is right.
    expect_values("CHISQUARE", {
        {{2.0, 3, 1.5}, -1.8645689220156552246},
        {{0.4, 1, 2}, -1.3049469474756674086},  // df < 2: the order-recurrence path
        {{5.0, 0.6, 4}, -2.4977652467666707387},
        {{30, 10, 25}, -3.3087797926028539455},
        {{1e-3, 4, 0.1}, -8.344537140128069211},
        {{600, 20, 550}, -5.0113255408713575822},
        {{12, 2, 1e-6}, -6.6931446805621953064},
        {{80, 5, 3}, -26.594478585600589829},
    });
}

TEST(DensityChisquare, TinyNoncentralityFarOut) {
    // x/nc leaves the double range; its logarithm taken as ln x - ln nc keeps the value, which
    // is the central one to far below the tolerance.
    expect_values("CHISQUARE", {
        {{1e10, 5, 1e-300}, dchisq(1e10, 5, 1)},
        {{3e2, 0.8, 1e-307}, dchisq(3e2, 0.8, 1)},
    });
}

TEST(DensityChisquare, Support) {
    expect_values("CHISQUARE", {
        {{-1e-300, 3}, LOG_ZERO_VALUE},
        {{-2.0, 3, 4}, LOG_ZERO_VALUE},
        {{0.0, 3}, dchisq(EPS16_VALUE, 3, 1)},      // the point is raised to EPS16
        {{0.0, 3, 2}, -20.287338818043223238},  // mpmath at EPS16
        {{-0.0, 2}, -0.5 * EPS16_VALUE - std::log(2.0)},
    });
}

TEST(DensityChisquare, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("CHISQUARE", {
        {{NUL, 3}, INVALID, 2},
        {{MISS, 3}, MISSING, 2},
        {{1.0, NUL}, INVALID, 3},
        {{1.0, MISS}, MISSING, 3},
        {{1.0, 3, MISS}, MISSING, 4},
        {{1.0, 0.0, MISS}, MISSING, 4},  // nc read before df's domain
        {{1.0, 1e-11}, INVALID, 3},
        {{1.0, -3, -1}, INVALID, 3},
        {{1.0, 3, -1}, INVALID, 4},
        {{-1.0, 3, -1}, INVALID, 4},  // the support after the checks
    }));
}

TEST(DensityF, CentralAgreesWithRmath) {
    expect_values("F", {
        {{1.0, 1, 1}, df(1.0, 1, 1, 1)},
        {{0.5, 2, 5}, df(0.5, 2, 5, 1)},
        {{2.5, 5, 2, NUL}, df(2.5, 5, 2, 1)},
        {{3.0, 10, 30, 0.0}, df(3.0, 10, 30, 1)},
        {{1e-4, 0.5, 3}, df(1e-4, 0.5, 3, 1)},
        {{0.9, 100, 1000}, df(0.9, 100, 1000, 1)},
        {{40, 3, 0.4}, df(40, 3, 0.4, 1)},
    });
}

TEST(DensityF, NoncentralAgreesWithRmath) {
    expect_values("F", {
        {{1.5, 3, 10, 2}, dnf(1.5, 3, 10, 2, 1)},
        {{0.2, 1, 5, 0.5}, dnf(0.2, 1, 5, 0.5, 1)},
        {{4.0, 8, 20, 30}, dnf(4.0, 8, 20, 30, 1)},
        {{60, 4, 12, 200}, dnf(60, 4, 12, 200, 1)},
        {{2.0, 2.5, 7, 10}, dnf(2.0, 2.5, 7, 10, 1)},
    });
}

TEST(DensityF, Support) {
    expect_values("F", {
        {{-1e-300, 3, 4}, LOG_ZERO_VALUE},
        {{-5.0, 3, 4, 2}, LOG_ZERO_VALUE},
        {{0.0, 4, 6}, df(EPS16_VALUE, 4, 6, 1)},  // the point is raised to EPS16
        {{0.0, 2, 6}, df(EPS16_VALUE, 2, 6, 1)},
    });
}

TEST(DensityF, ArgumentChecks) {
    e2e::expect_rejections("LOGPDF", e2e::with_keyword("F", {
        {{NUL, 3, 4}, INVALID, 2},
        {{MISS, 3, 4}, MISSING, 2},
        {{1.0, NUL, 4}, INVALID, 3},
        {{1.0, MISS, 4}, MISSING, 3},
        {{1.0, 3, NUL}, INVALID, 4},
        {{1.0, 3, MISS}, MISSING, 4},
        {{1.0, 3, 4, MISS}, MISSING, 5},
        {{1.0, 0.0, 4}, INVALID, 3},  // df > 0, not > 1e-11
        {{1.0, 3, -1}, INVALID, 4},
        {{1.0, 3, 4, -0.5}, INVALID, 5},
        {{-1.0, 3, 0.0}, INVALID, 4},  // the support after the checks
    }));
}

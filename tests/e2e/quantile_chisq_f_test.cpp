// SQUANTILE CHISQUARE and F through the loaded icdfplug, central and noncentral: values against
// Boost.Math (central) and Rmath (noncentral), the default noncentrality, every argument check
// in its order and a degree of freedom the F kernel refuses.
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_f.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/core/csv_cases.hpp"
#include "tests/e2e/support.hpp"

namespace {

using boost::math::complement;
using e2e::Arg;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;

using e2e::INVALID;
using e2e::MISS;
using e2e::MISSING;
using e2e::NUL;
// The solver settles the logit ln F - ln S of the answer on ln((1 - p)/p) to 1.05e-8 of
// max(1, |logit|); the margin covers Boost's own error in the tails.
constexpr double LOGIT_TOL = 2e-8;

// The quantile x of an upper-tail probability p: its logit against the target, by Boost's
// distribution functions at x.
template <class Dist>
void expect_quantile(const std::vector<Arg>& args, const Dist& d, double p) {
    const double x = e2e::expect_success("SQUANTILE", args);
    ASSERT_TRUE(std::isfinite(x) && x > 0) << e2e::describe_call("SQUANTILE", args);
    const double logit = std::log(bm::cdf(d, x)) - std::log(bm::cdf(complement(d, x)));
    const double target = std::log1p(-p) - std::log(p);
    EXPECT_NEAR(logit, target, LOGIT_TOL * std::fmax(1.0, std::fabs(target)))
        << e2e::describe_call("SQUANTILE", args);
}

// Upper-tail probabilities of the central tables; the quantiles stay within the solver's
// reach (beyond roughly 1e-12 and 1e20 it reports a failed computation).
const double PS[] = {1e-12, 1e-6, 0.01, 0.05, 0.5, 0.9, 0.99};
const double F_PS[] = {1e-4, 0.01, 0.05, 0.5, 0.9, 0.99};

}  // namespace

TEST(QuantileChisquare, CentralAgreesWithBoost) {
    for (double df : {0.5, 1.0, 2.0, 7.5, 40.0, 1000.0}) {
        const bm::chi_squared_distribution<double, Policy> d(df);
        for (double p : PS) expect_quantile({"CHISQUARE", p, df}, d, p);
    }
}

TEST(QuantileChisquare, NoncentralAgreesWithBoost) {
    const double cases[][2] = {{1, 0.5}, {3, 2}, {10, 25}, {0.7, 4}, {50, 120}, {5, 800}};
    for (const auto& c : cases) {
        const bm::non_central_chi_squared_distribution<double, Policy> d(c[0], c[1]);
        for (double p : {1e-6, 0.05, 0.5, 0.9, 0.999}) {
            expect_quantile({"CHISQUARE", p, c[0], c[1]}, d, p);
        }
    }
}

TEST(QuantileChisquare, AbsentNoncentralityIsCentral) {
    const double central = e2e::expect_success("SQUANTILE", {"CHISQUARE", 0.05, 4});
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"CHISQUARE", 0.05, 4, NUL}), central);
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"CHISQUARE", 0.05, 4, 0.0}), central);
}

TEST(QuantileChisquare, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"CHISQUARE", NUL, 3}, INVALID, 2},
        {{"CHISQUARE", MISS, 3}, MISSING, 2},
        {{"CHISQUARE", 0.0, 3}, INVALID, 2},
        {{"CHISQUARE", 0.999999999999, 3}, INVALID, 2},
        {{"CHISQUARE", 0.5, NUL}, INVALID, 3},
        {{"CHISQUARE", 0.5, MISS}, MISSING, 3},
        {{"CHISQUARE", 0.5, 3, MISS}, MISSING, 4},
        {{"CHISQUARE", 0.5, 0.0, MISS}, MISSING, 4},  // nc read before df's domain
        {{"CHISQUARE", 0.5, 1e-11}, INVALID, 3},
        {{"CHISQUARE", 0.5, 1e-11, -1}, INVALID, 3},  // df's domain before nc's
        {{"CHISQUARE", 0.5, 3, -1}, INVALID, 4},
    });
}

TEST(QuantileF, CentralAgreesWithBoost) {
    const double dfs[][2] = {{1, 1}, {2, 5}, {5, 2}, {0.5, 3}, {10, 30}, {100, 1000}, {3, 0.8}};
    for (const auto& c : dfs) {
        const bm::fisher_f_distribution<double, Policy> d(c[0], c[1]);
        for (double p : F_PS) expect_quantile({"F", p, c[0], c[1]}, d, p);
    }
}

TEST(QuantileF, NoncentralAgreesWithBoost) {
    const double cases[][3] = {{3, 10, 2}, {1, 5, 0.5}, {8, 20, 30}, {4, 12, 600}, {2.5, 7, 10}};
    for (const auto& c : cases) {
        const bm::non_central_f_distribution<double, Policy> d(c[0], c[1], c[2]);
        for (double p : {1e-4, 0.05, 0.5, 0.9, 0.999}) {
            expect_quantile({"F", p, c[0], c[1], c[2]}, d, p);
        }
    }
}

TEST(QuantileF, AbsentNoncentralityIsCentral) {
    const double central = e2e::expect_success("SQUANTILE", {"F", 0.05, 4, 9});
    EXPECT_EQ(e2e::expect_success("SQUANTILE", {"F", 0.05, 4, 9, NUL}), central);
}

TEST(QuantileF, ArgumentChecks) {
    e2e::expect_rejections("SQUANTILE", {
        {{"F", NUL, 3, 4}, INVALID, 2},
        {{"F", MISS, 3, 4}, MISSING, 2},
        {{"F", 1.0, 3, 4}, INVALID, 2},
        {{"F", -0.1, 3, 4}, INVALID, 2},
        {{"F", 0.5, NUL, 4}, INVALID, 3},
        {{"F", 0.5, MISS, 4}, MISSING, 3},
        {{"F", 0.5, 3, NUL}, INVALID, 4},
        {{"F", 0.5, 3, MISS}, MISSING, 4},
        {{"F", 0.5, 3, 4, MISS}, MISSING, 5},
        {{"F", 0.5, 0.0, 4}, INVALID, 3},  // df > 0, not > 1e-11
        {{"F", 0.5, 0.0, 0.0}, INVALID, 3},
        {{"F", 0.5, 3, -2}, INVALID, 4},
        {{"F", 0.5, 3, 4, -1e-300}, INVALID, 5},
    });
}

// Large degrees near the centre: the beta kernel's tails by its uniform expansion, against the
// beta quantile of 40-digit tails (tools/reference/beta_large_shape_tables.py), within the
// quantile solver's own tolerance of 1.05e-8.
TEST(QuantileF, LargeDegreesNearTheCentre) {
    auto outcome = e2e::call("SQUANTILE", {"F", 0.5, 1e6, 1e6});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_NEAR(outcome.result, 1.0000000000000488, 1e-12);
    csv_cases::run("numerics/core/testdata/fdist_quantiles_large_df.csv", {{"x", 1.1e-8, 0.0}},
                   [](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       auto o = e2e::call("SQUANTILE", {"F", row.number("p"), row.number("df1"),
                                                        row.number("df2")});
                       if (o.status != 0) return false;
                       (*out)["x"] = o.result;
                       return true;
                   });
}

TEST(QuantileF, DegreesTheKernelRefusesFailTheComputation) {
    // Positive, so the handler takes them; at or below 2^-10 the kernel does not.
    EXPECT_FAILED(e2e::call("SQUANTILE", {"F", 0.5, 1e-5, 4}));
    EXPECT_FAILED(e2e::call("SQUANTILE", {"F", 0.5, 4, 0.0009765625}));
}

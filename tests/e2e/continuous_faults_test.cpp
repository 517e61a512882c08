// Continuous families where a call once overflowed, cancelled or failed with the answer in
// reach: tables from mpmath (tools/reference/continuous_fault_tables.py) with a sweep around
// each case, through the loaded modules. A status-0 answer is finite and within the family's
// accuracy; a result that is not finite is a failed computation.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "numerics/core/csv_cases.hpp"
#include "tests/e2e/support.hpp"

namespace {

using e2e::Arg;

// The numeric arguments of a row; an empty field is an argument left out.
std::vector<Arg> row_args(const csv_cases::Row& row, const std::vector<std::string>& columns) {
    std::vector<Arg> args{row.text("keyword")};
    for (const std::string& c : columns) {
        if (row.text(c).empty()) break;
        args.push_back(row.number(c));
    }
    return args;
}

// Closed-form quantiles with a scale up to the largest double, CAUCHY down to the least
// subnormal p and near p = 1.
TEST(ContinuousFaults, ClosedFormQuantilesOverflowOrAgree) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("tests/e2e/testdata/closed_form_quantile_faults.csv"));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        const std::vector<Arg> args = row_args(row, {"p", "a", "b"});
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", args));
        auto out = e2e::call("SQUANTILE", args);
        if (row.text("kind") == "fail") {
            EXPECT_FAILED(out);
            continue;
        }
        const double want = row.number("x");
        // CAUCHY near p = 1/2: pi·p and tan carry rounding of the order of the scale·1e-16.
        const double floor = row.text("keyword") == "CAUCHY" ? 4e-16 * row.number("b") : 0.0;
        EXPECT_EQ(out.status, 0);
        EXPECT_LE(std::fabs(out.result - want), 1e-13 * std::fabs(want) + floor) << out.result;
    }
}

// Log densities at points between 0 and EPS16 (taken where they lie), and the inverse
// Gaussian at huge shapes near its mean and at tiny points.
TEST(ContinuousFaults, LogDensitiesAtTinyPointsAndHugeShapes) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("tests/e2e/testdata/log_density_faults.csv"));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        const std::vector<Arg> args = row_args(row, {"x", "a", "b", "c"});
        SCOPED_TRACE(e2e::describe_call("LOGPDF", args));
        auto out = e2e::call("LOGPDF", args);
        const double want = row.number("log_density");
        EXPECT_EQ(out.status, 0);
        EXPECT_LE(std::fabs(out.result - want), 1e-13 * std::fabs(want) + 1e-13) << out.result;
    }
}

// At 0 itself the floor stays: a finite value, the density at EPS16.
TEST(ContinuousFaults, PointZeroKeepsTheFloor) {
    const double eps16 = 1.110223024625157e-16;
    for (const auto& [keyword, args] : std::vector<std::pair<std::string, std::vector<Arg>>>{
             {"GAMMA", {0.5}}, {"CHISQUARE", {1.0}}, {"F", {1.0, 3.0}}, {"BETA", {0.5, 2.0}},
             {"WEIBULL", {0.5}}, {"LOGNORMAL", {0.0, 1.0}}, {"IGAUSSIAN", {1.0}}}) {
        std::vector<Arg> at_zero{keyword, 0.0}, at_floor{keyword, eps16};
        at_zero.insert(at_zero.end(), args.begin(), args.end());
        at_floor.insert(at_floor.end(), args.begin(), args.end());
        SCOPED_TRACE(e2e::describe_call("LOGPDF", at_zero));
        const double zero = e2e::expect_success("LOGPDF", at_zero);
        EXPECT_EQ(zero, e2e::expect_success("LOGPDF", at_floor));
    }
}

// The quantiles, each beside its sweep in the kernels' tables: values from R, statmod
// and mpmath; the solver quantiles to about 1e-9 relative.
TEST(ContinuousFaults, QuantilesThatOnceFailed) {
    struct Case {
        std::vector<Arg> args;
        double want;
        double tol;
    };
    const std::vector<Case> cases = {
        {{"CHISQUARE", 0.999999, 1.0}, 1.5707963268860577e-12, 1e-9},
        {{"CHISQUARE", 0.99, 0.05}, 1.1459648104518843e-80, 1e-8},
        {{"GAMMA", 0.9609375, 0.01}, 8.4893909634464409e-142, 1e-8},
        // The solver settles the logit (27.6 here) to 1.05e-8 of it: about 5e-8 in x.
        {{"GAMMA", 1e-12, 5e-10}, 4.5302864434297341, 1e-7},
        {{"CHISQUARE", 1e-12, 5e-9}, 11.816897347965341, 1e-7},
        {{"IGAUSSIAN", 0.01, 1e-8}, 6.3658517800575e-05, 1e-7},
        // Just above the shape's floor the law is Levy's: lambda/z(1/4)^2.
        {{"IGAUSSIAN", 0.5, 1.01e-22}, 1.01e-22 / (0.67448975019608171 * 0.67448975019608171), 1e-7},
        {{"NORMALMIX", 0.3, 2.0, 1.0, 1.0, 1e6, 1000000.0001, 1e-5, 1e-5}, 1000000.0000974665,
         1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::describe_call("SQUANTILE", c.args));
        const double got = e2e::expect_success("SQUANTILE", c.args);
        EXPECT_LE(std::fabs(got - c.want), c.tol * std::fabs(c.want)) << got;
    }
}

}  // namespace

namespace {

// Edge sweep of the central keywords: CAUCHY quantiles about the median, PARETO log densities
// just above the scale at large shapes, WEIBULL and BETA where the scaled point leaves the
// normal doubles, and PDF where the log density lies below them (0, while LOGPDF refuses the
// log), and GAMMA, CHISQUARE and BETA quantiles below the normal doubles, from the lower
// tail's leading term. Tables from tools/reference/edge_sweep_tables.py.
TEST(ContinuousFaults, EdgeSweepOfTheCentralKeywords) {
    const auto rows = csv_cases::load(
        csv_cases::testdata_path("tests/e2e/testdata/edge_sweep_faults.csv"));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        const std::string function = row.text("function");
        const std::vector<Arg> args = row_args(row, {"a1", "a2", "a3", "a4", "a5"});
        SCOPED_TRACE(e2e::describe_call(function.c_str(), args));
        auto out = e2e::call(function.c_str(), args);
        const std::string kind = row.text("kind");
        if (kind == "fail") {
            EXPECT_EQ(out.status, STATUS_INVALID_ARG);
            EXPECT_FALSE(std::isfinite(out.result));
            EXPECT_TRUE(out.flagged.empty());
            continue;
        }
        EXPECT_EQ(out.status, 0);
        if (kind == "zero") {
            EXPECT_EQ(out.result, 0.0);
            continue;
        }
        const double want = row.number("want");
        // A density's relative error is its log's absolute one: the rounding of a log of
        // that size, and some 1e-13 besides. A row's own tolerance is its conditioning.
        const double tol = !row.text("rel_tol").empty()
                               ? row.number("rel_tol") * std::fabs(want)
                           : function == "PDF"
                               ? (1e-13 + 2e-15 * std::fabs(std::log(want))) * want
                               : 1e-14 * std::fabs(want) + 1e-300;
        EXPECT_LE(std::fabs(out.result - want), tol) << out.result;
    }
}

}  // namespace

namespace {

// Edge sweep of LAPLACE, LOGISTIC, UNIFORM, WALD, NORMALMIX and T: quantiles about p = 1/2
// and where scale times the log overflows but the sum with the location does not, log
// densities whose width or whose every component's log lies beyond the doubles, noncentral t
// log densities about 0, at 0 for df 20 to 2000 and below df 1/2 at |delta| beyond 2, WALD
// quantiles just above the least shape at tail probabilities about 1e-17, central T quantiles
// about the median. Each row carries its own tolerance (the result's conditioning); a fail
// row of PDF is the density 0.
// Table from tools/reference/continuous_edge_tables.py.
// Each row a call with its expected value and tolerance, or a refusal (kind "fail").
void check_call_table(const char* relative_path) {
    const auto rows = csv_cases::load(csv_cases::testdata_path(relative_path));
    ASSERT_FALSE(rows.empty());
    for (const csv_cases::Row& row : rows) {
        const std::string function = row.text("function");
        std::vector<Arg> args{row.text("keyword")};
        const std::string list = row.text("args");
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find(' ', at);
            if (end == std::string::npos) end = list.size();
            // strtod: the subnormal arguments are out of stod's range.
            args.push_back(std::strtod(list.substr(at, end - at).c_str(), nullptr));
            at = end + 1;
        }
        SCOPED_TRACE(e2e::describe_call(function.c_str(), args));
        auto out = e2e::call(function.c_str(), args);
        if (row.text("kind") == "fail") {
            EXPECT_EQ(out.status, STATUS_INVALID_ARG);
            EXPECT_FALSE(std::isfinite(out.result));
            EXPECT_TRUE(out.flagged.empty());
            continue;
        }
        EXPECT_EQ(out.status, 0);
        EXPECT_LE(std::fabs(out.result - row.number("want")), row.number("tol")) << out.result;
    }
}

TEST(ContinuousFaults, ContinuousEdgeSweep) {
    check_call_table("tests/e2e/testdata/continuous_edge_faults.csv");
}

// NORMAL, GAUSSIAN and LOGNORMAL quantiles about p = 1/2, where the rational form's
// r - sqrt(2 ln 2) cancels: SQUANTILE('NORMAL', 0.5000000001) was -2.5066280495909165e-10
// (mpmath -2.5066284820303539e-10), SQUANTILE('NORMAL', 0.49999999999999994) 0 (1.39e-16), and
// 1e2 to 1e3 ulps off from 1/2 - 2^-8 to 1/2 - 2^-11; within 2 ulps now within 2^-7 of 1/2,
// the rational form's bits beyond. Table from tools/reference/normal_center_quantiles.py.
TEST(ContinuousFaults, NormalQuantilesAboutTheMedian) {
    check_call_table("tests/e2e/testdata/normal_center_quantiles.csv");
}

}  // namespace

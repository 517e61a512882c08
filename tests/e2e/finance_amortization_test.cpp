// AMORDEGRC and AMORLINC through the loaded module: values per keyword, asset, day-count basis
// and period against a spreadsheet engine (Gnumeric, computed once and kept in the table) or,
// where this system deliberately differs, against its own rules worked independently (marked
// R in the table, with the reason); published and worked examples; every argument and date
// error; periods past the asset's life; lives, periods and costs beyond 32 bits.
#include <cmath>
#include <limits>

#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::value_of;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
const int INV = STATUS_INVALID_ARG;  // the host sees STATUS_MISSING_ARG folded into this

struct AmortizationRow {
    const char* keyword;
    double cost, purchase, first_end, salvage, period, rate, basis;
    double expected;
    char source;  // G: Gnumeric agrees; R: worked from the rules
};
const AmortizationRow AMORTIZATION_ROWS[] = {
#include "tests/e2e/finance_amortization_reference.inc"
};

// A successful call's value; the test fails when the call does not succeed cleanly.
// The asset of the worked examples: cost 1000 bought on host day 0 (1 January 1960), first
// period ending on day 365 (31 December 1960), no salvage, ACT/365, so the first period is
// exactly one year.
std::vector<Arg> asset(const char* keyword, double period, double rate, double purchase = 0,
                       double first_end = 365) {
    return {keyword, 1000, purchase, first_end, 0, period, rate, 3};
}

}  // namespace

TEST(FinanceAmortization, KeywordsAgreeWithTheTablePerBasisAndPeriod) {
    int rows = 0;
    for (const AmortizationRow& r : AMORTIZATION_ROWS) {
        SCOPED_TRACE(std::string(r.keyword) + "(" + std::to_string(r.cost) + ", " +
                     std::to_string(r.purchase) + ", " + std::to_string(r.first_end) + ", " +
                     std::to_string(r.salvage) + ", " + std::to_string(r.period) + ", " +
                     std::to_string(r.rate) + ", " + std::to_string(r.basis) + ") [" + r.source +
                     "]");
        double got = value_of({r.keyword, r.cost, r.purchase, r.first_end, r.salvage, r.period,
                               r.rate, r.basis});
        EXPECT_DOUBLE_EQ(got, r.expected);
        ++rows;
    }
    EXPECT_GT(rows, 3000);
}

TEST(FinanceAmortization, WorkedExamples) {
    // Life 4, coefficient 1.5, factor 0.375: 375 for the first year, then 234 and 147; the
    // last two years take half of the remaining 244 and then the rest; year 5 is past the life.
    const double degressive[6] = {375, 234, 147, 122, 122, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(value_of(asset("AMORDEGRC", k, 0.25)), degressive[k]) << k;
    const double linear[6] = {250, 250, 250, 250, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(value_of(asset("AMORLINC", k, 0.25)), linear[k]) << k;
    // Life 3.33 counts as 4 periods, the last one taking what is left.
    const double linear_short[6] = {300, 300, 300, 100, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_DOUBLE_EQ(value_of(asset("AMORLINC", k, 0.3)), linear_short[k]) << k;
    // Any rate above 1/3 is a life under 3 years: no degressive depreciation at all.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(value_of(asset("AMORDEGRC", k, 0.34)), 0) << k;

    // The spreadsheets' published example: 2400 bought 19 August 2008 (host 17763), first
    // period to 31 December 2008 (17897), salvage 300, rate 0.15, ACTUAL.
    EXPECT_EQ(value_of({"AMORDEGRC", 2400, 17763, 17897, 300, 1, 0.15, 1}), 776);
    EXPECT_EQ(value_of({"AMORLINC", 2400, 17763, 17897, 300, 1, 0.15, 1}), 360);

    // ACTUAL divides the first period's days by the length of the purchase year: 1 March
    // 2024 (23436) to 31 December 2024 (23741) is 305/366 of a year, though the span holds no
    // 29 February; 1 March 2023 to 31 December 2023 is 305/365.
    EXPECT_DOUBLE_EQ(value_of({"AMORLINC", 1000, 23436, 23741, 0, 0, 0.25, 1}), 305.0 / 366 * 250);
    EXPECT_DOUBLE_EQ(value_of({"AMORLINC", 1000, 23070, 23375, 0, 0, 0.25, 1}), 305.0 / 365 * 250);

    // 30/360 adds a day to AMORDEGRC's first period ending on the 31st, never to AMORLINC's:
    // 15 March 2023 (23084) to 31 December 2023 (23375) counts 285 + 1 and 285 days.
    EXPECT_EQ(value_of({"AMORDEGRC", 3600, 23084, 23375, 0, 0, 0.1, 0}), 715);
    EXPECT_DOUBLE_EQ(value_of({"AMORLINC", 3600, 23084, 23375, 0, 0, 0.1, 0}), 285);
}

TEST(FinanceAmortization, FirstPeriodOfNoLength) {
    // AMORLINC goes on and counts every period one later; AMORDEGRC gives 0 at once, reading
    // nothing after the dates.
    const double linear[6] = {250, 250, 250, 250, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(value_of(asset("AMORLINC", k, 0.25, 365, 365)), linear[k]) << k;
    EXPECT_EQ(value_of(asset("AMORDEGRC", 2, 0.25, 365, 365)), 0);
    auto early = e2e::call("FINANCE", {"AMORDEGRC", 1000, 365, 365, Arg::missing(),
                                       Arg::null_value(), -1, 2});
    EXPECT_EQ(early.status, 0);
    EXPECT_EQ(early.result, 0.0);
    EXPECT_TRUE(early.flagged.empty());
    // AMORLINC reads on: a missing salvage is still flagged.
    EXPECT_REJECTED(e2e::call("FINANCE", {"AMORLINC", 1000, 365, 365, Arg::missing(), 1, 0.25}),
                    INV, 5);
}

TEST(FinanceAmortization, ArgumentErrors) {
    const std::vector<e2e::InvalidCase> cases = {
        // Cost: a positive amount.
        {{"AMORDEGRC", Arg::null_value(), 0, 365, 0, 1, 0.25}, 2},
        {{"AMORLINC", Arg::missing(), 0, 365, 0, 1, 0.25}, 2},
        {{"AMORDEGRC", 0, 0, 365, 0, 1, 0.25}, 2},
        {{"AMORLINC", -1000, 0, 365, 0, 1, 0.25}, 2},
        {{"AMORDEGRC", INF, 0, 365, 0, 1, 0.25}, 2},
        // Dates: not whole, missing, beyond the 32-bit range.
        {{"AMORDEGRC", 1000, 0.5, 365, 0, 1, 0.25}, 3},
        {{"AMORLINC", 1000, NaN, 365, 0, 1, 0.25}, 3},
        {{"AMORLINC", 1000, 0, 2147483648.0, 0, 1, 0.25}, 4},
        {{"AMORDEGRC", 1000, 0, Arg::null_value(), 0, 1, 0.25}, 4},
        // Salvage: at least 0; AMORLINC: not above the cost.
        {{"AMORDEGRC", 1000, 0, 365, -1, 1, 0.25}, 5},
        {{"AMORLINC", 1000, 0, 365, -0.5, 1, 0.25}, 5},
        {{"AMORLINC", 1000, 0, 365, 1000.5, 1, 0.25}, 5},
        {{"AMORDEGRC", 1000, 0, 365, Arg::null_value(), 1, 0.25}, 5},
        {{"AMORLINC", 1000, 0, 365, Arg::missing(), 1, 0.25}, 5},
        // Period: a whole number, at least 0.
        {{"AMORDEGRC", 1000, 0, 365, 0, -1, 0.25}, 6},
        {{"AMORLINC", 1000, 0, 365, 0, 2.5, 0.25}, 6},
        {{"AMORLINC", 1000, 0, 365, 0, 2.9999999999999, 0.25}, 6},
        {{"AMORDEGRC", 1000, 0, 365, 0, 2147483648.0, 0.25}, 6},
        {{"AMORDEGRC", 1000, 0, 365, 0, Arg::missing(), 0.25}, 6},
        // Rate: positive; AMORDEGRC: below 0.5.
        {{"AMORDEGRC", 1000, 0, 365, 0, 1, 0}, 7},
        {{"AMORLINC", 1000, 0, 365, 0, 1, -0.25}, 7},
        {{"AMORDEGRC", 1000, 0, 365, 0, 1, 0.5}, 7},
        {{"AMORLINC", 1000, 0, 365, 0, 1, Arg::null_value()}, 7},
        {{"AMORDEGRC", 1000, 0, 365, 0, 1, -INF}, 7},
        // Basis: ACT/360 is refused in either form, as are codes and names outside the five.
        {{"AMORDEGRC", 1000, 0, 365, 0, 1, 0.25, 2}, 8},
        {{"AMORLINC", 1000, 0, 365, 0, 1, 0.25, "act/360"}, 8},
        {{"AMORLINC", 1000, 0, 365, 0, 1, 0.25, 2.7}, 8},
        {{"AMORDEGRC", 1000, 0, 365, 0, 1, 0.25, 5}, 8},
        {{"AMORLINC", 1000, 0, 365, 0, 1, 0.25, "365"}, 8},
        // The first failing argument is the one flagged.
        {{"AMORLINC", 0, 0.5, 365, -1, 1, 0.25, 2}, 2},
        {{"AMORDEGRC", 1000, 0, 365, -1, -1, 0.6, 2}, 5},
    };
    e2e::expect_invalid("FINANCE", cases);
    // What the bounds of one keyword refuse the other accepts.
    EXPECT_EQ(value_of({"AMORLINC", 1000, 0, 365, 0, 1, 0.5, 3}), 500);
    // A salvage above the cost is rejected, as AMORLINC does: it would depreciate -500.
    EXPECT_REJECTED(e2e::call("FINANCE", {"AMORDEGRC", 1000, 0, 365, 1500, 0, 0.25, 3}), INV, 5);
    // A period within 1e-12 of its magnitude above a whole number is that number.
    EXPECT_EQ(value_of(asset("AMORDEGRC", 3.0000000000001, 0.25)), 122);
    // Too few or too many arguments are the dispatcher's: nothing flagged, result untouched.
    auto few = e2e::call("FINANCE", {"AMORLINC", 1000, 0, 365, 0, 1});
    EXPECT_EQ(few.status, INV);
    EXPECT_TRUE(few.flagged.empty());
    auto many = e2e::call("FINANCE", {"AMORDEGRC", 1000, 0, 365, 0, 1, 0.25, 3, 3});
    EXPECT_EQ(many.status, INV);
    EXPECT_TRUE(many.flagged.empty());
}

TEST(FinanceAmortization, DateOrderAndBasisForms) {
    // A first period end one day before the purchase is refused by both keywords.
    for (const char* kw : {"AMORDEGRC", "AMORLINC"}) {
        SCOPED_TRACE(kw);
        EXPECT_REJECTED(e2e::call("FINANCE", asset(kw, 1, 0.25, 366, 365)), INV, 4);
        // Dates far before 1960 are accepted: the asset of the examples 400 years earlier.
        double cycle = 146097;
        EXPECT_EQ(value_of(asset(kw, 1, 0.25, -cycle, 365 - cycle)), value_of(asset(kw, 1, 0.25)));
    }
    // 2024 (purchase 1 March 2024, 23436, to 31 December 2024, 23741) under each form of the
    // basis: absent is 30/360 (299 days), missing is ACTUAL (305/366), names in any case.
    auto first = [](std::vector<Arg> tail) {
        std::vector<Arg> args{"AMORLINC", 1000, 23436, 23741, 0, 0, 0.25};
        args.insert(args.end(), tail.begin(), tail.end());
        return value_of(args);
    };
    EXPECT_DOUBLE_EQ(first({}), 299.0 / 360 * 250);
    EXPECT_DOUBLE_EQ(first({Arg::missing()}), 305.0 / 366 * 250);
    EXPECT_DOUBLE_EQ(first({"Actual"}), 305.0 / 366 * 250);
    EXPECT_DOUBLE_EQ(first({"act / 365"}), 305.0 / 365 * 250);
    EXPECT_DOUBLE_EQ(first({"eu30/360"}), 299.0 / 360 * 250);
    EXPECT_DOUBLE_EQ(first({1.9}), 305.0 / 366 * 250);  // truncated to 1
}

// Periods, lives and costs beyond what 32-bit integers hold: AMORDEGRC's rounded amounts of a
// cost of ten thousand million, a life of 10^300 years or an infinite one (the smallest rate),
// AMORLINC's shifted period at the largest period number.
TEST(FinanceAmortization, PeriodsPastTheLifeAndLargeNumbers) {
    for (const char* kw : {"AMORDEGRC", "AMORLINC"}) {
        SCOPED_TRACE(kw);
        for (double period : {5.0, 6.0, 1000.0, 2147483647.0})
            EXPECT_EQ(value_of(asset(kw, period, 0.25)), 0) << period;
    }
    // The amounts of the worked example, ten million times larger: above 2^31, and still
    // rounded to whole numbers.
    const double big[6] = {3750000000, 2343750000, 1464843750, 1220703125, 1220703125, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(value_of({"AMORDEGRC", 1e10, 0, 365, 0, k, 0.25, 3}), big[k]) << k;
    const double huge[6] = {3.75e19, 2.34375e19, 1.46484375e19, 1.220703125e19, 1.220703125e19, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(value_of({"AMORDEGRC", 1e20, 0, 365, 0, k, 0.25, 3}), huge[k]) << k;

    // Life 10000 years at factor 2.5e-4: each year's 0.25 rounds to nothing until the last two,
    // which take half of the cost and then the rest.
    EXPECT_EQ(value_of(asset("AMORDEGRC", 9998, 1e-4)), 0);
    EXPECT_EQ(value_of(asset("AMORDEGRC", 9999, 1e-4)), 500);
    EXPECT_EQ(value_of(asset("AMORDEGRC", 10000, 1e-4)), 500);
    EXPECT_EQ(value_of(asset("AMORDEGRC", 10001, 1e-4)), 0);
    // A life far beyond 32 bits, and an infinite one.
    EXPECT_EQ(value_of(asset("AMORDEGRC", 2000000000, 1e-9)), 0);
    EXPECT_EQ(value_of({"AMORDEGRC", 1e308, 0, 365, 0, 0, 1e-300, 3}), 250000000);
    EXPECT_EQ(value_of({"AMORDEGRC", 1e308, 0, 365, 0, 1, 1e-300, 3}), 250000000);
    EXPECT_EQ(value_of(asset("AMORDEGRC", 7, 5e-324)), 0);
    EXPECT_EQ(value_of(asset("AMORLINC", 2147483647, 5e-324)), 1000 * 5e-324);
    // Two thousand million years of a cost just above 2^53, in runs of equal amounts; amounts
    // beyond 32 bits over two thousand million years are refused, not walked.
    EXPECT_EQ(value_of({"AMORDEGRC", 9007199254740994.0, 0, 365, 0, 2147483646, 1e-10, 3}),
              1316345);
    EXPECT_FAILED(e2e::call("FINANCE", {"AMORDEGRC", 1e20, 0, 365, 0, 2000000000, 1e-10, 3}));

    // AMORLINC with a first period of no length moves the largest period one further; at a
    // rate of 1e-12 the yearly amount 1e-9 is still owed then.
    EXPECT_DOUBLE_EQ(value_of(asset("AMORLINC", 2147483647, 1e-12, 365, 365)), 1000 * 1e-12);

    // A yearly amount beyond the largest double: the first period is a failed computation,
    // not a success with an infinite value; later periods owe nothing, the cost long written off.
    EXPECT_FAILED(e2e::call("FINANCE", {"AMORLINC", 1e300, 0, 365, 0, 0, 1e10, 3}));
    EXPECT_EQ(value_of({"AMORLINC", 1e300, 0, 365, 0, 2, 1e10, 3}), 0);
}

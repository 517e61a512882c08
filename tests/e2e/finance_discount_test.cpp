// DISC, INTRATE, RECEIVED, PRICEDISC, YIELDDISC, PRICEMAT and YIELDMAT through the loaded
// module: values per basis against a spreadsheet engine (Gnumeric, computed once and kept in
// the table) or, where this system deliberately differs (its 30/360 span rule with the added
// day, ACTUAL's averaged year, RECEIVED's leap years, an issue after settlement), against its
// own rules worked independently (marked R); year fractions of 0, the failed computations,
// and every argument check and date-order rule of the seven keywords.
#include <cmath>
#include <limits>
#include <string>

#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::value_of;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct DiscountRow {
    const char* keyword;
    std::vector<double> args;
    double expected;
    char source;  // G: Gnumeric agrees; R: worked from the rules
};
const DiscountRow DISCOUNT_ROWS[] = {
#include "tests/e2e/finance_discount_reference.inc"
};

// Host day numbers of the dates below.
constexpr double JAN_15_2024 = 23390, MAR_31_2024 = 23466, JAN_1_2024 = 23376, JUL_1_2024 = 23558;
constexpr double JAN_31_2023 = 23041, FEB_1_2023 = 23042, DEC_31_2022 = 23010;
constexpr double MAR_15_2024 = 23450, MAR_15_2025 = 23815, JAN_15_2025 = 23756, FEB_21_2024 = 23427;
constexpr double JUL_1_2023 = 23192;

}  // namespace

TEST(FinanceDiscount, KeywordsAgreeWithTheTablePerBasis) {
    for (const DiscountRow& row : DISCOUNT_ROWS) {
        std::vector<Arg> args{Arg(row.keyword)};
        for (double a : row.args) args.emplace_back(a);
        SCOPED_TRACE(e2e::describe_call("FINANCE", args) + " [" + row.source + "]");
        // YIELDMAT's yield is a quotient near 1 less 1, over a span as short as one day.
        double tolerance = (std::string(row.keyword) == "YIELDMAT" ? 1e-13 : 1e-14) * std::fabs(row.expected);
        EXPECT_NEAR(value_of(args), row.expected, tolerance);
    }
}

TEST(FinanceDiscount, WorkedExamplesOfTheRules) {
    // DISC and INTRATE divide by the redemption or by the price; under 30/360 only DISC
    // leaves out the day added for a maturity on the 31st: 75 against 76 days.
    EXPECT_NEAR(value_of({"DISC", JAN_15_2024, MAR_31_2024, 98, 100}), 0.02 / (75.0 / 360), 1e-15);
    EXPECT_NEAR(value_of({"INTRATE", JAN_15_2024, MAR_31_2024, 98, 100}), 2.0 / 98 / (76.0 / 360), 1e-15);
    EXPECT_NEAR(value_of({"YIELDDISC", JAN_15_2024, MAR_31_2024, 98, 100}), 2.0 / 98 / (76.0 / 360), 1e-15);

    // ACT/360 over 182 days: DISC, PRICEDISC and the YIELDDISC of that price.
    EXPECT_NEAR(value_of({"DISC", JAN_1_2024, JUL_1_2024, 98, 100, 2}), 0.02 * 360 / 182, 1e-15);
    double price = (1 - 0.05 * 182 / 360) * 100;
    EXPECT_NEAR(value_of({"PRICEDISC", JAN_1_2024, JUL_1_2024, 0.05, 100, 2}), price, 1e-13);
    EXPECT_NEAR(value_of({"YIELDDISC", JAN_1_2024, JUL_1_2024, price, 100, 2}),
                (100 - price) / price * 360 / 182, 1e-15);

    // A discount beyond the whole span gives a negative price.
    EXPECT_NEAR(value_of({"PRICEDISC", JAN_1_2024, JUL_1_2024, 3, 100, 2}), (1 - 3 * 182.0 / 360) * 100, 1e-12);

    // RECEIVED under ACTUAL counts 2024 as 366 days although the span starts after February;
    // PRICEDISC for the same dates counts it 365.
    EXPECT_NEAR(value_of({"RECEIVED", MAR_15_2024, MAR_15_2025, 1000, 0.05, 1}),
                1000 / (1 - 0.05 * 365 / 365.5), 1e-11);
    EXPECT_NEAR(value_of({"PRICEDISC", MAR_15_2024, MAR_15_2025, 0.05, 100, 1}), 95, 1e-13);
    // A discount above 1 over the span gives a negative amount.
    EXPECT_NEAR(value_of({"RECEIVED", JAN_1_2024, JUL_1_2024, 1000, 4, 2}), 1000 / (1 - 4 * 182.0 / 360), 1e-11);

    // PRICEMAT and YIELDMAT are inverse under every basis, with the issue before or after
    // settlement.
    for (int basis = 0; basis <= 4; ++basis)
        for (double issue : {JUL_1_2023, FEB_21_2024}) {
            SCOPED_TRACE("basis " + std::to_string(basis) + " issue " + std::to_string(issue));
            double p = value_of({"PRICEMAT", JAN_15_2024, JAN_15_2025, issue, 0.061, 0.047, basis});
            EXPECT_NEAR(value_of({"YIELDMAT", JAN_15_2024, JAN_15_2025, issue, 0.061, p, basis}), 0.047, 1e-14);
        }
}

// Under 30/360 the 31st to the 1st of the next month is no time at all: the keywords that
// divide by the year fraction fail, the others see no discounting.
TEST(FinanceDiscount, YearFractionOfZero) {
    const double s = JAN_31_2023, m = FEB_1_2023;
    EXPECT_FAILED(e2e::call("FINANCE", {"DISC", s, m, 98, 100}));
    EXPECT_FAILED(e2e::call("FINANCE", {"INTRATE", s, m, 98, 100}));
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELDDISC", s, m, 98, 100}));
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELDMAT", s, m, DEC_31_2022, 0.06, 99}));
    EXPECT_EQ(value_of({"PRICEDISC", s, m, 0.05, 103}), 103);
    EXPECT_EQ(value_of({"RECEIVED", s, m, 1000, 0.05}), 1000);
    // PRICEMAT: 30 days from issue to maturity (the issue on the 31st moves to 1 January),
    // 31 from issue to settlement (30 and the added day).
    EXPECT_NEAR(value_of({"PRICEMAT", s, m, DEC_31_2022, 0.06, 0.05}),
                30.0 / 360 * 0.06 * 100 + 100 - 31.0 / 360 * 0.06 * 100, 1e-13);
    // The EU rule from the 30th to the 31st counts no day either.
    EXPECT_FAILED(e2e::call("FINANCE", {"DISC", 23160, 23161, 98, 100, 4}));
}

TEST(FinanceDiscount, FailedComputations) {
    // RECEIVED: 1 - discount·years is 0, or so small that the amount leaves the doubles.
    EXPECT_FAILED(e2e::call("FINANCE", {"RECEIVED", JAN_1_2024, JAN_1_2024 + 360, 1000, 1, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"RECEIVED", JAN_1_2024, JAN_1_2024 + 360, 1e308, 0.75, 2}));
    EXPECT_NEAR(value_of({"RECEIVED", JAN_1_2024, JAN_1_2024 + 360, 1e307, 0.75, 2}), 4e307, 1e293);
    // PRICEMAT: 1 + yield·years is 0 (a yield of -1 over one 30/360 year).
    EXPECT_FAILED(e2e::call("FINANCE", {"PRICEMAT", JAN_15_2024, JAN_15_2025, JUL_1_2023, 0.06, -1}));
    // YIELDMAT: the interest accrued from an issue 36 days after settlement cancels the price.
    double price = -(-36.0 / 360 * 0.1 * 100);
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELDMAT", JAN_15_2024, JAN_15_2025, FEB_21_2024, 0.1, price}));
}

TEST(FinanceDiscount, BasisArgumentForms) {
    for (const char* kw : {"DISC", "INTRATE", "RECEIVED", "PRICEDISC", "YIELDDISC"}) {
        SCOPED_TRACE(kw);
        double second = std::string(kw) == "RECEIVED" ? 0.05 : 100;
        double first = std::string(kw) == "PRICEDISC" ? 0.05 : 98;
        std::vector<Arg> args{kw, JAN_15_2024, MAR_31_2024, first, second};
        auto with = [&](Arg basis) { auto a = args; a.push_back(basis); return value_of(a); };
        EXPECT_EQ(value_of(args), with(0));              // absent: 30/360
        EXPECT_EQ(with(Arg::missing()), with(1));        // missing: ACTUAL
        EXPECT_EQ(with("Act/360"), with(2));
    }
    for (const char* kw : {"PRICEMAT", "YIELDMAT"}) {
        SCOPED_TRACE(kw);
        std::vector<Arg> args{kw, JAN_15_2024, MAR_31_2024, JUL_1_2023, 0.06, std::string(kw) == "PRICEMAT" ? 0.05 : 99};
        auto with = [&](Arg basis) { auto a = args; a.push_back(basis); return value_of(a); };
        EXPECT_EQ(value_of(args), with(0));
        EXPECT_EQ(with(NaN), with(1));
        EXPECT_EQ(with("a c t / 3 6 5"), with(3));
    }
}

TEST(FinanceDiscount, ArgumentErrors) {
    const double s = JAN_15_2024, m = MAR_31_2024, i = JUL_1_2023;
    const std::vector<e2e::InvalidCase> cases = {
        // Dates.
        {{"DISC", Arg::missing(), m, 98, 100}, 2},
        {{"INTRATE", s, m + 0.5, 98, 100}, 3},
        {{"PRICEMAT", s, m, Arg::null_value(), 0.06, 0.05}, 4},
        {{"YIELDMAT", s, m, -3e9, 0.06, 99}, 4},
        // Positive amounts at 4 and 5.
        {{"DISC", s, m, 0, 100}, 4},
        {{"DISC", s, m, 98, Arg::missing()}, 5},
        {{"INTRATE", s, m, -1, 100}, 4},
        {{"INTRATE", s, m, 98, 0}, 5},
        {{"RECEIVED", s, m, Arg::null_value(), 0.05}, 4},
        {{"RECEIVED", s, m, 1000, 0}, 5},
        {{"PRICEDISC", s, m, -0.05, 100}, 4},
        {{"PRICEDISC", s, m, 0.05, INF}, 5},
        {{"YIELDDISC", s, m, 0, 100}, 4},
        {{"YIELDDISC", s, m, 98, -100}, 5},
        // The at-maturity rate, PRICEMAT's yield (any value, but there), YIELDMAT's price.
        {{"PRICEMAT", s, m, i, 0, 0.05}, 5},
        {{"PRICEMAT", s, m, i, 0.06, Arg::missing()}, 6},
        {{"YIELDMAT", s, m, i, Arg::missing(), 99}, 5},
        {{"YIELDMAT", s, m, i, 0.06, 0}, 6},
        // Bases.
        {{"DISC", s, m, 98, 100, 5}, 6},
        {{"INTRATE", s, m, 98, 100, "ACT"}, 6},
        {{"RECEIVED", s, m, 1000, 0.05, -1}, 6},
        {{"PRICEDISC", s, m, 0.05, 100, ""}, 6},
        {{"YIELDDISC", s, m, 98, 100, 7}, 6},
        {{"PRICEMAT", s, m, i, 0.06, 0.05, 9}, 7},
        {{"YIELDMAT", s, m, i, 0.06, 99, "ACTUAL365"}, 7},
    };
    e2e::expect_invalid("FINANCE", cases);
    // A negative yield is accepted by PRICEMAT.
    EXPECT_TRUE(std::isfinite(value_of({"PRICEMAT", s, m, i, 0.06, -0.05})));
}

TEST(FinanceDiscount, DateOrderRules) {
    auto zero = [](const std::vector<Arg>& args) {
        auto outcome = e2e::call("FINANCE", args);
        EXPECT_EQ(outcome.status, 0) << e2e::describe_call("FINANCE", args);
        EXPECT_EQ(outcome.result, 0.0) << e2e::describe_call("FINANCE", args);
        EXPECT_TRUE(outcome.flagged.empty()) << e2e::describe_call("FINANCE", args);
    };
    // The five discount keywords: maturity before settlement flags it; equal dates give 0
    // with nothing after them read.
    for (const char* kw : {"DISC", "INTRATE", "RECEIVED", "PRICEDISC", "YIELDDISC"}) {
        SCOPED_TRACE(kw);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, MAR_31_2024, MAR_31_2024 - 1, 98, 100}), STATUS_INVALID_ARG, 3);
        zero({kw, MAR_31_2024, MAR_31_2024, Arg::missing(), 0, 99});
    }
    const double s = JAN_15_2024, m = MAR_31_2024;
    // PRICEMAT: maturity must come after settlement, checked before the issue is read.
    EXPECT_REJECTED(e2e::call("FINANCE", {"PRICEMAT", s, s - 1, JUL_1_2023, 0.06, 0.05}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("FINANCE", {"PRICEMAT", s, s, Arg::missing(), 0.06, 0.05}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("FINANCE", {"PRICEMAT", s, m, m + 1, 0.06, 0.05}), STATUS_INVALID_ARG, 4);
    zero({"PRICEMAT", s, m, m, Arg::missing(), Arg::missing()});
    // YIELDMAT reads all three dates first: maturity before settlement flags maturity even
    // when the issue is after it; equal dates give 0; then the issue after maturity.
    EXPECT_REJECTED(e2e::call("FINANCE", {"YIELDMAT", s, s - 1, s + 5, 0.06, 99}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("FINANCE", {"YIELDMAT", s, s - 1, Arg::missing(), 0.06, 99}), STATUS_INVALID_ARG, 4);
    zero({"YIELDMAT", s, s, JUL_1_2023, Arg::missing(), 0});
    zero({"YIELDMAT", s, s, s + 40, 0.06, 99});
    EXPECT_REJECTED(e2e::call("FINANCE", {"YIELDMAT", s, m, m + 1, 0.06, 99}), STATUS_INVALID_ARG, 4);
    zero({"YIELDMAT", s, m, m, Arg::missing(), 0});
}

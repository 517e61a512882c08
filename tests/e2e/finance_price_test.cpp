// PRICE, YIELD, DURATION and MDURATION through the loaded module: values per frequency and
// basis against a spreadsheet engine (Gnumeric, computed once and kept in the table) or,
// where this system deliberately differs, against its own rules worked independently in
// 40-digit arithmetic (marked R in the table, with the reason); the closed forms of the last
// coupon period, settlement on a coupon date, the degenerate and failed computations, the
// yield solver's failure, and every argument check and date-order rule of the four keywords.
#include <cmath>
#include <limits>
#include <string>

#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::value_of;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct PriceRow {
    const char* keyword;
    std::vector<double> args;
    double expected;
    char source;  // G: Gnumeric agrees; R: worked from the rules
};
const PriceRow PRICE_ROWS[] = {
#include "tests/e2e/finance_price_reference.inc"
};

// A successful call's value; the test fails when the call does not succeed cleanly.
}  // namespace

TEST(FinancePrice, KeywordsAgreeWithTheTablePerFrequencyAndBasis) {
    for (const PriceRow& row : PRICE_ROWS) {
        std::vector<Arg> args{Arg(row.keyword)};
        for (double a : row.args) args.emplace_back(a);
        SCOPED_TRACE(e2e::describe_call("FINANCE", args) + " [" + row.source + "]");
        // The yield is a root found to a relative step of 1e-12; the rest are sums of up to
        // 4800 discounted terms.
        double tolerance = std::string(row.keyword) == "YIELD"
                               ? 1e-11 * std::fmax(1.0, std::fabs(row.expected))
                               : 1e-12 * std::fabs(row.expected);
        EXPECT_NEAR(value_of(args), row.expected, tolerance);
    }
}

// Dates: 23572 = 15 Jul 2024, 23206 = 15 Jul 2023, 24302 = 15 Jul 2026, 24258 = 1 Jun 2026,
// 24121 = 15 Jan 2026.
TEST(FinancePrice, WorkedExamplesOfTheRules) {
    const double on_coupon = 23572, maturity = 24302;
    // On a coupon date at a yield equal to the coupon the price is par, whatever the basis,
    // and the yield of par is the coupon (the solver with several coupons left, the closed
    // form with one).
    for (int basis = 0; basis <= 4; ++basis) {
        SCOPED_TRACE("basis " + std::to_string(basis));
        EXPECT_NEAR(value_of({"PRICE", on_coupon, maturity, 0.06, 0.06, 100, 2, basis}), 100, 1e-12);
        EXPECT_NEAR(value_of({"YIELD", on_coupon, maturity, 0.06, 100, 100, 2, basis}), 0.06, 1e-14);
        EXPECT_NEAR(value_of({"YIELD", 24121, maturity, 0.06, 100, 100, 2, basis}), 0.06, 1e-15);
        EXPECT_NEAR(value_of({"PRICE", 24121, maturity, 0.06, 0.06, 100, 2, basis}), 100, 1e-12);
    }

    // One coupon left, ACTUAL: period 15 Jan to 15 Jul 2026 (181 days), A = 137, so the share
    // to the coupon is 44/181. Price at simple interest; the closed-form yield inverts it.
    const double s = 24258;
    const double e = 44.0 / 181, a = 137.0 / 181, c = 3.5;
    double price = (102 + c) / (1 + 0.02 * e) - c * a;
    EXPECT_NEAR(value_of({"PRICE", s, maturity, 0.07, 0.04, 102, 2, 1}), price, 1e-13);
    EXPECT_NEAR(value_of({"YIELD", s, maturity, 0.07, price, 102, 2, 1}), 0.04, 1e-13);
    // DURATION is the time to that coupon, MDURATION that over 1 + yield/frequency.
    EXPECT_NEAR(value_of({"DURATION", s, maturity, 0.07, 0.04, 2, 1}), e / 2, 1e-15);
    EXPECT_NEAR(value_of({"MDURATION", s, maturity, 0.07, 0.04, 2, 1}), e / 2 / 1.02, 1e-15);

    // PRICE is a clean price: it and the accrued coupon add up to the discounted flows.
    double dirty = 0;
    for (int k = 0; k < 5; ++k) dirty += 3 * std::pow(1.025, -(k + 122.0 / 182));
    dirty += 100 * std::pow(1.025, -(4 + 122.0 / 182));
    // 15 Mar 2024: period 15 Jan to 15 Jul 2024 of 182 days, A = 60.
    EXPECT_NEAR(value_of({"PRICE", 23450, maturity, 0.06, 0.05, 100, 2, 1}) + 3 * 60.0 / 182,
                dirty, 1e-12);

    // YIELD and PRICE are inverse with many coupons left, under every basis and frequency.
    for (int basis = 0; basis <= 4; ++basis)
        for (int f : {1, 2, 4, 6, 12}) {
            SCOPED_TRACE("basis " + std::to_string(basis) + " frequency " + std::to_string(f));
            double p = value_of({"PRICE", 23450, 36000, 0.045, 0.0517, 100, f, basis});
            EXPECT_NEAR(value_of({"YIELD", 23450, 36000, 0.045, p, 100, f, basis}), 0.0517, 1e-13);
        }
}

// The days to the next coupon are E - A. Under ACT/360 with E the nominal 180 days, a
// settlement 180 or more actual days into the period starts a new one for PRICE and YIELD,
// while DURATION keeps the share (E - A)/E, zero or negative.
TEST(FinancePrice, SettlementWhoseDaysReachThePeriod) {
    const double maturity = 24302;              // 15 Jul 2026
    const double at_180 = 23570, at_181 = 23571;  // 13 and 14 Jul 2024, 180 and 181 days in
    double start = value_of({"PRICE", 23390, maturity, 0.06, 0.055, 100, 2, 2});  // 15 Jan 2024
    EXPECT_EQ(value_of({"PRICE", at_180, maturity, 0.06, 0.055, 100, 2, 2}), start);
    EXPECT_EQ(value_of({"PRICE", at_181, maturity, 0.06, 0.055, 100, 2, 2}), start);
    EXPECT_NEAR(value_of({"YIELD", at_181, maturity, 0.06, start, 100, 2, 2}), 0.055, 1e-14);

    // Duration: e = 0 puts the first coupon at time 0; e = -1/180 a little before it.
    const double v = 1 / 1.0275;
    auto duration = [&](double e) {
        double top = 0, bottom = 0;
        for (int k = 0; k < 5; ++k) {
            double w = std::pow(v, e + k), t = (e + k) / 2;
            top += 3 * w * t;
            bottom += 3 * w;
        }
        double w = std::pow(v, e + 4);
        return (top + 100 * w * (e + 4) / 2) / (bottom + 100 * w);
    };
    EXPECT_NEAR(value_of({"DURATION", at_180, maturity, 0.06, 0.055, 2, 2}), duration(0), 1e-14);
    EXPECT_NEAR(value_of({"DURATION", at_181, maturity, 0.06, 0.055, 2, 2}), duration(-1.0 / 180), 1e-14);
}

TEST(FinancePrice, DegenerateAndFailedComputations) {
    const double s = 23450, m = 24302;
    // A yield above -frequency is valid; at -frequency 1 + yield/frequency is 0.
    EXPECT_GT(value_of({"PRICE", s, m, 0.06, -1.5, 100, 2}), 100);
    EXPECT_GT(value_of({"DURATION", s, m, 0.06, -1.5, 2}), 0);
    EXPECT_FAILED(e2e::call("FINANCE", {"PRICE", s, m, 0.06, -2, 100, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"DURATION", s, m, 0.06, -2, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"MDURATION", s, m, 0.06, -2, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"MDURATION", s, m, 0.06, -2.5, 2}));
    // Just above the bound the growth factor is tiny but positive: DURATION still computes.
    EXPECT_GT(value_of({"DURATION", s, m, 0.06, -2 + 4e-8, 2}), 0);
    // A yield so large that (yield/f)·v rounds to 1 is a failed computation; just below it the
    // price is the accrued coupon (240 of 360 days) taken off a trace of the flows,
    // 6·v^(1/3) with v = 1e-15.
    EXPECT_FAILED(e2e::call("FINANCE", {"PRICE", s, m, 0.06, 1e16, 100, 1}));
    EXPECT_FAILED(e2e::call("FINANCE", {"DURATION", s, m, 0.06, 1e17, 2}));
    EXPECT_NEAR(value_of({"PRICE", s, m, 0.06, 1e15, 100, 1}), 6e-5 - 4, 1e-13);
}

// The solver steps in ln(1 + yield), so it reaches no yield at or below -1 (a price of 1e6
// needs a yield between -1.75 and -1.72, which PRICE accepts) and no yield beyond the
// doubles' reach (a price of 1e-100 on a coupon date needs about 6e100): both are failed
// computations.
TEST(FinancePrice, YieldSolverFailure) {
    const double s = 23450, m = 24302, on_coupon = 23572;
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELD", s, m, 0.06, 1e6, 100, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELD", s, 36000, 0.06, 1e12, 100, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"YIELD", on_coupon, m, 0.06, 1e-100, 100, 2}));
    EXPECT_LT(value_of({"PRICE", s, m, 0.06, -1.72, 100, 2}), 1e6);
    EXPECT_GT(value_of({"PRICE", s, m, 0.06, -1.75, 100, 2}), 1e6);
    // With a third of a coupon accrued a tiny price is reached at a finite yield (where the
    // flows are worth the accrued coupon).
    EXPECT_NEAR(value_of({"YIELD", s, m, 0.06, 1e-30, 100, 2}), 11.491552236822208, 1e-9);
    // A price just within reach is found.
    double p = value_of({"PRICE", s, m, 0.06, 3.0, 100, 2});
    EXPECT_NEAR(value_of({"YIELD", s, m, 0.06, p, 100, 2}), 3.0, 1e-11);
}

TEST(FinancePrice, BasisArgumentForms) {
    const double s = 23450, m = 24302;
    for (const char* kw : {"PRICE", "YIELD"}) {
        SCOPED_TRACE(kw);
        double x = std::string(kw) == "PRICE" ? 0.05 : 101.25;
        // Absent: 30/360; missing: ACTUAL (no spreadsheet does that); names in any case.
        EXPECT_EQ(value_of({kw, s, m, 0.06, x, 100, 2}), value_of({kw, s, m, 0.06, x, 100, 2, 0}));
        EXPECT_EQ(value_of({kw, s, m, 0.06, x, 100, 2, Arg::missing()}),
                  value_of({kw, s, m, 0.06, x, 100, 2, 1}));
        EXPECT_EQ(value_of({kw, s, m, 0.06, x, 100, 2, "act/365"}), value_of({kw, s, m, 0.06, x, 100, 2, 3}));
    }
    for (const char* kw : {"DURATION", "MDURATION"}) {
        SCOPED_TRACE(kw);
        EXPECT_EQ(value_of({kw, s, m, 0.06, 0.05, 4}), value_of({kw, s, m, 0.06, 0.05, 4, 0}));
        EXPECT_EQ(value_of({kw, s, m, 0.06, 0.05, 4, NaN}), value_of({kw, s, m, 0.06, 0.05, 4, 1}));
        EXPECT_EQ(value_of({kw, s, m, 0.06, 0.05, 4, "EU30/360"}), value_of({kw, s, m, 0.06, 0.05, 4, 4}));
    }
}

TEST(FinancePrice, ArgumentErrors) {
    struct Case { std::vector<Arg> args; int flagged; };
    const double s = 23450, m = 24302;
    const Case cases[] = {
        // Dates.
        {{"PRICE", Arg::missing(), m, 0.06, 0.05, 100, 2}, 2},
        {{"YIELD", s, 24302.5, 0.06, 101, 100, 2}, 3},
        {{"DURATION", Arg::null_value(), m, 0.06, 0.05, 2}, 2},
        {{"MDURATION", s, INF, 0.06, 0.05, 2}, 3},
        // The coupon rate is positive.
        {{"PRICE", s, m, 0, 0.05, 100, 2}, 4},
        {{"YIELD", s, m, -0.06, 101, 100, 2}, 4},
        {{"DURATION", s, m, Arg::missing(), 0.05, 2}, 4},
        {{"MDURATION", s, m, 0.0, 0.05, 2}, 4},
        // The yield is unchecked but must be there; YIELD's price is positive.
        {{"PRICE", s, m, 0.06, Arg::missing(), 100, 2}, 5},
        {{"DURATION", s, m, 0.06, Arg::null_value(), 2}, 5},
        {{"MDURATION", s, m, 0.06, NaN, 2}, 5},
        {{"YIELD", s, m, 0.06, 0, 100, 2}, 5},
        {{"YIELD", s, m, 0.06, -101, 100, 2}, 5},
        // The redemption is positive.
        {{"PRICE", s, m, 0.06, 0.05, 0, 2}, 6},
        {{"YIELD", s, m, 0.06, 101, Arg::missing(), 2}, 6},
        // Frequencies the coupon schedule knows; bases 0 to 4.
        {{"PRICE", s, m, 0.06, 0.05, 100, 3}, 7},
        {{"YIELD", s, m, 0.06, 101, 100, 0}, 7},
        {{"DURATION", s, m, 0.06, 0.05, 2.5}, 6},
        {{"MDURATION", s, m, 0.06, 0.05, Arg::missing()}, 6},
        {{"PRICE", s, m, 0.06, 0.05, 100, 2, 5}, 8},
        {{"YIELD", s, m, 0.06, 101, 100, 2, "ACT"}, 8},
        {{"DURATION", s, m, 0.06, 0.05, 2, -1}, 7},
        {{"MDURATION", s, m, 0.06, 0.05, 2, ""}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::describe_call("FINANCE", c.args));
        EXPECT_REJECTED(e2e::call("FINANCE", c.args), STATUS_INVALID_ARG, c.flagged);
    }
    // A yield of any sign is accepted.
    EXPECT_TRUE(std::isfinite(value_of({"PRICE", s, m, 0.06, -0.05, 100, 2})));
}

TEST(FinancePrice, DateOrderRules) {
    for (const char* kw : {"PRICE", "YIELD", "DURATION", "MDURATION"}) {
        SCOPED_TRACE(kw);
        bool duration = std::string(kw).find("DURATION") != std::string::npos;
        std::vector<Arg> before{kw, 24302, 24301, 0.06, 0.05, 100, 2};
        if (duration) before.erase(before.begin() + 5);
        EXPECT_REJECTED(e2e::call("FINANCE", before), STATUS_INVALID_ARG, 3);
        // Equal dates give 0 with nothing after them read: a missing rate, a frequency of 0.
        std::vector<Arg> equal{kw, 24302, 24302, Arg::missing(), Arg::missing(), 0, 0};
        auto outcome = e2e::call("FINANCE", equal);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, 0.0);
        EXPECT_TRUE(outcome.flagged.empty());
    }
    // One day before maturity is a period's last day: one coupon, a few days of it left.
    EXPECT_NEAR(value_of({"DURATION", 24301, 24302, 0.06, 0.05, 2, 1}), 1.0 / 181 / 2, 1e-15);
}

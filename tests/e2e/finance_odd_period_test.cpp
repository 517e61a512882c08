// ODDFPRICE, ODDFYIELD, ODDLPRICE and ODDLYIELD through the loaded module: values per
// frequency and basis against a spreadsheet engine (Gnumeric, computed once and kept in the
// table) or, where this system deliberately differs, against its own rules worked
// independently in 40-digit arithmetic (marked R in the table, with the reason); short and
// long odd periods worked by hand, a first coupon off the maturity's schedule, the degenerate
// and failed computations, the yield solver's failure, and every argument check and date-order
// rule of the four keywords.
#include <cmath>
#include <limits>
#include <string>

#include "host/services.hpp"
#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::value_of;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct OddRow {
    const char* keyword;
    std::vector<double> args;
    double expected;
    char source;  // G: Gnumeric agrees; R: worked from the rules
};
const OddRow ODD_ROWS[] = {
#include "tests/e2e/finance_odd_period_reference.inc"
};

double day(int year, int month, int d) { return xmdhost::host_day_number(month, d, year); }

// A successful call's value; the test fails when the call does not succeed cleanly.
// Sum of v^(e+k) for k = 1..n.
double discounted(double v, double e, int n) {
    double sum = 0;
    for (int k = 1; k <= n; ++k) sum += std::pow(v, e + k);
    return sum;
}

}  // namespace

TEST(FinanceOddPeriod, KeywordsAgreeWithTheTablePerFrequencyAndBasis) {
    for (const OddRow& row : ODD_ROWS) {
        std::vector<Arg> args{Arg(row.keyword)};
        for (double a : row.args) args.emplace_back(a);
        SCOPED_TRACE(e2e::describe_call("FINANCE", args) + " [" + row.source + "]");
        // ODDFYIELD is a root found to a relative step of 1e-12; the rest are closed forms or
        // sums of at most a few hundred discounted terms.
        double tolerance = std::string(row.keyword) == "ODDFYIELD"
                               ? 1e-11 * std::fmax(1.0, std::fabs(row.expected))
                               : 1e-12 * std::fmax(1.0, std::fabs(row.expected));
        EXPECT_NEAR(value_of(args), row.expected, tolerance);
    }
}

// Maturity 15 Jul 2030, first coupon 15 Jul 2024, semi-annual, ACTUAL: the quasi-coupon period
// 15 Jan to 15 Jul 2024 has 182 days, 15 Jul 2023 to 15 Jan 2024 184.
TEST(FinanceOddPeriod, OddFirstPeriodWorkedFromTheRules) {
    const double m = day(2030, 7, 15), fc = day(2024, 7, 15);
    const double c = 3, v = 1 / 1.025;

    // Short: issued 1 Mar 2024, 136 of 182 days; settlement 1 May 2024, 61 days accrued and 75
    // to the first coupon; twelve coupons after it.
    {
        const double e = 75.0 / 182;
        double price = c * (discounted(v, e, 12) - 61.0 / 182) + c * (136.0 / 182) * std::pow(v, e) +
                       100 * std::pow(v, e + 12);
        const std::vector<Arg> args{"ODDFPRICE", day(2024, 5, 1), m, day(2024, 3, 1), fc, 0.06, 0.05, 100, 2, 1};
        EXPECT_NEAR(value_of(args), price, 1e-12 * price);
        EXPECT_NEAR(value_of({"ODDFYIELD", day(2024, 5, 1), m, day(2024, 3, 1), fc, 0.06, price, 100, 2, 1}),
                    0.05, 1e-13);
    }
    // Long: issued 1 Oct 2023, 106 of 184 days and then a whole period, so the first coupon
    // pays for 1 + 106/184 periods.
    {
        const double fpr = 1 + 106.0 / 184;
        // Settlement 15 Jan 2024, on the schedule: 106/184 accrued, one whole quasi-coupon
        // period to the first coupon.
        double on = c * (discounted(v, 1, 12) - 106.0 / 184) + c * fpr * v + 100 * std::pow(v, 13);
        EXPECT_NEAR(value_of({"ODDFPRICE", day(2024, 1, 15), m, day(2023, 10, 1), fc, 0.06, 0.05, 100, 2, 1}),
                    on, 1e-12 * on);
        // Settlement 1 Mar 2024, 46 of 182 days into the second quasi-coupon period.
        const double e = 136.0 / 182;
        double in = c * (discounted(v, e, 12) - (106.0 / 184 + 46.0 / 182)) + c * fpr * std::pow(v, e) +
                    100 * std::pow(v, e + 12);
        EXPECT_NEAR(value_of({"ODDFPRICE", day(2024, 3, 1), m, day(2023, 10, 1), fc, 0.06, 0.05, 100, 2, 1}),
                    in, 1e-12 * in);
    }

    // The quasi-coupon dates before the first coupon are the maturity's: with a 30 May
    // maturity and a first coupon on 30 November (a month end), 31 May is not one of them, so
    // settlement on 31 May 2024 is 183 of 184 days from the first coupon, like its neighbours.
    // (Counted on the first coupon's own month-end schedule it would be a whole period more.)
    {
        const double m2 = day(2030, 5, 30), fc2 = day(2024, 11, 30), i2 = day(2024, 3, 1);
        const double e = 183.0 / 184, fpr = 1 + 90.0 / 182, accrued = 90.0 / 182 + 1.0 / 184;
        double price = c * (discounted(v, e, 11) - accrued) + c * fpr * std::pow(v, e) +
                       100 * std::pow(v, e + 11);
        EXPECT_NEAR(value_of({"ODDFPRICE", day(2024, 5, 31), m2, i2, fc2, 0.06, 0.05, 100, 2, 1}), price,
                    1e-12 * price);
        double before = value_of({"ODDFPRICE", day(2024, 5, 29), m2, i2, fc2, 0.06, 0.05, 100, 2, 1});
        double after = value_of({"ODDFPRICE", day(2024, 6, 1), m2, i2, fc2, 0.06, 0.05, 100, 2, 1});
        EXPECT_LT(price, before);
        EXPECT_GT(price, after);
    }

    // ODDFYIELD inverts ODDFPRICE under every basis and frequency, short and long.
    for (double issue : {day(2024, 3, 1), day(2022, 2, 15)})
        for (int basis = 0; basis <= 4; ++basis)
            for (int f : {1, 2, 4, 6, 12}) {
                SCOPED_TRACE("issue " + std::to_string(issue) + " basis " + std::to_string(basis) +
                             " frequency " + std::to_string(f));
                const double s = day(2024, 5, 1);
                double p = value_of({"ODDFPRICE", s, m, issue, fc, 0.055, 0.0731, 100, f, basis});
                EXPECT_NEAR(value_of({"ODDFYIELD", s, m, issue, fc, 0.055, p, 100, f, basis}), 0.0731, 1e-13);
            }
}

// An issue on the maturity's schedule with the next coupon date as first coupon is a regular
// first period: ODDFPRICE and ODDFYIELD are PRICE and YIELD, wherever the counts of a part of
// a period agree (30/360, ACTUAL, EU30/360; under ACT/360 and ACT/365 PRICE takes the days to
// the next coupon as the nominal E less A).
TEST(FinanceOddPeriod, RegularFirstPeriodIsPriceAndYield) {
    const double s = day(2024, 3, 15), m = day(2030, 7, 15), issue = day(2024, 1, 15), fc = day(2024, 7, 15);
    for (int basis : {0, 1, 4})
        for (int f : {1, 2}) {
            SCOPED_TRACE("basis " + std::to_string(basis) + " frequency " + std::to_string(f));
            const double i = f == 1 ? day(2023, 7, 15) : issue;
            double price = value_of({"PRICE", s, m, 0.06, 0.05, 100, f, basis});
            EXPECT_NEAR(value_of({"ODDFPRICE", s, m, i, fc, 0.06, 0.05, 100, f, basis}), price, 1e-12 * price);
            double yield = value_of({"YIELD", s, m, 0.06, 101, 100, f, basis});
            EXPECT_NEAR(value_of({"ODDFYIELD", s, m, i, fc, 0.06, 101, 100, f, basis}), yield, 1e-13);
        }
}

// Last interest 15 Feb 2024, maturity 1 Jun 2024, monthly, ACTUAL. From the last interest
// date the periods end on the 15th; the maturity's schedule falls on the 1st, so the odd period
// is 15 of February's 29 days and three whole months.
TEST(FinanceOddPeriod, OddLastPeriodWorkedFromTheRules) {
    const double m = day(2024, 6, 1), last = day(2024, 2, 15);
    const double c = 0.5, odd = 3 + 15.0 / 29;
    auto price = [&](double accrued, double remaining, double y) {
        return (odd * c + 100) / (1 + y / 12 * remaining) - c * accrued;
    };
    // Settlement 30 Apr: two whole periods of 29 and 31 days and 15 of April-May's 30, 2.5
    // periods accrued whatever their lengths; 1/30 of April and May left.
    const double s = day(2024, 4, 30);
    double p = price(2.5, 1 + 1.0 / 30, 0.05);
    EXPECT_NEAR(value_of({"ODDLPRICE", s, m, last, 0.06, 0.05, 100, 12, 1}), p, 1e-13);
    EXPECT_NEAR(value_of({"ODDLYIELD", s, m, last, 0.06, p, 100, 12, 1}), 0.05, 1e-14);
    // Settlement exactly two periods after the last interest date: the share cut is 0.
    const double on = day(2024, 4, 15);
    EXPECT_NEAR(value_of({"ODDLPRICE", on, m, last, 0.06, 0.05, 100, 12, 1}), price(2, 1 + 16.0 / 30, 0.05),
                1e-13);

    // ACT/360 and ACT/365 count as ACTUAL, exactly.
    for (int basis : {2, 3}) {
        SCOPED_TRACE(basis);
        EXPECT_EQ(value_of({"ODDLPRICE", s, m, last, 0.06, 0.05, 100, 12, basis}),
                  value_of({"ODDLPRICE", s, m, last, 0.06, 0.05, 100, 12, 1}));
        EXPECT_EQ(value_of({"ODDLYIELD", s, m, last, 0.06, 99.5, 100, 12, basis}),
                  value_of({"ODDLYIELD", s, m, last, 0.06, 99.5, 100, 12, 1}));
    }

    // ODDLYIELD inverts ODDLPRICE under every basis and frequency.
    for (int basis = 0; basis <= 4; ++basis)
        for (int f : {1, 2, 4, 6, 12}) {
            SCOPED_TRACE("basis " + std::to_string(basis) + " frequency " + std::to_string(f));
            const double s2 = day(2024, 6, 1), m2 = day(2024, 9, 30), l2 = day(2024, 1, 15);
            double q = value_of({"ODDLPRICE", s2, m2, l2, 0.05, 0.0437, 100, f, basis});
            EXPECT_NEAR(value_of({"ODDLYIELD", s2, m2, l2, 0.05, q, 100, f, basis}), 0.0437, 1e-14);
        }
}

// The first coupon must be a date of the maturity's schedule: 15 January and 15 July for a
// semi-annual 15 July maturity; 15 January is not one of an annual schedule.
TEST(FinanceOddPeriod, FirstCouponOffTheSchedule) {
    const double s = day(2024, 1, 10), m = day(2030, 7, 15), issue = day(2023, 12, 1);
    for (const char* kw : {"ODDFPRICE", "ODDFYIELD"}) {
        SCOPED_TRACE(kw);
        double x = std::string(kw) == "ODDFPRICE" ? 0.05 : 101.0;
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, s, m, issue, day(2024, 3, 1), 0.06, x, 100, 2, 1}),
                        STATUS_INVALID_ARG, 5);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, s, m, issue, day(2024, 1, 15), 0.06, x, 100, 1}),
                        STATUS_INVALID_ARG, 5);
        EXPECT_TRUE(std::isfinite(value_of({kw, s, m, issue, day(2024, 1, 15), 0.06, x, 100, 2})));
    }
    // A month-end maturity keeps its schedule on month ends: 30 April and 31 October.
    const double m_end = day(2030, 4, 30);
    EXPECT_REJECTED(e2e::call("FINANCE", {"ODDFPRICE", s, m_end, issue, day(2024, 10, 30), 0.06, 0.05, 100, 2}),
                    STATUS_INVALID_ARG, 5);
    EXPECT_TRUE(std::isfinite(value_of({"ODDFPRICE", s, m_end, issue, day(2024, 10, 31), 0.06, 0.05, 100, 2})));
}

TEST(FinanceOddPeriod, DegenerateAndFailedComputations) {
    const double s = day(2024, 5, 1), m = day(2030, 7, 15), issue = day(2024, 3, 1), fc = day(2024, 7, 15);
    // ODDFPRICE: a yield above -frequency is valid; at -frequency 1 + yield/frequency is 0.
    EXPECT_GT(value_of({"ODDFPRICE", s, m, issue, fc, 0.06, -1.5, 100, 2}), 100);
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDFPRICE", s, m, issue, fc, 0.06, -2, 100, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDFPRICE", s, m, issue, fc, 0.06, -7, 100, 4}));

    // ODDLPRICE: 1 + (yield/frequency) x remaining periods at or below 0 fails. Settlement
    // 30 Apr, maturity 1 Jun, monthly ACTUAL: 1 + 1/30 periods left.
    const double ls = day(2024, 4, 30), lm = day(2024, 6, 1), last = day(2024, 2, 15);
    const double edge = -12 / (1 + 1.0 / 30);
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDLPRICE", ls, lm, last, 0.06, edge * 1.000001, 100, 12, 1}));
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDLPRICE", ls, lm, last, 0.06, -20, 100, 12, 1}));
    EXPECT_GT(value_of({"ODDLPRICE", ls, lm, last, 0.06, edge * 0.999, 100, 12, 1}), 1e4);

    // ODDLYIELD: the accrued coupon and the price add up to 0 (2 periods of 0.5 against a
    // price of -1 on 15 Apr), or no period is left: under 30/360 the 30th to the 31st of
    // January counts no day, so ODDLPRICE discounts nothing there.
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDLYIELD", day(2024, 4, 15), lm, last, 0.06, -1, 100, 12, 1}));
    const double jan30 = day(2024, 1, 30), jan31 = day(2024, 1, 31), dec15 = day(2023, 12, 15);
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDLYIELD", jan30, jan31, dec15, 0.06, 99, 100, 12, 0}));
    // 15 Dec to 31 Jan on the month-end schedule: 15 of December's 30 days and January whole;
    // 15 Dec to 15 Jan accrued one period, 15 Jan to 30 Jan half of one.
    EXPECT_NEAR(value_of({"ODDLPRICE", jan30, jan31, dec15, 0.06, 0.05, 100, 12, 0}),
                100 + 0.5 * (1 + 15.0 / 30) - 0.5 * 1.5, 1e-13);
}

// The solver steps in ln(1 + yield) and holds it above -1: a price that needs a lower yield,
// or one below the accrued coupon that no yield reaches, is a failed computation.
TEST(FinanceOddPeriod, YieldSolverFailure) {
    const double s = day(2024, 5, 1), m = day(2030, 7, 15), issue = day(2024, 3, 1), fc = day(2024, 7, 15);
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDFYIELD", s, m, issue, fc, 0.06, 1e12, 100, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"ODDFYIELD", s, m, issue, fc, 0.06, -100, 100, 2}));
    // A negative price above minus the accrued coupon (3 x 61/182) is reached.
    double y = value_of({"ODDFYIELD", s, m, issue, fc, 0.06, -0.5, 100, 2});
    EXPECT_NEAR(value_of({"ODDFPRICE", s, m, issue, fc, 0.06, y, 100, 2}), -0.5, 1e-9);
    // A high but reachable yield is found.
    double p = value_of({"ODDFPRICE", s, m, issue, fc, 0.06, 2.5, 100, 2});
    EXPECT_NEAR(value_of({"ODDFYIELD", s, m, issue, fc, 0.06, p, 100, 2}), 2.5, 1e-11);
}

TEST(FinanceOddPeriod, BasisArgumentForms) {
    const double s = day(2024, 5, 1), m = day(2030, 7, 15), issue = day(2024, 3, 1), fc = day(2024, 7, 15);
    const double ls = day(2024, 4, 30), lm = day(2024, 6, 1), last = day(2024, 2, 15);
    for (const char* kw : {"ODDFPRICE", "ODDFYIELD"}) {
        SCOPED_TRACE(kw);
        double x = std::string(kw) == "ODDFPRICE" ? 0.05 : 101.0;
        EXPECT_EQ(value_of({kw, s, m, issue, fc, 0.06, x, 100, 2}), value_of({kw, s, m, issue, fc, 0.06, x, 100, 2, 0}));
        EXPECT_EQ(value_of({kw, s, m, issue, fc, 0.06, x, 100, 2, Arg::missing()}),
                  value_of({kw, s, m, issue, fc, 0.06, x, 100, 2, 1}));
        EXPECT_EQ(value_of({kw, s, m, issue, fc, 0.06, x, 100, 2, "Act/365"}),
                  value_of({kw, s, m, issue, fc, 0.06, x, 100, 2, 3}));
    }
    for (const char* kw : {"ODDLPRICE", "ODDLYIELD"}) {
        SCOPED_TRACE(kw);
        double x = std::string(kw) == "ODDLPRICE" ? 0.05 : 99.0;
        EXPECT_EQ(value_of({kw, ls, lm, last, 0.06, x, 100, 4}), value_of({kw, ls, lm, last, 0.06, x, 100, 4, 0}));
        EXPECT_EQ(value_of({kw, ls, lm, last, 0.06, x, 100, 4, NaN}), value_of({kw, ls, lm, last, 0.06, x, 100, 4, 1}));
        EXPECT_EQ(value_of({kw, ls, lm, last, 0.06, x, 100, 4, "eu30/360"}),
                  value_of({kw, ls, lm, last, 0.06, x, 100, 4, 4}));
    }
}

TEST(FinanceOddPeriod, ArgumentErrors) {
    const double s = day(2024, 5, 1), m = day(2030, 7, 15), issue = day(2024, 3, 1), fc = day(2024, 7, 15);
    const double ls = day(2024, 4, 30), lm = day(2024, 6, 1), last = day(2024, 2, 15);
    const int MISSING = STATUS_INVALID_ARG;  // FINANCE folds a missing argument to invalid
    const std::vector<e2e::Rejection> cases = {
        // Dates: null, missing, infinite, fractional, beyond 32 bits.
        {{"ODDFPRICE", Arg::null_value(), m, issue, fc, 0.06, 0.05, 100, 2}, STATUS_INVALID_ARG, 2},
        {{"ODDFYIELD", s, Arg::missing(), issue, fc, 0.06, 101, 100, 2}, MISSING, 3},
        {{"ODDFPRICE", s, m, INF, fc, 0.06, 0.05, 100, 2}, MISSING, 4},
        {{"ODDFYIELD", s, m, issue, fc + 0.5, 0.06, 101, 100, 2}, STATUS_INVALID_ARG, 5},
        {{"ODDLPRICE", 2147483648.0, lm, last, 0.06, 0.05, 100, 12}, STATUS_INVALID_ARG, 2},
        {{"ODDLYIELD", ls, NaN, last, 0.06, 99, 100, 12}, MISSING, 3},
        {{"ODDLPRICE", ls, lm, Arg::null_value(), 0.06, 0.05, 100, 12}, STATUS_INVALID_ARG, 4},
        // The coupon rate is positive.
        {{"ODDFPRICE", s, m, issue, fc, 0, 0.05, 100, 2}, STATUS_INVALID_ARG, 6},
        {{"ODDLYIELD", ls, lm, last, -0.06, 99, 100, 12}, STATUS_INVALID_ARG, 5},
        {{"ODDLPRICE", ls, lm, last, Arg::missing(), 0.05, 100, 12}, MISSING, 5},
        // The yield and the price are unchecked but must be there.
        {{"ODDFPRICE", s, m, issue, fc, 0.06, Arg::missing(), 100, 2}, MISSING, 7},
        {{"ODDFYIELD", s, m, issue, fc, 0.06, Arg::null_value(), 100, 2}, STATUS_INVALID_ARG, 7},
        {{"ODDLPRICE", ls, lm, last, 0.06, NaN, 100, 12}, MISSING, 6},
        {{"ODDLYIELD", ls, lm, last, 0.06, -INF, 100, 12}, MISSING, 6},
        // The redemption is positive.
        {{"ODDFYIELD", s, m, issue, fc, 0.06, 101, 0, 2}, STATUS_INVALID_ARG, 8},
        {{"ODDLYIELD", ls, lm, last, 0.06, 99, -100, 12}, STATUS_INVALID_ARG, 7},
        // Frequencies the coupon schedule knows; bases 0 to 4.
        {{"ODDFPRICE", s, m, issue, fc, 0.06, 0.05, 100, 3}, STATUS_INVALID_ARG, 9},
        {{"ODDFYIELD", s, m, issue, fc, 0.06, 101, 100, 0}, STATUS_INVALID_ARG, 9},
        {{"ODDLPRICE", ls, lm, last, 0.06, 0.05, 100, 2.5}, STATUS_INVALID_ARG, 8},
        {{"ODDLYIELD", ls, lm, last, 0.06, 99, 100, Arg::missing()}, MISSING, 8},
        {{"ODDFPRICE", s, m, issue, fc, 0.06, 0.05, 100, 2, 5}, STATUS_INVALID_ARG, 10},
        {{"ODDFYIELD", s, m, issue, fc, 0.06, 101, 100, 2, "ACT"}, STATUS_INVALID_ARG, 10},
        {{"ODDLPRICE", ls, lm, last, 0.06, 0.05, 100, 12, -1}, STATUS_INVALID_ARG, 9},
        {{"ODDLYIELD", ls, lm, last, 0.06, 99, 100, 12, ""}, STATUS_INVALID_ARG, 9},
    };
    e2e::expect_rejections("FINANCE", cases);
    // A yield and a price of any sign are accepted.
    EXPECT_TRUE(std::isfinite(value_of({"ODDFPRICE", s, m, issue, fc, 0.06, -0.05, 100, 2})));
    EXPECT_TRUE(std::isfinite(value_of({"ODDLYIELD", ls, lm, last, 0.06, -5, 100, 12})));
}

TEST(FinanceOddPeriod, DateOrderRules) {
    const double s = day(2024, 5, 1), m = day(2030, 7, 15), issue = day(2024, 3, 1), fc = day(2024, 7, 15);
    auto zero_without_reading_further = [](const std::vector<Arg>& args) {
        SCOPED_TRACE(e2e::describe_call("FINANCE", args));
        auto outcome = e2e::call("FINANCE", args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, 0.0);
        EXPECT_TRUE(outcome.flagged.empty());
    };
    for (const char* kw : {"ODDFPRICE", "ODDFYIELD"}) {
        SCOPED_TRACE(kw);
        // Settlement before issue flags the issue; a first coupon before settlement or after
        // maturity flags the first coupon.
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, day(2024, 2, 1), m, issue, fc, 0.06, 0.05, 100, 2}),
                        STATUS_INVALID_ARG, 4);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, s, m, issue, day(2024, 4, 15), 0.06, 0.05, 100, 2}),
                        STATUS_INVALID_ARG, 5);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, s, m, issue, day(2031, 1, 15), 0.06, 0.05, 100, 2}),
                        STATUS_INVALID_ARG, 5);
        // Equal pairs give 0 with nothing after the dates read: a missing rate, frequency 0.
        zero_without_reading_further({kw, issue, m, issue, fc, Arg::missing(), Arg::missing(), 0, 0});
        zero_without_reading_further({kw, fc, m, issue, fc, Arg::missing(), Arg::missing(), 0, 0});
        zero_without_reading_further({kw, s, m, issue, m, Arg::missing(), Arg::missing(), 0, 0});
    }
    const double ls = day(2024, 4, 30), lm = day(2024, 6, 1), last = day(2024, 2, 15);
    for (const char* kw : {"ODDLPRICE", "ODDLYIELD"}) {
        SCOPED_TRACE(kw);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, ls, day(2024, 4, 29), last, 0.06, 0.05, 100, 12}),
                        STATUS_INVALID_ARG, 3);
        EXPECT_REJECTED(e2e::call("FINANCE", {kw, ls, lm, day(2024, 5, 1), 0.06, 0.05, 100, 12}),
                        STATUS_INVALID_ARG, 4);
        zero_without_reading_further({kw, lm, lm, last, Arg::missing(), Arg::missing(), 0, 0});
        zero_without_reading_further({kw, last, lm, last, Arg::missing(), Arg::missing(), 0, 0});
    }
}

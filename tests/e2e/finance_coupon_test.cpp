// The coupon keywords, ACCRINT, ACCRINTM and YEARFRAC through the loaded module: values per
// keyword, frequency and basis against a spreadsheet engine (Gnumeric, computed once and kept
// in the two tables) or, where this system deliberately differs, against its own day-count
// rules worked independently (marked R in the tables); the schedule against dates stepped
// with the host's own date service; every date-order rule and reader error of the date frame.
#include <cmath>
#include <limits>

#include "host/services.hpp"
#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::value_of;
using e2e::with_keyword;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct CouponRow {
    int settlement, maturity, frequency, basis;
    double values[6];     // COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM, COUPPCD
    const char* sources;  // G: Gnumeric agrees; R: worked from the rules
};
const CouponRow COUPON_ROWS[] = {
#include "tests/e2e/finance_coupon_reference.inc"
};
const char* const COUPON_KEYWORDS[6] = {"COUPDAYBS", "COUPDAYS", "COUPDAYSNC",
                                        "COUPNCD",   "COUPNUM",  "COUPPCD"};

struct AccrualRow {
    const char* keyword;
    std::vector<double> args;
    double expected;
    char source;
};
const AccrualRow ACCRUAL_ROWS[] = {
#include "tests/e2e/finance_accrual_reference.inc"
};

// A successful call's value; the test fails when the call does not succeed cleanly.
double host_day(int month, int day, int year) { return xmdhost::host_day_number(month, day, year); }

bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
int month_length(int m, int y) {
    static const int length[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return length[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

// The schedule date k periods from a maturity (month m, day d, year y), kept on month ends
// when the maturity is one, as a host day number.
double schedule_day(int m, int d, int y, int months, int k) {
    int t = (m - 1) + k * months;
    int year = y + (t >= 0 ? t / 12 : -((11 - t) / 12));
    int month = t - (year - y) * 12 + 1;
    bool month_end = d == month_length(m, y);
    int day = (month_end || d > month_length(month, year)) ? month_length(month, year) : d;
    return host_day(month, day, year);
}

}  // namespace

TEST(FinanceCoupon, KeywordsAgreeWithTheTablePerFrequencyAndBasis) {
    for (const CouponRow& row : COUPON_ROWS) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(std::string(COUPON_KEYWORDS[i]) + "(" + std::to_string(row.settlement) +
                         ", " + std::to_string(row.maturity) + ", " +
                         std::to_string(row.frequency) + ", " + std::to_string(row.basis) +
                         ") [" + row.sources[i] + "]");
            double got = value_of(with_keyword(COUPON_KEYWORDS[i], {row.settlement, row.maturity,
                                                                   row.frequency, row.basis}));
            EXPECT_NEAR(got, row.values[i], 1e-14 * std::fabs(row.values[i]));
        }
    }
}

TEST(FinanceCoupon, AccrualKeywordsAgreeWithTheTable) {
    for (const AccrualRow& row : ACCRUAL_ROWS) {
        std::vector<Arg> args{Arg(row.keyword)};
        std::string text = std::string(row.keyword) + "(";
        for (double a : row.args) {
            args.emplace_back(a);
            text += std::to_string(a) + " ";
        }
        SCOPED_TRACE(text + ") [" + row.source + "]");
        EXPECT_NEAR(value_of(args), row.expected, 1e-14 * std::fabs(row.expected) + 1e-300);
    }
}

// Values the day-count rules give in words: 30/360 by the span rule, ACTUAL's averaged year,
// ACCRINT's quasi-coupon periods. Dates: 23025 = 15 Jan 2023, 23041 = 31 Jan 2023,
// 23069 = 28 Feb 2023, 23100 = 31 Mar 2023, 23407 = 1 Feb 2024, 23436 = 1 Mar 2024,
// 23497 = 1 May 2024, 23572 = 15 Jul 2024, 23801 = 1 Mar 2025.
TEST(FinanceCoupon, WorkedExamplesOfTheRules) {
    const std::vector<e2e::ValueCase> cases = {
        {{"YEARFRAC", 23025, 23100}, 76.0 / 360, "span rule and the plus-one day on the 31st"},
        {{"YEARFRAC", 23041, 23069, 0}, 29.0 / 360, "start on the 31st moves to 1 February"},
        {{"YEARFRAC", 23041, 23069, 3}, 28.0 / 365, "actual days"},
        {{"YEARFRAC", 23041, 23069, 4}, 28.0 / 360, "EU rule"},
        {{"YEARFRAC", 23407, 23436, 1}, 29.0 / 366, "inside a leap year"},
        {{"YEARFRAC", 23011, 23407, 1}, 396.0 / 365, "2023 and 2024 from February: both 365"},
        {{"ACCRINTM", 23011, 23192, 0.1, 1000}, 50.0, "no basis: 30/360"},
        {{"ACCRINTM", 23011, 23100, 0.1, 1000}, 1000 * 0.1 * 89 / 360, "no plus-one day"},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, 1000, 2, 1}, 30.0 * 61 / 182, "first period"},
        {{"ACCRINT", 23436, 23572, 23572, 0.06, 1000, 2, 1}, 30.0 * 136 / 182, "counted once"},
        {{"ACCRINT", 23436, 23572, 23801, 0.06, 1000, 2, 1}, 30.0 * (1 + 136.0 / 182 + 45.0 / 181),
         "partial, whole and partial period"},
        {{"ACCRINT", 23436, 23572, 23572, 0.06, 1000, 2, 0}, 30.0 * 134 / 180, "span rule, 180"},
        // A first interest date before the issue date or after settlement is accepted.
        {{"ACCRINT", 23436, 23390, 23497, 0.06, 1000, 2, 1}, 30.0 * 61 / 182, "first before issue"},
        {{"ACCRINT", 23436, 24302, 23497, 0.06, 1000, 2, 1}, 30.0 * 61 / 182, "first after settlement"},
        // The two examples of the coupon count: 6 and 7 dates after settlement.
        {{"COUPNUM", 23800, 24896, 2}, 6, "28 Feb 2025 to 28 Feb 2028"},
        {{"COUPNUM", 23434, 24530, 2}, 7, "28 Feb 2024 to 28 Feb 2027"},
        {{"COUPDAYS", 23450, 24302, 4, 0}, 90, "nominal 360/4"},
        {{"COUPDAYS", 23450, 24302, 2, 3}, 182.5, "nominal 365/2"},
    };
    e2e::expect_values(cases, 1e-14);
}

TEST(FinanceCoupon, BasisArgumentForms) {
    // 15 Mar 2024 to 15 Jul 2026, semi-annual: 182 days under ACTUAL, 182.5 under ACT/365.
    auto days = [](Arg basis) { return value_of({"COUPDAYS", 23450, 24302, 2, basis}); };
    EXPECT_EQ(value_of({"COUPDAYS", 23450, 24302, 2}), 180);  // absent: 30/360
    EXPECT_EQ(days(Arg::missing()), 182);                      // missing: ACTUAL (no spreadsheet does)
    EXPECT_EQ(days(NaN), 182);
    EXPECT_EQ(days("act / 365"), 182.5);
    EXPECT_EQ(days("Actual"), 182);
    EXPECT_EQ(days(1.9), 182);  // truncated to 1
    EXPECT_DOUBLE_EQ(value_of({"YEARFRAC", 23407, 23436, Arg::missing()}), 29.0 / 366);
    EXPECT_DOUBLE_EQ(value_of({"ACCRINTM", 23011, 23100, 0.1, 1000, Arg::missing()}),
                     1000 * 0.1 * (89.0 / 365));
    EXPECT_DOUBLE_EQ(value_of({"ACCRINT", 23436, 23572, 23497, 0.06, 1000, 2, "ACTUAL"}),
                     30.0 * 61 / 182);
}

// The schedule through the module against dates stepped with the host's own date service:
// for every settlement day of the three years before each maturity, COUPNUM is the number of
// schedule dates after settlement up to maturity, COUPPCD and COUPNCD the dates around it,
// COUPDAYBS and COUPDAYSNC (ACTUAL) the days from and to them, and COUPDAYS the period.
TEST(FinanceCoupon, ScheduleAgainstTheHostCalendarForEverySettlementDay) {
    struct Maturity { int m, d, y; };
    const Maturity maturities[] = {{7, 15, 2026}, {8, 31, 2026}, {2, 29, 2028}, {2, 28, 2027},
                                   {4, 30, 2027}, {1, 31, 2026}, {3, 30, 2026}, {12, 29, 2025}};
    for (const Maturity& mat : maturities) {
        double maturity = host_day(mat.m, mat.d, mat.y);
        for (int frequency : {1, 2, 4, 6, 12}) {
            int months = 12 / frequency;
            int k = -3 * frequency - 1;  // the schedule index just before settlement
            for (double s = maturity - 3 * 366; s < maturity; ++s) {
                while (schedule_day(mat.m, mat.d, mat.y, months, k + 1) <= s) ++k;
                double prev = schedule_day(mat.m, mat.d, mat.y, months, k);
                double next = schedule_day(mat.m, mat.d, mat.y, months, k + 1);
                SCOPED_TRACE("settlement " + std::to_string(s) + " maturity " +
                             std::to_string(maturity) + " frequency " + std::to_string(frequency));
                ASSERT_EQ(value_of({"COUPNUM", s, maturity, frequency}), -k);
                ASSERT_EQ(value_of({"COUPPCD", s, maturity, frequency}), prev);
                ASSERT_EQ(value_of({"COUPNCD", s, maturity, frequency}), next);
                ASSERT_EQ(value_of({"COUPDAYBS", s, maturity, frequency, 1}), s - prev);
                ASSERT_EQ(value_of({"COUPDAYSNC", s, maturity, frequency, 1}), next - s);
                ASSERT_EQ(value_of({"COUPDAYS", s, maturity, frequency, 1}), next - prev);
            }
        }
    }
}

// Day number to date and back: COUPPCD of a settlement that is a coupon date (the maturity
// 400 years on has the same month, day and month end) converts the settlement to a date in
// the module and back through the host's date service. Every day from 1583 to 2999 and of the
// last years whose maturity the host's calendar still holds, and a stride across the rest.
TEST(FinanceCoupon, CalendarRoundTripAgainstTheHostDateService) {
    auto round_trip = [](double s) {
        auto outcome = e2e::call("FINANCE", {"COUPPCD", s, s + 146097, 1});
        return outcome.status == 0 ? outcome.result : NaN;
    };
    int checked = 0;
    auto check_years = [&](int from, int to) {
        for (int y = from; y <= to; ++y)
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= month_length(m, y); ++d) {
                    double s = host_day(m, d, y);
                    ASSERT_FALSE(is_missing(s)) << y << "-" << m << "-" << d;
                    ASSERT_EQ(round_trip(s), s) << y << "-" << m << "-" << d;
                    ++checked;
                }
    };
    check_years(1583, 2999);
    check_years(19500, 19599);  // the maturity 400 years on is still in the host's calendar
    double first = host_day(1, 1, 1583), last = host_day(12, 31, 19599);
    for (double s = first; s <= last; s += 97) {
        ASSERT_EQ(round_trip(s), s) << s;
        ++checked;
    }
    EXPECT_GT(checked, 600000);
}

// Far from today the calendar repeats every 400 years (146097 days): the keywords give the
// same counts for dates shifted by whole cycles up to the ends of the 32-bit day numbers.
TEST(FinanceCoupon, DatesAtTheEndsOfTheDayNumberRange) {
    const double cycle = 146097;
    const double s0 = 23434, m0 = 24530;  // 28 Feb 2024, 28 Feb 2027
    for (double shift : {14698.0 * cycle, -14698.0 * cycle, 14000.0 * cycle}) {
        double s = s0 + shift, m = m0 + shift;
        ASSERT_LE(m, 2147483647.0);
        ASSERT_GE(s, -2147483648.0);
        for (int frequency : {1, 2, 4, 6, 12}) {
            for (const char* kw : {"COUPNUM", "COUPDAYBS", "COUPDAYSNC", "COUPDAYS"}) {
                SCOPED_TRACE(std::string(kw) + " shifted by " + std::to_string(shift));
                EXPECT_EQ(value_of(with_keyword(kw, {s, m, frequency, 1})),
                          value_of(with_keyword(kw, {s0, m0, frequency, 1})));
            }
        }
        EXPECT_EQ(value_of({"YEARFRAC", s, m, 1}), value_of({"YEARFRAC", s0, m0, 1}));
        EXPECT_EQ(value_of({"ACCRINT", s, s + 60, m, 0.05, 100, 4, 1}),
                  value_of({"ACCRINT", s0, s0 + 60, m0, 0.05, 100, 4, 1}));
    }
    // The largest day number as maturity, the smallest as settlement: a count, not a hang.
    double n = value_of({"COUPNUM", -2147483648.0, 2147483647.0, 12});
    EXPECT_NEAR(n, (2147483647.0 + 2147483648.0) / 365.2425 * 12, 12);
}

TEST(FinanceCoupon, DateReaderErrors) {
    // Each date position of each keyword group once, with every kind of bad date.
    const int INV = STATUS_INVALID_ARG;  // the host sees STATUS_MISSING_ARG folded into this
    const std::vector<e2e::Rejection> cases = {
        {{"COUPNUM", Arg::null_value(), 24302, 2}, INV, 2},
        {{"COUPNUM", Arg::missing(), 24302, 2}, INV, 2},
        {{"COUPNUM", 23450, INF, 2}, INV, 3},
        {{"COUPNUM", 23450, -INF, 2}, INV, 3},
        {{"COUPNUM", NaN, 24302, 2}, INV, 2},
        {{"COUPNUM", 23450, 2147483648.0, 2}, INV, 3},
        {{"COUPNUM", 100.5, 24302, 2}, INV, 2},
        {{"COUPNUM", -3e9, 24302, 2}, INV, 2},
        {{"COUPNUM", -2147483648.5, 24302, 2}, INV, 2},
        {{"ACCRINT", 23436, 100.25, 23497, 0.06, 1000, 2}, INV, 3},
        {{"ACCRINT", 23436, 23572, Arg::missing(), 0.06, 1000, 2}, INV, 4},
        {{"ACCRINTM", 23436, Arg::null_value(), 0.06, 1000}, INV, 3},
        {{"YEARFRAC", 23436.5, 23497}, INV, 2},
    };
    e2e::expect_rejections("FINANCE", cases, true);
    // A date within 1e-12 of its magnitude above a whole day is that day; -3 is 29 Dec 1959.
    EXPECT_EQ(value_of({"COUPNUM", 23450.00000000001, 24302, 2}), 5);
    EXPECT_EQ(value_of({"COUPPCD", -3, 24302, 12}), -17);  // 15 Dec 1959
    EXPECT_EQ(value_of({"YEARFRAC", -3, 0, 1}), 3.0 / 365);
}

TEST(FinanceCoupon, AmountFrequencyAndBasisReaderErrors) {
    const std::vector<e2e::InvalidCase> cases = {
        // Positive amounts: the rate and the par value.
        {{"ACCRINT", 23436, 23572, 23497, 0, 1000, 2}, 5},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, -1000, 2}, 6},
        {{"ACCRINT", 23436, 23572, 23497, Arg::missing(), 1000, 2}, 5},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, Arg::null_value(), 2}, 6},
        {{"ACCRINTM", 23436, 23497, -0.01, 1000}, 4},
        {{"ACCRINTM", 23436, 23497, 0.06, 0}, 5},
        {{"ACCRINTM", 23436, 23497, 0.06, INF}, 5},
        // Frequencies: not whole, below 1, above the 32-bit range, and every whole number the
        // coupon schedule does not know (they used to pass and step by a meaningless month count).
        {{"COUPNUM", 23450, 24302, 0}, 4},
        {{"COUPNUM", 23450, 24302, -2}, 4},
        {{"COUPNUM", 23450, 24302, 2.5}, 4},
        {{"COUPNUM", 23450, 24302, 2147483648.0}, 4},
        {{"COUPNUM", 23450, 24302, Arg::missing()}, 4},
        {{"COUPDAYS", 23450, 24302, 3}, 4},
        {{"COUPDAYBS", 23450, 24302, 5}, 4},
        {{"COUPDAYSNC", 23450, 24302, 24}, 4},
        {{"COUPNCD", 23450, 24302, 2147483647}, 4},
        {{"COUPPCD", 23450, 24302, 7}, 4},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, 1000, 3}, 7},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, 1000, 52}, 7},
        // Bases: out of range, unknown names, empty.
        {{"COUPNUM", 23450, 24302, 2, 5}, 5},
        {{"COUPNUM", 23450, 24302, 2, -1}, 5},
        {{"COUPDAYS", 23450, 24302, 2, "ACTUAL365"}, 5},
        {{"COUPDAYS", 23450, 24302, 2, ""}, 5},
        {{"ACCRINT", 23436, 23572, 23497, 0.06, 1000, 2, 7}, 8},
        {{"ACCRINTM", 23436, 23497, 0.06, 1000, "0"}, 6},
        {{"YEARFRAC", 23436, 23497, 4.5 + 1}, 4},
    };
    e2e::expect_invalid("FINANCE", cases);
    // 4.0000000000001 is taken as the whole number 4.
    EXPECT_EQ(value_of({"COUPDAYS", 23450, 24302, 4.0000000000001, 0}), 90);
}

TEST(FinanceCoupon, DateOrderRules) {
    // Maturity before settlement is refused by all six coupon keywords; equal dates give 0 for
    // COUPDAYS, COUPDAYSNC and COUPNUM (nothing after the dates is read, not even a frequency
    // of 0) and are refused by COUPDAYBS, COUPNCD and COUPPCD.
    for (const char* kw : {"COUPDAYBS", "COUPDAYS", "COUPDAYSNC", "COUPNCD", "COUPNUM", "COUPPCD"}) {
        SCOPED_TRACE(kw);
        EXPECT_REJECTED(e2e::call("FINANCE", with_keyword(kw, {24302, 24301, 2})), STATUS_INVALID_ARG, 3);
        auto equal = e2e::call("FINANCE", with_keyword(kw, {24302, 24302, 0, 9}));
        bool zero = std::string(kw) == "COUPDAYS" || std::string(kw) == "COUPDAYSNC" ||
                    std::string(kw) == "COUPNUM";
        if (zero) {
            EXPECT_EQ(equal.status, 0);
            EXPECT_EQ(equal.result, 0.0);
            EXPECT_TRUE(equal.flagged.empty());
        } else {
            EXPECT_REJECTED(equal, STATUS_INVALID_ARG, 3);
        }
    }
    // The rule runs once both dates are read: a bad maturity is reported as the maturity.
    EXPECT_REJECTED(e2e::call("FINANCE", {"COUPNUM", 24302, Arg::missing(), 2}), STATUS_INVALID_ARG, 3);

    // ACCRINT: settlement before issue flags settlement; equal gives 0 even with a missing rate;
    // the first interest date is compared with nothing.
    EXPECT_REJECTED(e2e::call("FINANCE", {"ACCRINT", 23436, 23572, 23435, 0.06, 1000, 2}),
                    STATUS_INVALID_ARG, 4);
    auto accrint_equal = e2e::call("FINANCE", {"ACCRINT", 23436, 20000, 23436, Arg::missing(), 1000, 2});
    EXPECT_EQ(accrint_equal.status, 0);
    EXPECT_EQ(accrint_equal.result, 0.0);
    EXPECT_TRUE(accrint_equal.flagged.empty());

    // ACCRINTM and YEARFRAC: the second date before the first flags it; equal dates give 0.
    for (const char* kw : {"ACCRINTM", "YEARFRAC"}) {
        SCOPED_TRACE(kw);
        std::vector<Arg> before = with_keyword(kw, {23497, 23496});
        std::vector<Arg> equal = with_keyword(kw, {23497, 23497});
        if (std::string(kw) == "ACCRINTM") {
            before.insert(before.end(), {0.05, 1000});
            equal.insert(equal.end(), {Arg::missing(), 0});
        }
        EXPECT_REJECTED(e2e::call("FINANCE", before), STATUS_INVALID_ARG, 3);
        auto outcome = e2e::call("FINANCE", equal);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, 0.0);
    }
}

// COUPNCD and COUPPCD give the host's day number of the coupon date; a coupon date that the
// host's calendar cannot hold (here: before 1582) is a failed computation, not a success with
// the missing value.
TEST(FinanceCoupon, CouponDateOutsideTheHostCalendarFails) {
    double s = host_day(6, 15, 1583) - 200 * 365, m = s + 1000;
    EXPECT_FAILED(e2e::call("FINANCE", {"COUPNCD", s, m, 2}));
    EXPECT_FAILED(e2e::call("FINANCE", {"COUPPCD", s, m, 2}));
    // The counts of the same dates need no host date.
    EXPECT_GT(value_of({"COUPNUM", s, m, 2}), 0);
}

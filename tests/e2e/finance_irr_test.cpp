// IRR, XNPV and XIRR through the loaded module: values against an independent spreadsheet
// engine (Gnumeric, kept in finance_irr_reference.inc) and against the defining identity (the
// present value at the rate found is 0); where FINANCE deliberately finds another root, or the
// engine has no answer, values worked at high precision (mpmath) from FINANCE's own rules.
// Then every argument rule, the pools, the floating-point state and XIRR's messages.
#include <cmath>
#include <limits>

#include "platform/raise.hpp"
#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct IrrRow {
    std::vector<double> flows;
    double rate;
};
struct XnpvRow {
    double rate;
    std::vector<double> values, days;
    double sum;
};
struct XirrRow {
    std::vector<double> values, days;
    double guess;  // NaN: none
    double rate;
};

const IrrRow IRR_GNUMERIC[] = {
#define IRR_ROWS
#include "tests/e2e/finance_irr_reference.inc"
#undef IRR_ROWS
};
const XnpvRow XNPV_GNUMERIC[] = {
#define XNPV_ROWS
#include "tests/e2e/finance_irr_reference.inc"
#undef XNPV_ROWS
};
const XirrRow XIRR_GNUMERIC[] = {
#define XIRR_ROWS
#include "tests/e2e/finance_irr_reference.inc"
#undef XIRR_ROWS
};

std::vector<Arg> irr_args(const std::vector<double>& flows) {
    std::vector<Arg> args{"IRR"};
    for (double v : flows) args.emplace_back(v);
    return args;
}

std::vector<Arg> xnpv_args(double rate, const std::vector<double>& values,
                           const std::vector<double>& days) {
    std::vector<Arg> args{"XNPV", rate};
    for (double v : values) args.emplace_back(v);
    for (double d : days) args.emplace_back(d);
    return args;
}

std::vector<Arg> xirr_args(const std::vector<double>& values, const std::vector<double>& days,
                           double guess = NaN) {
    std::vector<Arg> args{"XIRR"};
    for (double v : values) args.emplace_back(v);
    for (double d : days) args.emplace_back(d);
    if (!std::isnan(guess)) args.emplace_back(guess);
    return args;
}

std::string describe(const std::vector<double>& xs) {
    std::string s = "(";
    for (size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + std::to_string(xs[i]);
    return s + ")";
}

// |sum of v_i x^i| relative to the sum of the terms' magnitudes, x = 1/(1 + rate), in long
// double: the present value at an internal rate of return vanishes.
long double periodic_residual(const std::vector<double>& flows, double rate) {
    long double x = 1.0L / (1.0L + rate), power = 1, sum = 0, scale = 0;
    for (double v : flows) {
        sum += v * power;
        scale += std::fabs(v * power);
        power *= x;
    }
    return std::fabs(sum) / scale;
}

long double dated_residual(const std::vector<double>& values, const std::vector<double>& days,
                           double rate) {
    long double sum = 0, scale = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        long double term = values[i] * std::pow(1.0L + rate, -(days[i] - days[0]) / 365.0L);
        sum += term;
        scale += std::fabs(term);
    }
    return std::fabs(sum) / scale;
}

void expect_success(const e2e::CallOutcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.flagged.empty());
    EXPECT_TRUE(outcome.log.empty());
    EXPECT_TRUE(outcome.raised.empty());
    EXPECT_EQ(outcome.fp_traps, 0);
}

std::vector<int> message_numbers(const e2e::CallOutcome& outcome) {
    std::vector<int> numbers;
    for (const auto& line : outcome.log) {
        EXPECT_EQ(line.kind, xmdhost::LogEntry::MESSAGE);
        EXPECT_EQ(line.message_set, 744);
        numbers.push_back(line.number);
    }
    return numbers;
}

// The host's result before the call, to see that a handler left it alone.
bool untouched(const e2e::CallOutcome& outcome) { return !outcome.result_written; }

}  // namespace

// ---- IRR -----------------------------------------------------------------------------------

TEST(FinanceIrr, RatesAgreeWithTheSpreadsheetEngineAndZeroThePresentValue) {
    for (const IrrRow& row : IRR_GNUMERIC) {
        SCOPED_TRACE("IRR" + describe(row.flows));
        auto outcome = e2e::call("FINANCE", irr_args(row.flows));
        expect_success(outcome);
        // x = 1/(1 + r) is found, then r = 1/x - 1: near r = 0 the rate keeps about 15
        // decimals, not 15 digits.
        EXPECT_NEAR(outcome.result, row.rate, 1e-12 * std::fabs(row.rate) + 2e-15);
        EXPECT_LT(periodic_residual(row.flows, outcome.result), 1e-13L);
    }
}

TEST(FinanceIrr, WorkedRatesWhereTheEngineHasNoneOrPrefersAnotherRoot) {
    std::vector<double> far_root{-10, 30};
    far_root.resize(58, 0.0);
    far_root.push_back(-1);  // -10 + 30x - x^58
    struct Case {
        std::vector<double> flows;
        double rate, relative;
        const char* why;
    } cases[] = {
        // Beyond the reach of the engine's search from its guess of 0.1.
        {{-1, 1000}, 999, 1e-13, "engine: no answer; one sign change, 1000/1 - 1"},
        {{-100, 0.1}, -0.999, 1e-13, "engine: no answer; 0.1/100 - 1"},
        // The logarithms of both halves are near -690: their difference keeps 13 digits.
        {{-1e-300, 2e-300}, 1, 2e-13, "engine: 0.99999999973; exactly 2/1 - 1"},
        // Roots at x = 1/3 (rate 2) and x = 1.0544 (rate -0.0516): at x = 1/3 the term x^58 is
        // negligible beside 10, so the downward run leaves that root alone and the upward run
        // takes the other. The engine gives 2.
        {far_root, -0.051623590825911540584, 4e-15, "upward run; mpmath root near x = 1.054"},
        // Both Newton runs give up (the end term is negligible at x = 0.00075); Laguerre's
        // stage stops once |P| < 1e-12 of the largest coefficient, about 1e-12 in x.
        {{-6, 8000, 0, -13, 2, -13, 8}, 1332.3333321147232709, 2e-9,
         "Laguerre stage; mpmath root near x = 0.00075"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("IRR") + describe(c.flows) + " [" + c.why + "]");
        auto outcome = e2e::call("FINANCE", irr_args(c.flows));
        expect_success(outcome);
        EXPECT_NEAR(outcome.result, c.rate, c.relative * std::fabs(c.rate));
        // Every answer is a root: the NPV at it small against its terms.
        EXPECT_LT(periodic_residual(c.flows, outcome.result), 1e-10L);
    }
}

TEST(FinanceIrr, ZerosAtEitherEndChangeNothing) {
    const double base = e2e::call("FINANCE", {"IRR", -100, 110}).result;
    EXPECT_NEAR(base, 0.1, 2e-15);
    for (const std::vector<double>& flows :
         {std::vector<double>{0, 0, -100, 110}, {0, 0, 0, 0, -100, 110}, {-100, 110, 0, 0},
          {0, -100, 110, 0, 0, 0}}) {
        SCOPED_TRACE("IRR" + describe(flows));
        auto outcome = e2e::call("FINANCE", irr_args(flows));
        expect_success(outcome);
        EXPECT_EQ(outcome.result, base);
    }
    // 65 flows, the most the host passes: one outlay, then 64 equal returns.
    std::vector<double> long_series{-3000};
    long_series.resize(65, 100.0);
    auto outcome = e2e::call("FINANCE", irr_args(long_series));
    expect_success(outcome);
    EXPECT_LT(periodic_residual(long_series, outcome.result), 1e-14L);
}

TEST(FinanceIrr, FlowsWithoutARootFail) {
    const std::vector<std::vector<double>> cases = {
        {5},                  // one flow
        {0, 0, 0},            // all zero
        {100, 100},           // no sign change
        {-1, -2, 0, -3},      // no sign change
        {7, 0, 0},            // one flow left after the zeros
        {-100, 200, -150},    // two sign changes, no real root: every Laguerre start fails
        {-1e-300, 1e-300, -1e-300},
    };
    for (const auto& flows : cases) {
        SCOPED_TRACE("IRR" + describe(flows));
        auto outcome = e2e::call("FINANCE", irr_args(flows));
        EXPECT_FAILED(outcome);
        EXPECT_TRUE(outcome.log.empty());
    }
}

// Laguerre's method also finds roots on the negative axis, and an accepted Newton step may
// leave (0, 1]: x <= 0 would be a "rate" below -1, where no flow is discounted. The engine
// answers none of these either.
TEST(FinanceIrr, ARootAtOrBelowZeroIsNoRate) {
    for (const std::vector<double>& flows :
         {std::vector<double>{3, 19, -10, 18, 16}, {17, -1, 15, -18, -5, 16},
          {-17, -20, 13, 4, 8, -7}, {-10, -10, 14, 3, -10}}) {
        SCOPED_TRACE("IRR" + describe(flows));
        EXPECT_FAILED(e2e::call("FINANCE", irr_args(flows)));
    }
}

TEST(FinanceIrr, AFlowWithoutAValueIsFlaggedAndAMissingOneIsNot) {
    const auto flagged = e2e::call("FINANCE", {"IRR", -100, Arg::null_value(), 110});
    EXPECT_REJECTED(flagged, STATUS_INVALID_ARG, 3);
    EXPECT_TRUE(flagged.named_pools.empty()) << "no pool before the flows are complete";
    // Every flow is looked at for a value before any is counted as missing.
    EXPECT_REJECTED(e2e::call("FINANCE", {"IRR", Arg::missing(), 50, Arg::null_value()}),
                    STATUS_INVALID_ARG, 4);
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{"IRR", -100, Arg::missing(), 110}, {"IRR", Arg::missing()},
          {"IRR", -100, 110, std::numeric_limits<double>::infinity()},
          {"IRR", NaN, -100, 110}}) {
        auto outcome = e2e::call("FINANCE", args);
        EXPECT_FAILED(outcome);  // STATUS_MISSING_ARG from the handler, nothing flagged
        EXPECT_TRUE(outcome.named_pools.empty()) << "no pool before the flows are complete";
    }
}

TEST(FinanceIrr, TheWorkPoolIsNamedAndGoesWithTheCall) {
    for (const std::vector<double>& flows :
         {std::vector<double>{-100, 30, 40, 50}, {-100, 230, -132}, {100, 100}, {0, 0}}) {
        const auto outcome = e2e::call("FINANCE", irr_args(flows));
        ASSERT_EQ(outcome.named_pools.size(), 1u);
        const xmdhost::NamedPoolReport& pool = outcome.named_pools[0];
        EXPECT_EQ(pool.name, "WORKPOOL");
        EXPECT_EQ(pool.attributes, 0x80000000u);
        EXPECT_EQ(pool.flags_seen, std::vector<uint32_t>{0x80000000u});
        EXPECT_EQ(pool.allocations, 1);
        EXPECT_TRUE(pool.destroyed) << "the module destroys its pool before it returns";
        EXPECT_EQ(pool.live_blocks, 0);
        EXPECT_TRUE(e2e::host().named_pools().empty()) << "the host reaps the pool with the call";
    }
    EXPECT_TRUE(e2e::call("FINANCE", {"IRR", 5}).named_pools.empty());  // too few flows: no pool at all

    e2e::host().refuse_named_pools(true);
    EXPECT_FAILED(e2e::call("FINANCE", {"IRR", -100, 110}));
    e2e::host().refuse_named_pools(false);
    // The shared work pool is not used.
    e2e::host().work_pool().refuse_next();
    expect_success(e2e::call("FINANCE", {"IRR", -100, 110}));
    e2e::host().work_pool().refuse_next(0);
}

// With two or more sign changes the summation of the coefficients' magnitudes runs with every
// exception masked and raises one continuable exception for an overflowing sum; afterwards
// overflow, division by zero and invalid operation trap (the host masks each trap and goes
// on). With one sign change the control register is never touched.
TEST(FinanceIrr, TheSummationRaisesOnOverflowAndLeavesTrappingOn) {
    auto overflowing = e2e::call("FINANCE", {"IRR", 1e308, -1e308, 1e308, -1});
    ASSERT_FALSE(overflowing.raised.empty());
    EXPECT_EQ(overflowing.raised.front(), EXCEPTION_FLT_OVERFLOW);
    EXPECT_GT(overflowing.fp_traps, 0);  // the Newton steps overflow after it

    auto one_change = e2e::call("FINANCE", {"IRR", -1e308, 1e307, 8e307});
    expect_success(one_change);
    EXPECT_LT(periodic_residual({-1e308, 1e307, 8e307}, one_change.result), 1e-13L);  // logs near 709

    expect_success(e2e::call("FINANCE", {"IRR", -100, 230, -132}));  // exact sum: no flags
}

// ---- XNPV ----------------------------------------------------------------------------------

TEST(FinanceXnpv, SumsAgreeWithTheSpreadsheetEngine) {
    for (const XnpvRow& row : XNPV_GNUMERIC) {
        SCOPED_TRACE("XNPV rate " + std::to_string(row.rate) + describe(row.values) + describe(row.days));
        auto outcome = e2e::call("FINANCE", xnpv_args(row.rate, row.values, row.days));
        expect_success(outcome);
        EXPECT_NEAR(outcome.result, row.sum, 2e-14 * std::fabs(row.sum) + 1e-12);
    }
}

TEST(FinanceXnpv, DaysAtTheEndsOfTheRangeAreCountedIn64Bits) {
    // The Julian day of host day 2147483647 does not fit 32 bits, nor does the span from
    // host day -2147483648 to it; both are counted exactly.
    auto top = e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 2147483282.0, 2147483647.0});
    expect_success(top);
    EXPECT_NEAR(top.result, 0, 1e-13);
    // -100 + 110 (1 + 1e-9)^(-4294967295/365) (mpmath); over 11.8 million years the rounding
    // of 1/(1 + 1e-9) alone would move it by 1.1e-7.
    auto span = e2e::call("FINANCE", {"XNPV", 1e-9, -100, 110, -2147483648.0, 2147483647.0});
    expect_success(span);
    EXPECT_NEAR(span.result, 8.7132119819630041788, 1e-13);
}

TEST(FinanceXnpv, ArgumentRules) {
    // An odd count: nothing read, flagged or written.
    auto odd = e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 0});
    EXPECT_EQ(odd.status, STATUS_INVALID_ARG);
    EXPECT_TRUE(odd.flagged.empty());
    EXPECT_TRUE(untouched(odd));
    EXPECT_TRUE(untouched(e2e::call("FINANCE", {"XNPV", Arg::missing(), -100, 110, Arg::null_value()})));

    EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", Arg::missing(), -100, 0}), STATUS_INVALID_ARG, 2);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", Arg::null_value(), -100, 0}), STATUS_INVALID_ARG, 2);
    // Values before their dates, pair by pair: value 1, date 1, value 2, date 2.
    EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", 0.1, -100, Arg::missing(), 0, 365.5}),
                    STATUS_INVALID_ARG, 4);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", 0.1, -100, Arg::missing(), 0.5, 365}),
                    STATUS_INVALID_ARG, 5);
    for (double bad_date : {365.5, 2147483648.0, -3e9, -2147483648.5}) {
        SCOPED_TRACE(bad_date);
        EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 0, bad_date}),
                        STATUS_INVALID_ARG, 6);
    }
    EXPECT_REJECTED(e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 0, Arg::null_value()}),
                    STATUS_INVALID_ARG, 6);
    // Close to a whole day is that day.
    auto near_whole = e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 0, 365.0000000000001});
    expect_success(near_whole);
    EXPECT_NEAR(near_whole.result, 0, 1e-13);
    // Zero and negative values are values; a rate is taken as it is.
    expect_success(e2e::call("FINANCE", {"XNPV", -0.99, 0, -5, 10, 20}));
}

TEST(FinanceXnpv, NoPairOrASumWithoutAValueIsAFailedComputation) {
    EXPECT_FAILED(e2e::call("FINANCE", {"XNPV", 0.1}));
    // A rate of -1: the later flow is discounted by 1/0.
    EXPECT_FAILED(e2e::call("FINANCE", {"XNPV", -1, -100, 110, 0, 365}));
    // Below -1 the discount factor is negative: a fractional year has no real power.
    EXPECT_FAILED(e2e::call("FINANCE", {"XNPV", -2, -100, 110, 0, 100}));
    // A rate of -1 with the other flow earlier: 1/0 to a negative power is 0.
    auto earlier = e2e::call("FINANCE", {"XNPV", -1, -100, 110, 365, 0});
    expect_success(earlier);
    EXPECT_EQ(earlier.result, -100);
}

TEST(FinanceXnpv, ARefusedArrayLeavesTheResultAndGivesBackTheOther) {
    for (int64_t n : {1, 2}) {
        e2e::host().work_pool().refuse_next(n);
        auto outcome = e2e::call("FINANCE", {"XNPV", 0.1, -100, 110, 0, 365});
        EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);  // STATUS_NO_MEMORY, folded
        EXPECT_TRUE(outcome.flagged.empty());
        EXPECT_TRUE(untouched(outcome));
        EXPECT_EQ(outcome.work_pool_live_blocks, 0);
    }
    e2e::host().work_pool().refuse_next(0);
}

// ---- XIRR ----------------------------------------------------------------------------------

TEST(FinanceXirr, RatesAgreeWithTheSpreadsheetEngineAndZeroThePresentValue) {
    for (const XirrRow& row : XIRR_GNUMERIC) {
        SCOPED_TRACE("XIRR" + describe(row.values) + describe(row.days) + " guess " +
                     std::to_string(row.guess));
        auto outcome = e2e::call("FINANCE", xirr_args(row.values, row.days, row.guess));
        expect_success(outcome);
        EXPECT_NEAR(outcome.result, row.rate, 1e-11 * std::fabs(row.rate));
        EXPECT_LT(dated_residual(row.values, row.days, outcome.result), 1e-12L);
    }
}

TEST(FinanceXirr, FlowsBeforeTheFirstDiscountBackwardAndTheThirdStartFindsRemoteRates) {
    // t_1 = -1: -100 + 110 (1 + r) = 0. The engine refuses a date before the first.
    auto outcome = e2e::call("FINANCE", {"XIRR", -100, 110, 365, 0});
    expect_success(outcome);
    EXPECT_NEAR(outcome.result, -1.0 / 11, 1e-15);
    // Steps from 0 and from -0.9 are too large at once; the third start, the rate that grows
    // the earliest flow into the latest, lies next to the root (550000/190)^(365/1674) - 1.
    auto third = e2e::call("FINANCE", {"XIRR", 550000, -190, 2346, 672});
    expect_success(third);
    EXPECT_NEAR(third.result, 4.6855357706301867093, 1e-14 * 4.69);
    auto huge = e2e::call("FINANCE", {"XIRR", 65000, -91, 58, 3});
    expect_success(huge);
    EXPECT_NEAR(huge.result, 8696252212574172747.07, 1e-11 * 8.7e18);  // (65000/91)^(365/55) - 1
    auto three = e2e::call("FINANCE", {"XIRR", 300, -1000, 800, 30, 0, 500});
    expect_success(three);
    EXPECT_LT(dated_residual({300, -1000, 800}, {30, 0, 500}, three.result), 1e-13L);
}

TEST(FinanceXirr, AFailedComputationIsAMessageAndAMissingResult) {
    struct Case {
        std::vector<Arg> args;
        int message;
    } cases[] = {
        {{"XIRR", 100, 100, 0, 365}, 321},             // no root
        {{"XIRR", 100, 100, 0, 365, 0.2}, 321},
        {{"XIRR", -1, 1e300, 0, 1}, 321},              // the third start would be e^252000
        {{"XIRR", 1e-9, 1e-9, 0, 365}, 322},           // no flow large enough for a third start
        {{"XIRR", -100, 110, 7, 7}, 322},              // one day: no span for a third start
        {{"XIRR", -100, 7}, 322},                      // one pair
        {{"XIRR", 0.1}, 322},                          // a guess and no pair
    };
    for (const Case& c : cases) {
        auto outcome = e2e::call("FINANCE", c.args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.result_is_missing());
        EXPECT_TRUE(outcome.flagged.empty());
        EXPECT_EQ(message_numbers(outcome), std::vector<int>{c.message});
    }
}

TEST(FinanceXirr, MessagesAtACountingCallSiteStopAfterFiveAndAClosingOne) {
    const std::vector<Arg> no_root{"XIRR", 100, 100, 0, 365};
    const std::vector<Arg> degenerate{"XIRR", 1e-9, 1e-9, 0, 365};
    for (uint8_t context : {0x48, 0x58, 0x68, 0x88}) {
        SCOPED_TRACE(int(context));
        xmdhost::CallSite site;
        std::vector<std::vector<int>> seen;
        for (int i = 0; i < 8; ++i) {
            seen.push_back(message_numbers(e2e::call("FINANCE", i % 2 ? degenerate : no_root, &site, context)));
            // A success neither reads nor changes the count.
            auto ok = e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365}, &site, context);
            EXPECT_EQ(ok.status, 0);
            EXPECT_EQ(site.site_state, uint64_t(i + 1));
        }
        const std::vector<std::vector<int>> expected = {{321}, {322}, {321}, {322}, {321}, {323}, {}, {}};
        EXPECT_EQ(seen, expected);
        if (context == 0x48) {
            auto closing = e2e::call("FINANCE", no_root, &site, context);
            EXPECT_TRUE(closing.log.empty());
            xmdhost::CallSite fresh;
            fresh.site_state = 5;  // the sixth failure closes
            auto last = e2e::call("FINANCE", degenerate, &fresh, context);
            EXPECT_EQ(e2e::log_texts(last),
                      std::vector<std::string>{"NOTE 744-323: Further XIRR messages are suppressed at this call."});
        }
    }
    // Any other context: every failure has its message and the site keeps no count.
    for (uint8_t context : {0x00, 0x10, 0x49, 0x98}) {
        xmdhost::CallSite site;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(message_numbers(e2e::call("FINANCE", no_root, &site, context)), std::vector<int>{321});
        EXPECT_EQ(site.site_state, 0u);
    }
}

TEST(FinanceXirr, ArgumentRules) {
    // The guess, present with an even count, is read first of all.
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", Arg::missing(), 110, 0, 365, Arg::missing()}),
                    STATUS_INVALID_ARG, 6);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365, Arg::null_value()}),
                    STATUS_INVALID_ARG, 6);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", Arg::null_value()}), STATUS_INVALID_ARG, 2);
    // Then value 1, date 1, value 2, ...; the flags land where the fault is.
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", -100, Arg::missing(), 0, 365}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", -100, 110, 0.5, Arg::missing()}), STATUS_INVALID_ARG, 4);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365.5}), STATUS_INVALID_ARG, 5);
    EXPECT_REJECTED(e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365.5, 0.1}), STATUS_INVALID_ARG, 5);
    // Any guess is a start, even one at or below -1.
    for (double guess : {-1.0, -5.0, 1e6, 0.0}) {
        auto outcome = e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365, guess});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.flagged.empty());
        if (!outcome.result_is_missing()) {
            EXPECT_NEAR(outcome.result, 0.1, 1e-14) << guess;
        }
    }
    for (int64_t n : {1, 2}) {
        e2e::host().work_pool().refuse_next(n);
        auto outcome = e2e::call("FINANCE", {"XIRR", -100, 110, 0, 365});
        EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);  // STATUS_NO_MEMORY, folded
        EXPECT_TRUE(outcome.flagged.empty());
        EXPECT_TRUE(untouched(outcome));
        EXPECT_TRUE(outcome.log.empty());
    }
    e2e::host().work_pool().refuse_next(0);
}

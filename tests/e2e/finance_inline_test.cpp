// The seventeen FINANCE keywords computed inline: values against an independent spreadsheet
// engine (Gnumeric, computed once and kept here) or, where this system deliberately differs,
// against the keyword's own formula worked at high precision; every argument rule and error
// path through the loaded module.
#include <cmath>
#include <limits>

#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::expect_values;

namespace {

const char* G = "gnumeric";
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

}  // namespace

TEST(FinanceInline, SlnPrintsTheStraightLine) {
    auto outcome = e2e::call("FINANCE", {"SLN", 30000, 7500, 10});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.result, 2250);
}

TEST(FinanceInline, DepreciationValues) {
    expect_values({
        {{"DB", 1000000, 100000, 6, 1, 7}, 186083.33333333333333, G},  // rate 0.319, 7 months
        {{"DB", 1000000, 100000, 6, 2, 7}, 259639.41666666666667, G},
        {{"DB", 1000000, 100000, 6, 6, 7}, 55841.756736028452742, G},
        {{"DB", 1000000, 100000, 6, 7, 7}, 15845.098473848073465, G},  // partial last year
        {{"DB", 10000, 1000, 5, 3}, 1469.21409, G},
        {{"DB", 2500, 250, 10, 4, 3}, 307.95380119, G},
        {{"DB", 1000, 0, 5, 2}, 0, G},  // salvage 0: rate 1
        {{"DDB", 2400, 300, 10, 1}, 480, G},
        {{"DDB", 2400, 300, 10, 2}, 384, G},
        {{"DDB", 2400, 300, 10, 10}, 22.122547200000000078, G},
        {{"DDB", 2400, 300, 10, 2, 1.5}, 306, G},
        {{"DDB", 10000, 500, 7.5, 3}, 1434.074074074074074, G},
        {{"DDB", 2400, 3000, 10, 2}, 0, G},
        // A factor that is not positive, null or missing silently means 2.
        {{"DDB", 2400, 300, 10, 2, 0}, 384, "factor taken as 2"},
        {{"DDB", 2400, 300, 10, 2, -1}, 384, "factor taken as 2"},
        {{"DDB", 2400, 300, 10, 2, Arg::missing()}, 384, "factor taken as 2"},
        {{"DDB", 2400, 300, 10, 2, Arg::null_value()}, 384, "factor taken as 2"},
        {{"SLN", 1000, 100, 5}, 180, G},
        {{"SLN", 1000, 100, 2.5}, 360, G},
        {{"SLN", -500, 100, 4}, -150, G},
        {{"SYD", 1000, 100, 5, 1}, 300, G},
        {{"SYD", 1000, 100, 5, 5}, 60, G},
        {{"SYD", 30000, 7500, 10, 1}, 4090.9090909090909092, G},
        {{"SYD", 30000, 7500, 10, 10}, 409.0909090909090909, G},
        {{"SYD", 1000, 100, 5, 7}, -60, G},  // period beyond life: negative weight
        // VDB with no_switch 0 switches to straight line, as the engine's FALSE does.
        {{"VDB", 2400, 300, 10, 0, 1, 2, 0}, 480, G},
        {{"VDB", 2400, 300, 10, 0, 10, 2, 0}, 2100, G},
        {{"VDB", 2400, 300, 10, 3, 7, 2, 0}, 725.48351999999999995, G},
        {{"VDB", 2400, 300, 10, 6, 10, 1.5, 0}, 605.1588375000000002, G},
        {{"VDB", 2400, 300, 10, 2, 9, 1, 0}, 1438.4999999999999999, G},
        // The default here is no switch (the engine's default switches): compared with the
        // engine's no_switch TRUE, which follows the same declining balance.
        {{"VDB", 2400, 300, 10, 0, 1}, 480, "gnumeric, no_switch TRUE"},
        {{"VDB", 2400, 300, 10, 3, 7}, 725.48351999999999995, "gnumeric, no_switch TRUE"},
        {{"VDB", 2400, 300, 10, 0, 10}, 2100, "gnumeric, no_switch TRUE"},
        {{"VDB", 2400, 300, 10, 5, 10, 3, 1}, 103.367999999999999994, "gnumeric, no_switch TRUE"},
        {{"VDB", 2400, 300, 10, 0, 10, 2, Arg::missing()}, 2100, "no_switch missing means 1"},
        {{"VDB", 10000, 1000, 7.5, 2, 7, 1.5}, 4302.848, "declining-balance loop, life 7.5, mpmath"},
        {{"VDB", 2400, 300, 10, 5, 3}, 0, "start after end"},
    }, 1e-14);  // the period loops accumulate a few roundings
}

TEST(FinanceInline, VdbFullLifeWithoutSwitchSumsItsPeriods) {
    // Pure declining balance at factor 1 stops above salvage: the ten periods add up to
    // 2400 (1 - 0.9^10), not to cost - salvage.
    auto no_switch = e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 10, 1});
    EXPECT_EQ(no_switch.status, 0);
    EXPECT_NEAR(no_switch.result, 1563.1717437600000002, 1e-11);
    double sum = 0;
    for (int i = 0; i < 10; ++i) sum += e2e::call("FINANCE", {"VDB", 2400, 300, 10, i, i + 1, 1}).result;
    EXPECT_NEAR(no_switch.result, sum, 1e-9);
    // With the switch to straight line the whole life depreciates cost - salvage.
    EXPECT_EQ(e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 10, 1, 0}).result, 2100);
}

TEST(FinanceInline, RateAndCashFlowValues) {
    expect_values({
        {{"EFFECT", 0.1, 2}, 0.1025, G},
        {{"EFFECT", 0.0525, 4}, 0.053542667370758056643, G},
        {{"EFFECT", 0.12, 12}, 0.12682503013196972067, G},
        {{"EFFECT", 0.001, 365}, 0.001000498795477285266, G},
        {{"EFFECT", -0.5, 4}, -0.413818359375, "(1 - 0.5/4)^4 - 1; the engine refuses negative rates"},
        {{"NOMINAL", 0.1025, 2}, 0.1, G},
        {{"NOMINAL", 0.053543, 4}, 0.052500319868355864309, G},
        {{"NOMINAL", 0.12, 12}, 0.11386551521499568951, G},
        {{"NOMINAL", 0.0001, 365}, 9.99950140305699857E-05, G},
        {{"NOMINAL", -0.5, 2}, -0.58578643762690495119, "2 (0.5^(1/2) - 1); the engine refuses"},
        {{"FVSCHEDULE", 1, 0.1, 0.2}, 1.32, G},
        {{"FVSCHEDULE", 1000, 0.09, 0.11, 0.1}, 1330.89, G},
        {{"FVSCHEDULE", 1000}, 1000, "no rates: the principal"},
        {{"ISPMT", 0.1, 1, 4, 1000}, -75, G},
        {{"ISPMT", 0.1 / 12, 1, 36, 8000000}, -64814.81481481481482, G},
        {{"ISPMT", 0.1, 4, 4, 1000}, 0, G},
        {{"ISPMT", 0.08, 6, 5, 1000}, 16, "(-1000 0.08)(5 - 6)/5: period not tested against nper"},
        {{"MIRR", -120000, 39000, 30000, 21000, 37000, 46000, 0.1, 0.12}, 0.1260941303659051532, G},
        {{"MIRR", -120000, 39000, 30000, 21000, 0.1, 0.12}, -0.04804465524998081748, G},
        {{"MIRR", -120000, 39000, 30000, 21000, 37000, 46000, 0.1, 0.14}, 0.1347591108283148543, G},
        {{"MIRR", 1000, -500, -600, 300, 800, 0.07, 0.05}, 0.23824188785595088662, G},
        {{"NPER", 0.01, -100, -1000, 10000, 1}, 59.67386567429462559, G},
        {{"NPER", 0.01, -100, -1000, 10000}, 60.08212285376172256, G},
        {{"NPER", 0.01, -100, -1000}, -9.578594039813166668, G},
        {{"NPER", 0.1, -110, 100}, 1.0000000000000000001, G},
        {{"NPER", 0.005, -250, 10000, 0, 1}, 44.490966658317268965, G},
        // Only type 1 pays at the start: 2 and -3 compute as type 0, null and missing are 0.
        {{"NPER", 0.01, -100, -1000, 10000, 2}, 60.08212285376172256, "gnumeric, as type 0"},
        {{"NPER", 0.01, -100, -1000, 10000, -3}, 60.08212285376172256, "gnumeric, as type 0"},
        {{"NPER", 0.01, -100, -1000, 10000, Arg::missing()}, 60.08212285376172256, "type 0"},
        {{"NPER", 0.01, -100, -1000, 10000, Arg::null_value()}, 60.08212285376172256, "type 0"},
        {{"NPV", 0.1, -10000, 3000, 4200, 6800}, 1188.4434123352230022, G},
        {{"NPV", 0.08, 8000, 9200, 10000, 12000, 14500}, 41922.0615549323722, G},
        {{"NPV", 0.1, 110}, 100, G},
        {{"NPV", 0.1, 0, 121}, 100, G},
        {{"NPV", 0.1}, 0, "no flows"},
    }, 4e-15);
}

TEST(FinanceInline, PriceFractionAndTreasuryBillValues) {
    expect_values({
        {{"DOLLARDE", 1.02, 16}, 1.125, G},
        {{"DOLLARDE", 1.1, 32}, 1.3125, G},
        {{"DOLLARDE", -1.02, 16}, -1.125, G},
        {{"DOLLARDE", 1.125, 100}, 1.125, G},
        {{"DOLLARDE", 1.125, 10}, 1.125, G},
        {{"DOLLARDE", 100.24, 32}, 100.75, G},
        {{"DOLLARFR", 1.125, 16}, 1.02, G},
        {{"DOLLARFR", 1.125, 32}, 1.04, G},
        {{"DOLLARFR", -1.125, 16}, -1.02, G},
        {{"DOLLARFR", 1.0625, 8}, 1.05, G},
        {{"DOLLARFR", 100.75, 32}, 100.24, G},
        {{"TBILLPRICE", 39538, 39600, 0.09}, 98.45, G},
        {{"TBILLPRICE", 39000, 39072, 0.05}, 99, G},
        {{"TBILLPRICE", 39000, 39300, 0.045}, 96.25, G},
        {{"TBILLPRICE", 39072, 39000, 0.05}, 101, "maturity before settlement: (1 + 0.05 72/360) 100"},
        {{"TBILLYIELD", 39538, 39600, 98.45}, 0.09141696292534281378, G},
        {{"TBILLYIELD", 39000, 39072, 99}, 0.050505050505050505047, G},
        {{"TBILLYIELD", 39000, 39300, 96.5}, 0.043523316062176165806, G},
        {{"TBILLEQ", 39538, 39600, 0.0914}, 0.094151493565943016354, G},
        {{"TBILLEQ", 39000, 39072, 0.05}, 0.05120650953984287318, G},
        {{"TBILLEQ", 39000, 39182, 0.06}, 0.062736335510484702645, G},
    }, 4e-15);
    // Beyond 182 days the yield of a bond with one coupon before maturity (the engine keeps the
    // short formula): (sqrt(D) - t)/(t - 1/2) worked in double precision in the same order of
    // operations. Both differences cancel, so a 30-digit evaluation agrees only to ~1e-12.
    expect_values({
        {{"TBILLEQ", 39000, 39183, 0.06}, 0.06274174274076054, "long formula"},
        {{"TBILLEQ", 39000, 39300, 0.05}, 0.052361626651950016, "long formula"},
        {{"TBILLEQ", 39000, 39365, 0.04}, 0.041832345790172365, "long formula"},
        {{"TBILLEQ", 39000, 39250, 0.1}, 0.10739808676022969, "long formula"},
    }, 1e-15);
    expect_values({
        {{"TBILLEQ", 39000, 39183, 0.06}, 0.062741742740708359158, "long formula, mpmath"},
        {{"TBILLEQ", 39000, 39365, 0.04}, 0.041832345790172142949, "long formula, mpmath"},
    }, 2e-12);
}

TEST(FinanceInline, RequiredNumbersRejectNullAndMissing) {
    const std::vector<e2e::Rejection> cases = {
        {{"SLN", Arg::null_value(), 7500, 10}, STATUS_INVALID_ARG, 2},
        {{"SLN", Arg::missing(), 7500, 10}, STATUS_INVALID_ARG, 2},
        {{"SLN", 30000, INF, 10}, STATUS_INVALID_ARG, 3},
        {{"SLN", 30000, -INF, 10}, STATUS_INVALID_ARG, 3},
        {{"SLN", 30000, 7500, NaN}, STATUS_INVALID_ARG, 4},
        // Whole numbers: null and missing come before the whole-number test, so a NaN never
        // truncates into an integer.
        {{"SYD", 1000, 100, NaN, 1}, STATUS_INVALID_ARG, 4},
        {{"SYD", 1000, 100, 5, Arg::null_value()}, STATUS_INVALID_ARG, 5},
        {{"DB", 1000, 100, 5, 1, NaN}, STATUS_INVALID_ARG, 6},
        {{"EFFECT", 0.1, -INF}, STATUS_INVALID_ARG, 3},
    };
    e2e::expect_rejections("FINANCE", cases, true);
}

TEST(FinanceInline, WholeNumbersTakeATinyExcessButNoShortfall) {
    // SYD(1000, 100, life, 1) = 900 life 2 / life / (1 + life) = 1800 / (1 + life).
    EXPECT_NEAR(e2e::call("FINANCE", {"SYD", 1000, 100, 3.0000000000001, 1}).result, 450, 1e-12);
    EXPECT_NEAR(e2e::call("FINANCE", {"SYD", 1000, 100, 5, 1.0000000000000002}).result, 300, 1e-12);
    for (double life : {2.9999999999999, 2147483648.0, -3000000000.0, 2.5, 0.0, -1.0}) {
        SCOPED_TRACE(life);
        EXPECT_REJECTED(e2e::call("FINANCE", {"SYD", 1000, 100, life, 1}), STATUS_INVALID_ARG, 4);
    }
    // The largest whole number passes the test (and SYD does not compare period with life).
    auto largest = e2e::call("FINANCE", {"SYD", 1000, 100, 2147483647.0, 1});
    EXPECT_EQ(largest.status, 0);
    EXPECT_NEAR(largest.result, 1800 / 2147483648.0, 1e-20);
}

TEST(FinanceInline, OptionalArgumentsAndTheirDefaults) {
    // DB month: required once the count reaches it.
    EXPECT_REJECTED(e2e::call("FINANCE", {"DB", 1000, 100, 5, 1, Arg::null_value()}), STATUS_INVALID_ARG, 6);
    EXPECT_REJECTED(e2e::call("FINANCE", {"DB", 1000, 100, 5, 1, Arg::missing()}), STATUS_INVALID_ARG, 6);
    EXPECT_EQ(e2e::call("FINANCE", {"DB", 10000, 1000, 5, 1, 12}).result,
              e2e::call("FINANCE", {"DB", 10000, 1000, 5, 1}).result);
    // VDB factor: required once reached; no_switch: absent, null or missing means 1.
    EXPECT_REJECTED(e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 1, Arg::null_value()}), STATUS_INVALID_ARG, 7);
    EXPECT_REJECTED(e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 1, Arg::missing()}), STATUS_INVALID_ARG, 7);
    auto null_switch = e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 10, 1, Arg::null_value()});
    EXPECT_NEAR(null_switch.result, 1563.17174376, 1e-9);
    // no_switch must be exactly 0 or 1.
    for (double v : {2.0, -1.0, 0.5, 1.0000000000000002})
        EXPECT_REJECTED(e2e::call("FINANCE", {"VDB", 2400, 300, 10, 0, 1, 2, v}), STATUS_INVALID_ARG, 8);
    // NPER fv: required once reached. type: any exact integer, nothing else.
    EXPECT_REJECTED(e2e::call("FINANCE", {"NPER", 0.01, -100, -1000, Arg::null_value()}), STATUS_INVALID_ARG, 5);
    EXPECT_REJECTED(e2e::call("FINANCE", {"NPER", 0.01, -100, -1000, Arg::missing()}), STATUS_INVALID_ARG, 5);
    for (double type : {1.0000000000001, 0.5, 3e9})
        EXPECT_REJECTED(e2e::call("FINANCE", {"NPER", 0.01, -100, -1000, 0, type}), STATUS_INVALID_ARG, 6);
}

TEST(FinanceInline, DomainAndRelationTestsFlagTheirArgument) {
    const std::vector<e2e::InvalidCase> cases = {
        {{"DB", 1000, 100, 0, 1}, 4},           {{"DB", 1000, 100, 5, 0}, 5},
        {{"DB", 1000, 100, 5, 1, 0}, 6},        {{"DB", 1000, 100, 5, 7}, 5},  // life + 2
        {{"DDB", 2400, 300, 0, 1}, 4},          {{"DDB", 2400, 300, 10, 11}, 5},
        {{"DDB", 2400, 300, 10, 0}, 5},         {{"SLN", 1000, 100, -1}, 4},
        {{"SYD", 1000, 100, 5, 0}, 5},          {{"VDB", 2400, 300, 0, 0, 1}, 4},
        {{"VDB", 2400, 300, 10, -1, 1}, 5},     {{"VDB", 2400, 300, 10, 11, 1}, 5},
        {{"VDB", 2400, 300, 10, 0, 0}, 6},      {{"VDB", 2400, 300, 10, 0, 11}, 6},
        {{"VDB", 2400, 300, 10, 0, 1, 0}, 7},   {{"VDB", 2400, 300, 10, 0, 1, -1}, 7},
        {{"VDB", 2400, 300, 10, 0, 1, 2, 2}, 8},
        {{"EFFECT", 0.1, 0}, 3},                {{"NOMINAL", 0.1, 0.5}, 3},
        // Rates that must be positive (the engine takes zero and negative rates).
        {{"ISPMT", 0, 1, 4, 1000}, 2},          {{"ISPMT", 0.1, 0, 4, 1000}, 3},
        {{"ISPMT", 0.1, 1, 0, 1000}, 4},        {{"ISPMT", 0.1, 1, 4, Arg::missing()}, 5},
        {{"NPER", 0, -100, 1000}, 2},           {{"NPER", -0.1, -100, 1000}, 2},
        {{"NPV", 0, 100}, 2},                   {{"NPV", -0.5, 100}, 2},
        {{"MIRR", -100, 200, 0.1, 0}, 5},       {{"MIRR", -100, 200, 0, 0.1}, 4},
        {{"DOLLARDE", 1.02, 0}, 3},             {{"DOLLARFR", 1.02, 1.5}, 3},
        {{"TBILLPRICE", 0, 39072, 0.05}, 2},    {{"TBILLPRICE", 39000, 0, 0.05}, 3},
        {{"TBILLPRICE", 39000, 39072, 0}, 4},   {{"TBILLYIELD", 39000, 39072, 0}, 4},
        {{"TBILLEQ", 39000, 39072, -0.05}, 4},
        // Settlement not before maturity rejects the maturity: TBILLEQ after the discount,
        // TBILLYIELD before the price.
        {{"TBILLEQ", 39000, 39000, 0.05}, 3},   {{"TBILLEQ", 39100, 39000, 0}, 4},
        {{"TBILLYIELD", 39000, 39000, 99}, 3},  {{"TBILLYIELD", 39100, 39000, 0}, 3},
    };
    e2e::expect_invalid("FINANCE", cases);
}

TEST(FinanceInline, VariableListsAreReadInTheirOrder) {
    const std::vector<e2e::InvalidCase> cases = {
        // FVSCHEDULE from the first rate up; NPV and MIRR flows from the last one down.
        {{"FVSCHEDULE", 1, Arg::missing(), 0.1, Arg::missing()}, 3},
        {{"FVSCHEDULE", Arg::null_value(), Arg::missing()}, 2},
        {{"NPV", 0.1, Arg::missing(), 1, Arg::missing()}, 5},
        {{"NPV", Arg::missing(), Arg::missing()}, 2},
        {{"MIRR", Arg::missing(), 1, Arg::missing(), 0.1, 0.1}, 4},
        // The reinvestment rate (last) before the finance rate before the flows.
        {{"MIRR", Arg::missing(), 0.1, Arg::missing()}, 4},
        {{"MIRR", Arg::missing(), Arg::missing(), 0.1}, 3},
    };
    e2e::expect_invalid("FINANCE", cases);
}

TEST(FinanceInline, FailedComputationsFlagNothing) {
    const std::vector<Arg> cases[] = {
        {"MIRR", 100, 200, 300, 0.1, 0.1},       // no negative flow
        {"MIRR", 0.1},                           // no finance rate, no flows
        {"MIRR", 0.1, 0.1},                      // no flows
        {"MIRR", -100, 0.1, 0.1},                // no positive value
        {"NPER", 0.1, 10, 100, 100},             // pmt - fv rate = 0
        {"NPER", 0.1, -100, 2000},               // no positive solution
        {"TBILLEQ", 1, 366, 1},                  // negative discriminant
        {"TBILLEQ", 1, 101, 3.6},                // discount days = 360
        // Results that would be a NaN or an infinity.
        {"EFFECT", -4, 4},                       // r/n = -1
        {"EFFECT", -9, 4},
        {"NOMINAL", -1, 4},
        {"NOMINAL", -2, 2},
        {"DB", 1000, -100, 5, 1},                // negative salvage/cost
        {"DB", -1000, 100, 5, 2},
        {"DB", 0, 100, 5, 1},                    // cost 0
        {"DB", 0, 0, 5, 1},
        {"DOLLARDE", 2147483648.5, 16},          // beyond the 32-bit split
        {"DOLLARDE", -3e9, 8},
        {"DOLLARFR", 2147483648.0, 16},
        {"DOLLARFR", -1e300, 8},
        {"SLN", 1e308, -1e308, 0.5},             // overflow
        {"FVSCHEDULE", 1e300, 1e10, 1e10},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(e2e::describe_call("FINANCE", args));
        auto outcome = e2e::call("FINANCE", args);
        EXPECT_FAILED(outcome);
        EXPECT_TRUE(outcome.log.empty());
    }
    // Just inside the 32-bit split, and a negative salvage/cost of zero magnitude, still answer.
    EXPECT_EQ(e2e::call("FINANCE", {"DOLLARDE", 2147483647.5, 2}).result, 2147483649.5);
    EXPECT_EQ(e2e::call("FINANCE", {"DB", -1000, 0, 5, 1}).status, 0);
}

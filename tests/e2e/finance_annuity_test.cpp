// The annuity keywords FV, PV, PMT, IPMT, PPMT, CUMIPMT, CUMPRINC and RATE through the loaded
// module: values against Gnumeric (computed once, kept here) or, where this system
// deliberately differs from spreadsheets, against the annuity equation worked by hand; the
// argument rules of each keyword and its failed computations.
#include <cmath>
#include <limits>

#include "tests/e2e/support.hpp"

using e2e::Arg;
using e2e::expect_values;
using e2e::value_of;

namespace {

const char* G = "gnumeric";
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

}  // namespace

TEST(FinanceAnnuity, ValuesAgreeWithGnumeric) {
    expect_values({
        {{"FV", 0.1, 2, -100}, 210, G},
        {{"FV", 0.1, 2, -100, 0, 1}, 231, G},
        {{"FV", 0.005, 360, -500, -20000, 0}, 622709.02547158594194, G},
        {{"FV", 0.005, 360, -500, -20000, 1}, 625220.31307771755, G},
        {{"PV", 0.1, 1, -110}, 100, G},
        {{"PV", 0.1, 1, -110, 0, 1}, 110, G},
        {{"PV", 0.0425, 30, -1200, 5000}, 18700.361746175303582, G},
        {{"PV", -0.01, 12, -100, 500, 1}, 704.87413531851573534, G},
        {{"PMT", 0.1, 1, 100}, -110, G},
        {{"PMT", 0.1, 1, 100, 0, 1}, -100, G},
        {{"PMT", 0.004, 360, 250000, -10000}, -1299.1968504192030238, G},
        {{"PMT", 0.004, 360, 250000, -10000, 1}, -1294.0207673498038087, G},
        {{"IPMT", 0.01, 1, 12, 1000}, -10, G},
        {{"IPMT", 0.004, 100, 360, 250000, -10000}, -854.9804530976591959, G},
        {{"IPMT", 0.004, 100, 360, 250000, -10000, 1}, -851.5741564717721075, G},
        {{"PPMT", 0.004, 100, 360, 250000, -10000}, -444.2163973215438279, G},
        {{"PPMT", 0.004, 100, 360, 250000, -10000, 1}, -442.4466108780317012, G},
        {{"CUMIPMT", 0.0075, 360, 125000, 13, 24}, -11135.23213075084269, G},
        {{"CUMIPMT", 0.0075, 360, 125000, 1, 1}, -937.5, G},
        {{"CUMIPMT", 0.0075, 360, 125000, 13, 24, 1}, -11052.339583871804158, G},
        {{"CUMPRINC", 0.0075, 360, 125000, 13, 24}, -934.1071234208982983, G},
        {{"CUMPRINC", 0.0075, 360, 125000, 13, 24, 1}, -927.1534723780628265, G},
        {{"RATE", 10, -100, -50, 2000}, 0.12887556879617851308, G},
        {{"RATE", 36, -300, 8000}, 0.017215488459916484436, G},
        {{"RATE", 36, -300, 8000, 0, 1}, 0.018328270299335625373, G},
        {{"RATE", 240, -1000, 0, 500000}, 0.00555078190408192755, G},
    }, 1e-12);
}

TEST(FinanceAnnuity, OnlyTimingOneMeansPaymentAtTheStart) {
    // Spreadsheets read any non-zero timing as the start; here 0, −1 and −2 all mean the end.
    for (Arg t : {Arg(-1), Arg(-2), Arg::missing(), Arg::null_value()}) {
        EXPECT_EQ(value_of({"FV", 0.1, 2, -100, 0, t}), value_of({"FV", 0.1, 2, -100}));
        EXPECT_EQ(value_of({"PMT", 0.1, 1, 100, 0, t}), value_of({"PMT", 0.1, 1, 100}));
        EXPECT_EQ(value_of({"CUMIPMT", 0.01, 12, 1000, 1, 1, t}), -10.0);  // −pv·r, worked
    }
    // Paid at the start, period 1 carries no interest and the payment is all principal
    // (Gnumeric charges −pv·r/(1 + r) here).
    EXPECT_EQ(value_of({"IPMT", 0.01, 1, 12, 1000, 0, 1}), 0.0);
    EXPECT_EQ(value_of({"PPMT", 0.01, 1, 12, 1000, 0, 1}), value_of({"PMT", 0.01, 12, 1000, 0, 1}));
    EXPECT_EQ(value_of({"CUMIPMT", 0.01, 12, 1000, 1, 1, 1}), 0.0);
    EXPECT_EQ(value_of({"CUMPRINC", 0.01, 12, 1000, 1, 1, 1}), value_of({"PMT", 0.01, 12, 1000, 0, 1}));
}

TEST(FinanceAnnuity, TimingMustBeAnExactIntegerNotAboveOne) {
    const std::vector<e2e::InvalidCase> cases = {
        {{"FV", 0.1, 2, -100, 0, 2}, 6},
        {{"PV", 0.1, 2, -100, 0, 1.0000000000001}, 6},
        {{"PMT", 0.1, 2, 100, 0, 0.5}, 6},
        {{"IPMT", 0.1, 1, 2, 100, 0, 2}, 7},
        {{"PPMT", 0.1, 1, 2, 100, 0, 3}, 7},
        {{"CUMIPMT", 0.1, 2, 100, 1, 2, 2}, 7},
        {{"CUMPRINC", 0.1, 2, 100, 1, 2, 2}, 7},
        {{"RATE", 2, -10, 100, 0, 2}, 6},
    };
    e2e::expect_invalid("FINANCE", cases);
}

TEST(FinanceAnnuity, ArgumentsAreCheckedInOrder) {
    const std::vector<e2e::InvalidCase> cases = {
        // Rates: positive except for PV (above −1); RATE has none.
        {{"FV", 0, 2, -100}, 2},
        {{"FV", -0.1, 2, -100}, 2},
        {{"PMT", 0, 2, 100}, 2},
        {{"IPMT", 0, 1, 2, 100}, 2},
        {{"PPMT", 0, 1, 2, 100}, 2},
        {{"CUMIPMT", 0, 2, 100, 1, 2}, 2},
        {{"CUMPRINC", 0, 2, 100, 1, 2}, 2},
        {{"PV", -1, 2, -100}, 2},
        {{"PV", NaN, 2, -100}, 2},
        {{"PMT", INF, 2, 100}, 2},
        {{"PMT", Arg::null_value(), 2, 100}, 2},
        // Counts of periods: whole numbers of at least 1.
        {{"FV", 0.1, 0, -100}, 3},
        {{"PV", 0.1, 2.5, -100}, 3},
        {{"PMT", 0.1, 2.9999999999999, 100}, 3},
        {{"RATE", 2147483648.0, -10, 100}, 2},
        {{"RATE", 0, -10, 100}, 2},
        {{"IPMT", 0.1, 0, 2, 100}, 3},
        {{"IPMT", 0.1, 1, 0, 100}, 4},
        {{"CUMPRINC", 0.1, 0, 100, 1, 1}, 3},
        {{"CUMPRINC", 0.1, 2, 100, 0, 1}, 5},
        {{"CUMPRINC", 0.1, 2, 100, 1, 0}, 6},
        // The period within the term.
        {{"IPMT", 0.1, 3, 2, 100}, 3},
        {{"PPMT", 0.1, 3, 2, 100}, 3},
        // Required amounts.
        {{"PV", 0.1, 2, Arg::null_value()}, 4},
        {{"PMT", 0.1, 2, Arg::missing()}, 4},
        {{"IPMT", 0.1, 1, 2, NaN}, 5},
        {{"RATE", 2, Arg::missing(), 100}, 3},
        {{"RATE", 2, -10, Arg::null_value()}, 4},
        {{"FV", 0.1, 2, Arg::null_value()}, 4},
        // CUMIPMT wants a positive pv, CUMPRINC does not.
        {{"CUMIPMT", 0.1, 2, 0, 1, 2}, 4},
        {{"CUMIPMT", 0.1, 2, -100, 1, 2}, 4},
        {{"CUMIPMT", 0.1, 2, 100, 1.5, 2}, 5},
        {{"CUMIPMT", 0.1, 2, 100, 1, -3000000000.0}, 6},
        // CUMPRINC's relations after an exact type, before its upper bound.
        {{"CUMPRINC", 0.1, 2, 100, 3, 3, 2}, 5},
        {{"CUMPRINC", 0.1, 2, 100, 1, 3, 2}, 6},
        {{"CUMPRINC", 0.1, 2, 100, 2, 1, 2}, 5},
        {{"CUMPRINC", 0.1, 2, 100, 3, 3, 0.5}, 7},
    };
    e2e::expect_invalid("FINANCE", cases);
}

TEST(FinanceAnnuity, LooseIntegersAndDefaults) {
    // A count a little above a whole number is that number; a CUMIPMT range needs no order.
    EXPECT_NEAR(value_of({"PMT", 0.1, 1.0000000000001, 100}), -110.0, 1e-12);
    EXPECT_EQ(value_of({"CUMIPMT", 0.1, 5, 100, 5, 4}), 0.0);
    EXPECT_NEAR(value_of({"CUMPRINC", 0.1, 2, -100, 1, 2}), 100.0, 1e-12);  // pv of any sign
    // Optional amounts: absent, null and missing are 0.
    for (Arg fv : {Arg::missing(), Arg::null_value(), Arg(0)}) {
        EXPECT_NEAR(value_of({"PV", 0.1, 1, -110, fv}), 100.0, 1e-12);
        EXPECT_NEAR(value_of({"PMT", 0.1, 1, 100, fv}), -110.0, 1e-12);
        EXPECT_EQ(value_of({"IPMT", 0.01, 1, 12, 1000, fv}), -10.0);
        EXPECT_NEAR(value_of({"RATE", 12, value_of({"PMT", 0.01, 12, 1000}), 1000, fv}), 0.01, 1e-12);
    }
    // FV: a missing pmt is no payment; a missing pv is 0, but not both missing at once.
    EXPECT_EQ(value_of({"FV", 0.1, 2, Arg::missing()}), 0.0);
    EXPECT_EQ(value_of({"FV", 0.1, 2, Arg::missing(), Arg::null_value()}), 0.0);
    EXPECT_NEAR(value_of({"FV", 0.1, 2, Arg::missing(), -100}), 121.0, 1e-12);
    EXPECT_NEAR(value_of({"FV", 0.1, 2, -100, Arg::missing()}), 210.0, 1e-12);
    EXPECT_REJECTED(e2e::call("FINANCE", {"FV", 0.1, 2, Arg::missing(), Arg::missing()}),
                    STATUS_INVALID_ARG, 5);
}

TEST(FinanceAnnuity, FailedComputations) {
    const std::vector<std::vector<Arg>> cases = {
        // (1 + r)^nper beyond the doubles: 1025·ln 2 > 709.782712893384.
        {"FV", 1, 1025, -1},
        {"PMT", 1, 1025, 100},
        {"PPMT", 1, 1, 1025, 100},
        {"CUMPRINC", 1, 1025, 100, 1, 1},
        {"PV", -0.5, 1025, -1},
        // A result beyond the doubles.
        {"FV", 1, 1020, -1e300},
        // No periods: no payment exists.
        {"CUMIPMT", 0.05, 0, 1000, 1, 0},
        {"CUMIPMT", 0.05, 0, 1000, 1, 0, 1},
        // RATE without payments and without a growth to explain; without any root.
        {"RATE", 10, 0, 100, 200},
        {"RATE", 10, 0, 100},
        {"RATE", 10, 100, 1000, 100},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(e2e::describe_call("FINANCE", args));
        auto outcome = e2e::call("FINANCE", args);
        EXPECT_FAILED(outcome);
        EXPECT_TRUE(outcome.log.empty());
    }
}

TEST(FinanceAnnuity, PresentValueAtZeroRateSumsThePayments) {
    // The limit of the annuity term: −fv − pmt·nper (Gnumeric gives 47 as well).
    EXPECT_EQ(value_of({"PV", 0, 10, -5, 3}), 47.0);
    EXPECT_EQ(value_of({"PV", 0, 10, -5, 3, 1}), 47.0);
}

TEST(FinanceAnnuity, RateFromAStartThatIsNoRate) {
    // −pmt/pv = −2 and −pmt/0: the solver starts at 0.1 instead (Gnumeric's values).
    EXPECT_NEAR(value_of({"RATE", 10, -100, -50, 2000}), 0.12887556879617851308, 1e-12);
    EXPECT_NEAR(value_of({"RATE", 240, -1000, 0, 500000, 1}), 0.0055127198036698728933, 1e-14);
    // Without payments the closed form: 2^(1/10) − 1.
    EXPECT_NEAR(value_of({"RATE", 10, 0, -100, 200}), std::pow(2.0, 0.1) - 1, 1e-15);
}

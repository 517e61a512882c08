// The density functions' shared dispatcher and their four entries: the name search, the count
// notes naming the calling function, message 55, and the statuses and values the host sees.
#include <cmath>
#include <cstdint>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

const char* const DENSITY_FUNCTIONS[] = {"LOGPDF", "LOGPMF", "PDF", "PMF"};
constexpr double LOG_ZERO_VALUE = -1.3407807929942596e154;
constexpr uint32_t FLOAT_OVERFLOW_CODE = 0xC0000091u;

}  // namespace

TEST(DensityDispatch, NamesSelectTheSameRowsAsSquantile) {
    // The row is read from the count note of a call with ten arguments, more than any row but
    // NORMALMIX takes (whose k = 1 wants six).
    struct Case { const char* name; const char* row; };
    const Case cases[] = {
        {"normal", "NORMAL"}, {"NORMALM", "NORMAL"}, {"NORMALMIX", "NORMALMIX"}, {"t", "T"},
        {"f", "F"}, {"TWEE", "TWEEDIE"}, {"TW", "T"}, {"gaus", "GAUSSIAN"}, {"wald", "WALD"},
        {"GENPOI", "GENPOISSON"}, {"Bern", "BERNOULLI"},
    };
    for (const Case& c : cases) {
        std::vector<Arg> args(10, Arg(1.0));
        args[0] = Arg(c.name);
        auto outcome = e2e::call("LOGPDF", args);
        ASSERT_GE(outcome.log.size(), 2u) << c.name;
        EXPECT_EQ(outcome.log[0].args.at(1), c.row) << c.name;
    }
}

TEST(DensityDispatch, UnknownNameGivesMessage55WithTheCallingFunction) {
    for (const char* function : DENSITY_FUNCTIONS) {
        for (Arg name : {Arg("x"), Arg("TX"), Arg("GENP"), Arg(""), Arg("   "), Arg::null_value()}) {
            auto outcome = e2e::call(function, {name, 0.5});
            EXPECT_EQ(outcome.status, STATUS_INVALID_ARG) << function;
            EXPECT_FALSE(outcome.result_written) << function;
            EXPECT_EQ(outcome.flagged, std::vector<int>{1});
            ASSERT_EQ(outcome.log.size(), 1u);
            EXPECT_EQ(outcome.log[0].kind, xmdhost::LogEntry::MESSAGE);
            EXPECT_EQ(outcome.log[0].message_set, 744);
            EXPECT_EQ(outcome.log[0].number, 55);
            EXPECT_EQ(outcome.log[0].insert, function);
        }
    }
}

TEST(DensityDispatch, CountNotesNameTheCallingFunction) {
    for (const char* function : DENSITY_FUNCTIONS) {
        auto too_few = e2e::call(function, {"BERNOULLI", 0.5});
        EXPECT_FAILED(too_few);
        ASSERT_EQ(too_few.log.size(), 2u);
        EXPECT_EQ(too_few.log[0].format, "%3zThe Function %s with %s as its first argument");
        EXPECT_EQ(too_few.log[0].args, (std::vector<std::string>{function, "BERNOULLI"}));
        EXPECT_EQ(too_few.log[1].format, "%tneeds at least %d additional argument.");
        EXPECT_EQ(too_few.log[1].args, std::vector<std::string>{"1"});
    }

    auto fewer = e2e::call("PMF", {"HYPER", 2});
    EXPECT_FAILED(fewer);
    ASSERT_EQ(fewer.log.size(), 2u);
    EXPECT_EQ(fewer.log[0].args, (std::vector<std::string>{"PMF", "HYPERGEOMETRIC"}));
    EXPECT_EQ(fewer.log[1].format, "%tneeds at least %d additional arguments.");
    EXPECT_EQ(fewer.log[1].args, std::vector<std::string>{"3"});

    auto too_many = e2e::call("LOGPDF", {"NORMAL", 0.5, 0, 1, 7});
    EXPECT_FAILED(too_many);
    ASSERT_EQ(too_many.log.size(), 2u);
    EXPECT_EQ(too_many.log[0].args, (std::vector<std::string>{"LOGPDF", "NORMAL"}));
    EXPECT_EQ(too_many.log[1].format, "%tcannot have more than %d arguments.");
    EXPECT_EQ(too_many.log[1].text, "    cannot have more than 4 arguments.");
}

TEST(DensityDispatch, NormalmixCountLinesNameTheCallingFunctionWithoutFormatCode) {
    auto seven = e2e::call("PDF", {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1});
    ASSERT_GE(seven.log.size(), 3u);
    EXPECT_EQ(seven.log[0].format, "The Function %s with %s as its first argument,");
    EXPECT_EQ(seven.log[0].args, (std::vector<std::string>{"PDF", "NORMALMIX"}));
    EXPECT_EQ(seven.log[1].format, "and %d as its third argument, ");
    EXPECT_EQ(seven.log[1].args, std::vector<std::string>{"2"});
    EXPECT_EQ(seven.log[2].format, "needs at least %d additional arguments.");
    EXPECT_EQ(seven.log[2].args, std::vector<std::string>{"2"});
    EXPECT_EQ(seven.status, STATUS_INVALID_ARG);
    EXPECT_TRUE(seven.result_is_missing());

    auto ten = e2e::call("LOGPDF", {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1, 1, 1, 9});
    ASSERT_GE(ten.log.size(), 3u);
    EXPECT_EQ(ten.log[2].format, "cannot have more than %d arguments.");
    EXPECT_EQ(ten.log[2].args, std::vector<std::string>{"9"});

    EXPECT_REJECTED(e2e::call("LOGPDF", {"NORMALMIX", 0.5, Arg::null_value()}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("LOGPDF", {"NORMALMIX", 0.5, Arg::missing()}), STATUS_MISSING_ARG, 3);
    EXPECT_REJECTED(e2e::call("PMF", {"NORMALMIX", 0.5, 1.5}), STATUS_INVALID_ARG, 3);
}

TEST(DensityEntries, LogAndPlainValuesOfTheSameKeyword) {
    for (const char* function : {"LOGPDF", "LOGPMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 0.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.result, -0.9189385332046728) << function;
    }
    for (const char* function : {"PDF", "PMF"}) {
        auto outcome = e2e::call(function, {"NORMAL", 0.0});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NEAR(outcome.result, 0.3989422804014327, 1e-16) << function;
        EXPECT_TRUE(outcome.raised.empty());
    }
    // A mass through PDF, a density through PMF: either keyword works with either function.
    auto mass = e2e::call("PDF", {"BINOMIAL", 3, 0.5, 10});
    EXPECT_EQ(mass.status, 0);
    EXPECT_NEAR(mass.result, 120.0 / 1024.0, 1e-15);
}

TEST(DensityEntries, OutsideTheSupportLogZeroAndZero) {
    auto log_value = e2e::call("LOGPDF", {"EXPONENTIAL", -1.0});
    EXPECT_EQ(log_value.status, 0);
    EXPECT_EQ(log_value.result, LOG_ZERO_VALUE);
    auto plain = e2e::call("PDF", {"EXPONENTIAL", -1.0});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.result, 0.0);
    EXPECT_TRUE(plain.raised.empty());
}

TEST(DensityEntries, HandlerStatusesPassThrough) {
    // Rejections reach the host as the handler made them, through every entry.
    for (const char* function : DENSITY_FUNCTIONS) {
        EXPECT_REJECTED(e2e::call(function, {"NORMAL", Arg::missing()}), STATUS_MISSING_ARG, 2);
        EXPECT_REJECTED(e2e::call(function, {"NORMAL", 0.0, 0.0, 0.0}), STATUS_INVALID_ARG, 4);
    }
    // A failed computation reaches the host as a clean failure.
    EXPECT_FAILED(e2e::call("LOGPMF", {"GEOMETRIC", 2147483646.0, 0.5}));
}

TEST(DensityEntries, NonFiniteSuccessBecomesInvalid) {
    // z^2 overflows: the handler succeeds with -infinity, the entry refuses it and does not
    // exponentiate.
    for (const char* function : DENSITY_FUNCTIONS) {
        auto outcome = e2e::call(function, {"NORMAL", 1e300});
        EXPECT_EQ(outcome.status, STATUS_INVALID_ARG) << function;
        EXPECT_TRUE(outcome.flagged.empty());
        EXPECT_TRUE(std::isinf(outcome.result) && outcome.result < 0) << function;
    }
}

TEST(DensityEntries, PlainValueAboveTheExponentRangeRaisesOverflowOnce) {
    // ln a - ln k at x = k: ln 1e10 + 300 ln 10, about 713.8.
    auto log_value = e2e::call("LOGPDF", {"PARETO", 1e-300, 1e10, 1e-300});
    EXPECT_EQ(log_value.status, 0);
    EXPECT_NEAR(log_value.result, std::log(1e10) + 300 * std::log(10.0), 1e-12);
    EXPECT_TRUE(log_value.raised.empty());

    for (const char* function : {"PDF", "PMF"}) {
        auto outcome = e2e::call(function, {"PARETO", 1e-300, 1e10, 1e-300});
        EXPECT_EQ(outcome.status, 0) << function;
        EXPECT_EQ(outcome.raised, std::vector<uint32_t>{FLOAT_OVERFLOW_CODE}) << function;
        EXPECT_TRUE(std::isinf(outcome.result) && outcome.result > 0) << function;
    }
}

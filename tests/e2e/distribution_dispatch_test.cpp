// What the dispatchers of SQUANTILE and of the four density entries share: the name search by
// shortest abbreviation over the distribution table, message 55 for a name not found, and the
// count notes. Each case runs through all five functions; SQUANTILE's notes name the row only
// ("The Function Quantile with ..."), the density entries' name the calling function too.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

const char* const FUNCTIONS[] = {"SQUANTILE", "LOGPDF", "LOGPMF", "PDF", "PMF"};

bool is_quantile(const std::string& function) { return function == "SQUANTILE"; }

// The arguments of a count note's first line: the row, and for a density entry the function
// before it.
std::vector<std::string> note_args(const std::string& function, const std::string& row) {
    if (is_quantile(function)) return {row};
    return {function, row};
}

}  // namespace

TEST(DistributionDispatch, NamesSelectRowsByShortestAbbreviation) {
    struct Case { const char* name; const char* row; };
    const Case cases[] = {
        {"normal", "NORMAL"}, {"Norm", "NORMAL"}, {"NORMXYZ", "NORMAL"}, {"NORMALM", "NORMAL"},
        {"NORMALMIX", "NORMALMIX"}, {"NORMALMI", "NORMAL"}, {"t", "T"}, {"f", "F"},
        {"TWEE", "TWEEDIE"}, {"TW", "T"}, {"TA", "T"}, {"FX", "F"}, {"FOO", "F"},
        {"GAMM", "GAMMA"}, {"GAUS", "GAUSSIAN"}, {"gaus", "GAUSSIAN"}, {"BETAX", "BETA"},
        {"wald", "WALD"}, {"Bern", "BERNOULLI"}, {"GENPOI", "GENPOISSON"},
        {"HYPERGEOMETRICAL", "HYPERGEOMETRIC"},
        {"x", ""}, {"TX", ""}, {"TZ", ""}, {"CHI", ""}, {"GENP", ""}, {" NORMAL", ""}, {"ZZZZ", ""},
        {"    ", ""}, {"NOR", ""},
    };
    for (const char* function : FUNCTIONS)
        for (const Case& c : cases)
            EXPECT_EQ(e2e::row_selected(function, c.name), c.row) << function << " " << c.name;
}

TEST(DistributionDispatch, UnknownNameGivesMessage55AndLeavesTheResult) {
    for (const char* function : FUNCTIONS) {
        for (Arg name : {Arg("x"), Arg("TX"), Arg("GENP"), Arg(""), Arg("   "), Arg::null_value()}) {
            SCOPED_TRACE(e2e::describe_call(function, {name, 0.5}));
            auto outcome = e2e::call(function, {name, 0.5});
            EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);
            EXPECT_FALSE(outcome.result_written);
            EXPECT_EQ(outcome.flagged, std::vector<int>{1});
            ASSERT_EQ(outcome.log.size(), 1u);
            EXPECT_EQ(outcome.log[0].kind, xmdhost::LogEntry::MESSAGE);
            EXPECT_EQ(outcome.log[0].message_set, 744);
            EXPECT_EQ(outcome.log[0].number, 55);
            EXPECT_EQ(outcome.log[0].insert, function);
        }
    }
}

TEST(DistributionDispatch, CountNotesInTheirExactTexts) {
    for (const char* function : FUNCTIONS) {
        SCOPED_TRACE(function);
        const std::string prefix = is_quantile(function)
                                       ? "%3zThe Function Quantile with %s as its first argument"
                                       : "%3zThe Function %s with %s as its first argument";
        auto too_few = e2e::call(function, {"BERNOULLI", 0.5});
        EXPECT_FAILED(too_few);
        ASSERT_EQ(too_few.log.size(), 2u);
        EXPECT_EQ(too_few.log[0].format, prefix);
        EXPECT_EQ(too_few.log[0].args, note_args(function, "BERNOULLI"));
        EXPECT_EQ(too_few.log[1].format, "%tneeds at least %d additional argument.");
        EXPECT_EQ(too_few.log[1].args, std::vector<std::string>{"1"});

        auto fewer = e2e::call(function, {"HYPER", 0.5});
        EXPECT_FAILED(fewer);
        ASSERT_EQ(fewer.log.size(), 2u);
        EXPECT_EQ(fewer.log[0].args, note_args(function, "HYPERGEOMETRIC"));
        EXPECT_EQ(fewer.log[1].format, "%tneeds at least %d additional arguments.");
        EXPECT_EQ(fewer.log[1].args, std::vector<std::string>{"3"});

        auto too_many = e2e::call(function, {"NORMAL", 0.5, 0, 1, 7});
        EXPECT_FAILED(too_many);
        ASSERT_EQ(too_many.log.size(), 2u);
        EXPECT_EQ(too_many.log[0].args, note_args(function, "NORMAL"));
        EXPECT_EQ(too_many.log[1].format, "%tcannot have more than %d arguments.");
        EXPECT_EQ(too_many.log[1].args, std::vector<std::string>{"4"});
        EXPECT_EQ(too_many.log[1].text, "    cannot have more than 4 arguments.");
    }
}

TEST(DistributionDispatch, NormalmixCountLines) {
    // k = 2 needs nine arguments; seven give the three mixture lines, then the handler decides.
    // SQUANTILE's first line carries the indent code, the density entries' does not.
    for (const char* function : FUNCTIONS) {
        SCOPED_TRACE(function);
        auto seven = e2e::call(function, {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1});
        ASSERT_GE(seven.log.size(), 3u);
        EXPECT_EQ(seven.log[0].format, std::string(is_quantile(function) ? "%3z" : "") +
                                           "The Function %s with %s as its first argument,");
        EXPECT_EQ(seven.log[0].args, (std::vector<std::string>{function, "NORMALMIX"}));
        EXPECT_EQ(seven.log[1].format, "and %d as its third argument, ");
        EXPECT_EQ(seven.log[1].args, std::vector<std::string>{"2"});
        EXPECT_EQ(seven.log[2].format, "needs at least %d additional arguments.");
        EXPECT_EQ(seven.log[2].args, std::vector<std::string>{"2"});
        EXPECT_EQ(seven.status, STATUS_INVALID_ARG);
        EXPECT_TRUE(seven.result_is_missing());

        auto eight = e2e::call(function, {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1, 1});
        ASSERT_GE(eight.log.size(), 3u);
        EXPECT_EQ(eight.log[2].format, "needs at least %d additional argument.");

        auto ten = e2e::call(function, {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1, 1, 1, 9});
        ASSERT_GE(ten.log.size(), 3u);
        EXPECT_EQ(ten.log[2].format, "cannot have more than %d arguments.");
        EXPECT_EQ(ten.log[2].args, std::vector<std::string>{"9"});

        // A k so large that 3k + 3 wraps in 32 bits must not make the count look right.
        auto wrap = e2e::call(function, {"NORMALMIX", 0.5, 1431655764.0});
        ASSERT_GE(wrap.log.size(), 3u);
        EXPECT_EQ(wrap.log[2].format, "needs at least %d additional arguments.");

        // The count argument itself: null, missing, too large, not whole, not a number.
        EXPECT_REJECTED(e2e::call(function, {"NORMALMIX", 0.5, Arg::null_value()}),
                        STATUS_INVALID_ARG, 3);
        EXPECT_REJECTED(e2e::call(function, {"NORMALMIX", 0.5, Arg::missing()}),
                        STATUS_MISSING_ARG, 3);
        EXPECT_REJECTED(e2e::call(function, {"NORMALMIX", 0.5, 3e9}), STATUS_INVALID_ARG, 3);
        EXPECT_REJECTED(e2e::call(function, {"NORMALMIX", 0.5, 1.5}), STATUS_INVALID_ARG, 3);
        EXPECT_REJECTED(e2e::call(function, {"NORMALMIX", 0.5, __builtin_nan("")}),
                        STATUS_MISSING_ARG, 3);

        // Only the name and the point: the ordinary count note, nothing read or flagged past
        // argc.
        auto two = e2e::call(function, {"NORMALMIX", 0.5});
        EXPECT_FAILED(two);
        ASSERT_EQ(two.log.size(), 2u);
        EXPECT_EQ(two.log[0].args, note_args(function, "NORMALMIX"));
        EXPECT_EQ(two.log[1].format, "%tneeds at least %d additional argument.");
    }
}

TEST(DistributionDispatch, UpperCasesThroughTheHostServiceWhenTheLocaleAsks) {
    for (const char* function : FUNCTIONS) {
        SCOPED_TRACE(function);
        e2e::host().set_locale(true, true);
        std::memset(e2e::host().table_used(), 0, 256);
        EXPECT_EQ(e2e::row_selected(function, "gauss"), "GAUSSIAN");
        EXPECT_EQ(e2e::host().table_used()[0], 1);
        e2e::host().set_locale(false, false);
        std::memset(e2e::host().table_used(), 0, 256);
        EXPECT_EQ(e2e::row_selected(function, "gauss"), "GAUSSIAN");
        EXPECT_EQ(e2e::host().table_used()[0], 0);
    }
}

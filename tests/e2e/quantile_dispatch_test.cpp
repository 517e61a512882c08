// The SQUANTILE dispatcher: the name search by shortest abbreviation, the count notes and the
// status the host sees.
#include <cstring>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

// The row a name selects, read from the count note that a call with 66 arguments provokes (no
// row takes that many; the mixture's count rule, with k = 2, says so too); "" when the name is
// not found.
std::string row_selected(const std::string& name) {
    // Sixty-six copies of 2.0 put the name in front of 65 numbers; the third argument, 2.0,
    // becomes the k of NORMALMIX, whose limit of nine arguments (see NormalmixCountRule) also
    // refuses 66, so every found name ends in a count note.
    std::vector<Arg> args(66, Arg(2.0));
    args[0] = Arg(name);
    auto outcome = e2e::call("SQUANTILE", args);
    // An unknown name leaves a single MESSAGE entry (message 55, as the next tests show), which is
    // how "not found" is told apart from a count note.
    if (outcome.log.size() == 1 && outcome.log[0].kind == xmdhost::LogEntry::MESSAGE) return "";
    EXPECT_GE(outcome.log.size(), 2u) << name;
    // Keeps the .at() calls below off an empty log; "?" matches no row, so the case fails on the
    // comparison too.
    if (outcome.log.empty()) return "?";
    // Only the NORMALMIX note names the function as well, so there the row is the second argument
    // rather than the first.
    if (outcome.log[0].format == "%3zThe Function %s with %s as its first argument,")
        return outcome.log[0].args.at(1);
    EXPECT_EQ(outcome.log[0].format, "%3zThe Function Quantile with %s as its first argument");
    return outcome.log[0].args.at(0);
}

}  // namespace

// The cases pin the rule: extra letters after a row's name still select it ("NORMXYZ", "FOO"), a
// longer row wins only when the name reaches its end ("NORMALMIX" but not "NORMALMI"), a prefix
// too short to decide ("NOR", "GENP") or a leading blank finds nothing, and case is ignored.
TEST(QuantileDispatch, NamesSelectRowsByShortestAbbreviation) {
    struct Case { const char* name; const char* row; };
    const Case cases[] = {
        {"normal", "NORMAL"}, {"Norm", "NORMAL"}, {"NORMXYZ", "NORMAL"}, {"NORMALM", "NORMAL"},
        {"NORMALMIX", "NORMALMIX"}, {"NORMALMI", "NORMAL"}, {"t", "T"}, {"f", "F"},
        {"TWEE", "TWEEDIE"}, {"TW", "T"}, {"TA", "T"}, {"FX", "F"}, {"FOO", "F"},
        {"GAMM", "GAMMA"}, {"GAUS", "GAUSSIAN"}, {"BETAX", "BETA"}, {"wald", "WALD"},
        {"Bern", "BERNOULLI"}, {"GENPOI", "GENPOISSON"}, {"HYPERGEOMETRICAL", "HYPERGEOMETRIC"},
        {"x", ""}, {"TX", ""}, {"TZ", ""}, {"CHI", ""}, {"GENP", ""}, {" NORMAL", ""}, {"ZZZZ", ""},
        {"    ", ""}, {"NOR", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(row_selected(c.name), c.row) << c.name;
}

TEST(QuantileDispatch, UnknownNameGivesMessage55AndLeavesTheResult) {
    // Null, empty and blank names take the same path as an unknown one.
    for (Arg name : {Arg("x"), Arg(""), Arg("   "), Arg::null_value()}) {
        auto outcome = e2e::call("SQUANTILE", {name, 0.5});
        EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);
        EXPECT_FALSE(outcome.result_written);
        // Only the name argument is flagged, and message 55 from set 744 carries the function name
        // as its insert.
        EXPECT_EQ(outcome.flagged, std::vector<int>{1});
        ASSERT_EQ(outcome.log.size(), 1u);
        EXPECT_EQ(outcome.log[0].message_set, 744);
        EXPECT_EQ(outcome.log[0].number, 55);
        EXPECT_EQ(outcome.log[0].insert, "SQUANTILE");
    }
}

TEST(QuantileDispatch, CountNotesInTheirExactTexts) {
    // BERNOULLI lacks one argument after p, so the note uses the singular wording.
    auto too_few = e2e::call("SQUANTILE", {"BERNOULLI", 0.5});
    EXPECT_FAILED(too_few);
    ASSERT_EQ(too_few.log.size(), 2u);
    EXPECT_EQ(too_few.log[0].format, "%3zThe Function Quantile with %s as its first argument");
    EXPECT_EQ(too_few.log[0].args, std::vector<std::string>{"BERNOULLI"});
    EXPECT_EQ(too_few.log[1].format, "%tneeds at least %d additional argument.");
    EXPECT_EQ(too_few.log[1].args, std::vector<std::string>{"1"});

    // "HYPER" selects HYPERGEOMETRIC, which lacks three, so the plural wording appears.
    auto fewer = e2e::call("SQUANTILE", {"HYPER", 0.5});
    ASSERT_EQ(fewer.log.size(), 2u);
    EXPECT_EQ(fewer.log[1].format, "%tneeds at least %d additional arguments.");
    EXPECT_EQ(fewer.log[1].args, std::vector<std::string>{"3"});

    auto too_many = e2e::call("SQUANTILE", {"NORMAL", 0.5, 0, 1, 7});
    EXPECT_FAILED(too_many);
    ASSERT_EQ(too_many.log.size(), 2u);
    EXPECT_EQ(too_many.log[0].args, std::vector<std::string>{"NORMAL"});
    EXPECT_EQ(too_many.log[1].format, "%tcannot have more than %d arguments.");
    EXPECT_EQ(too_many.log[1].args, std::vector<std::string>{"4"});
    // The rendered text shows the %t line indented by four spaces.
    EXPECT_EQ(too_many.log[1].text, "    cannot have more than 4 arguments.");
}

TEST(QuantileDispatch, NormalmixCountRule) {
    // k = 2 needs nine arguments; seven give the three mixture lines, then the handler decides.
    auto seven = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1});
    ASSERT_GE(seven.log.size(), 3u);
    EXPECT_EQ(seven.log[0].format, "%3zThe Function %s with %s as its first argument,");
    EXPECT_EQ(seven.log[0].args, (std::vector<std::string>{"SQUANTILE", "NORMALMIX"}));
    EXPECT_EQ(seven.log[1].format, "and %d as its third argument, ");
    EXPECT_EQ(seven.log[1].args, std::vector<std::string>{"2"});
    EXPECT_EQ(seven.log[2].format, "needs at least %d additional arguments.");
    EXPECT_EQ(seven.log[2].args, std::vector<std::string>{"2"});
    EXPECT_EQ(seven.status, STATUS_INVALID_ARG);
    EXPECT_TRUE(seven.result_is_missing());

    // Eight is one short of nine, so the singular wording returns.
    auto eight = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1, 1});
    ASSERT_GE(eight.log.size(), 3u);
    EXPECT_EQ(eight.log[2].format, "needs at least %d additional argument.");

    // Ten is one past the mixture's limit of nine, which the note reports.
    auto ten = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 2, 0.5, 0.5, 0, 1, 1, 1, 9});
    ASSERT_GE(ten.log.size(), 3u);
    EXPECT_EQ(ten.log[2].format, "cannot have more than %d arguments.");
    EXPECT_EQ(ten.log[2].args, std::vector<std::string>{"9"});

    // A k so large that 3k + 3 wraps in 32 bits must not make the count look right.
    auto wrap = e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 1431655764.0});
    ASSERT_GE(wrap.log.size(), 3u);
    EXPECT_EQ(wrap.log[2].format, "needs at least %d additional arguments.");

    // The count argument itself: null, missing, too large, not whole.
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, Arg::null_value()}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, Arg::missing()}), STATUS_MISSING_ARG, 3);
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 3e9}), STATUS_INVALID_ARG, 3);
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, 1.5}), STATUS_INVALID_ARG, 3);
    // A NaN count is reported as missing, like an absent argument, while a null one is invalid.
    EXPECT_REJECTED(e2e::call("SQUANTILE", {"NORMALMIX", 0.5, __builtin_nan("")}), STATUS_MISSING_ARG, 3);

    // Only the name and p: the ordinary count note, nothing read or flagged past argc.
    auto two = e2e::call("SQUANTILE", {"NORMALMIX", 0.5});
    EXPECT_FAILED(two);
    ASSERT_EQ(two.log.size(), 2u);
    EXPECT_EQ(two.log[0].args, std::vector<std::string>{"NORMALMIX"});
    EXPECT_EQ(two.log[1].format, "%tneeds at least %d additional argument.");
}

TEST(QuantileDispatch, UpperCasesThroughTheHostServiceWhenTheLocaleAsks) {
    // The host records in table_used whether its upper-case table served the lookup; zeroing all
    // 256 bytes before each call makes the first byte reflect that call alone.
    e2e::host().set_locale(true, true);
    std::memset(e2e::host().table_used(), 0, 256);
    EXPECT_EQ(row_selected("gauss"), "GAUSSIAN");
    EXPECT_EQ(e2e::host().table_used()[0], 1);
    // With the locale flags off, the name is still upper-cased and found, but the host table is
    // left untouched.
    e2e::host().set_locale(false, false);
    std::memset(e2e::host().table_used(), 0, 256);
    EXPECT_EQ(row_selected("gauss"), "GAUSSIAN");
    EXPECT_EQ(e2e::host().table_used()[0], 0);
}

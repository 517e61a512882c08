// The keyword table and the text routines the dispatcher and the basis reader share.
#include "finance/dispatch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/identity.hpp"
#include "host/host.hpp"

// Each entry needs a name_len equal to its strlen, a name made only of the letters A to Z, a
// handler, and a min_args of at least 2. A max_args of 0 skips the upper-bound check. Strict
// strcmp order also rules out duplicate names.
TEST(FinanceKeywordTable, SortedByBytesWithTheirLengths) {
    for (int i = 0; i < FINANCE_KEYWORD_COUNT; ++i) {
        const FinanceKeyword& k = finance_keywords[i];
        EXPECT_EQ(k.name_len, static_cast<int32_t>(std::strlen(k.name))) << k.name;
        for (const char* c = k.name; *c != '\0'; ++c) EXPECT_TRUE(*c >= 'A' && *c <= 'Z') << k.name;
        EXPECT_NE(k.handler, nullptr) << k.name;
        EXPECT_GE(k.min_args, 2) << k.name;
        if (k.max_args != 0) EXPECT_GE(k.max_args, k.min_args) << k.name;
        if (i > 0) EXPECT_LT(std::strcmp(finance_keywords[i - 1].name, k.name), 0) << k.name;
    }
}

TEST(FinanceText, TrimmedLengthDropsTrailingBlanksOnly) {
    EXPECT_EQ(trimmed_length("PV   ", 5), 2);
    EXPECT_EQ(trimmed_length("  PV", 4), 4);
    EXPECT_EQ(trimmed_length("    ", 4), 0);
    EXPECT_EQ(trimmed_length("PV", 0), 0);
    // A negative length is treated like a zero length, and so is a null pointer.
    EXPECT_EQ(trimmed_length("PV", -3), 0);
    EXPECT_EQ(trimmed_length(nullptr, 4), 0);
    EXPECT_EQ(trimmed_length("A\tB \t ", 6), 5);  // a tab is not a blank
}

TEST(FinanceText, RemoveCharsKeepsOrderAndWidth) {
    char padded[] = "a c t u a l";
    // Survivors move left in their order, and the freed tail is filled with blanks, so the buffer
    // keeps all 11 bytes.
    EXPECT_EQ(remove_chars(padded, 11, " ", 1), 6);
    EXPECT_EQ(std::string(padded, 11), "actual     ");

    char terminated[] = " ACT / 360 ";
    // With -1 for both lengths, both strings are read up to their NUL, and the result ends in a
    // NUL rather than blanks.
    EXPECT_EQ(remove_chars(terminated, -1, " ", -1), 7);
    EXPECT_STREQ(terminated, "ACT/360");

    char several[] = "30/360";
    // Every byte found in the set is removed: "30/360" drops '0', '/' and '0', leaving "336" and
    // three blanks.
    EXPECT_EQ(remove_chars(several, 6, "/0", 2), 3);
    EXPECT_EQ(std::string(several, 6), "336   ");

    char unchanged[] = "A B";
    // An empty or null set, or a zero length, leaves the text as it is and returns the length
    // given.
    EXPECT_EQ(remove_chars(unchanged, 3, " ", 0), 3);
    EXPECT_EQ(remove_chars(unchanged, 3, nullptr, -1), 3);
    EXPECT_EQ(remove_chars(unchanged, 0, " ", 1), 0);
    EXPECT_STREQ(unchanged, "A B");
}

class FinanceCompare : public ::testing::Test {
protected:
    void SetUp() override { xmd_main(host_.record(), 0); }
    xmdhost::Host host_;
};

TEST_F(FinanceCompare, IgnoresCaseAndPadsTheShorterWithBlanks) {
    struct Case { std::string a, b; int expected; };
    // The result is the 1-based position of the first difference, negative when a has the lower
    // byte after case folding. The pad blank counts too: "ACCRINT" against "ACCRINTM" differs at
    // 8, and a blank is below 'M', so the result is -8.
    const std::vector<Case> cases = {
        {"PV", "PV", 0},           {"pv", "PV", 0},        {"Pv", "PV", 0},
        {"PV  ", "PV", 0},         {"PV", "PV   ", 0},     {"ABC", "ABD", -3},
        {"ABD", "abc", 3},         {"B", "ACCRINT", 1},    {"ACCRINT", "ACCRINTM", -8},
        {"ACCRINTM", "ACCRINT", 8}, {"PRICED", "PRICE", 6}, {"P", "PV", -2},
        {std::string("PV\x01", 3), "PV", -3},             {"PV", std::string("PV\x01", 3), 3},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyword_compare(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                                  static_cast<int32_t>(c.b.size()), 0),
                  c.expected)
            << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST_F(FinanceCompare, HandsTheHostCollationItsArgumentsUnchanged) {
    host_.set_locale(true, true, 1);
    // Entry 4 is cleared so that its value of 1 at the end shows the host collation was reached.
    host_.table_used()[4] = 0;
    // The substitute host's collation reports only the sign.
    EXPECT_LT(keyword_compare("ABC", 3, "ABD", 3, 0), 0);
    EXPECT_EQ(keyword_compare("SLN  ", 5, "SLN", 3, 0), 0);
    EXPECT_EQ(host_.table_used()[4], 1);
}

// The FINANCE dispatcher: whole-name keyword search in any case, the count notes, the keyword
// listing, and the folding of handler statuses into what the host sees.
#include <cmath>
#include <cstring>

#include "tests/e2e/support.hpp"

using e2e::Arg;

namespace {

struct KeywordRow {
    const char* name;
    int least;
    int greatest;  // 0: no upper limit
};

// The 54 keywords in table order with their argument counts (the keyword counts as one).
const KeywordRow KEYWORDS[] = {
    {"ACCRINT", 7, 8},    {"ACCRINTM", 5, 6},   {"AMORDEGRC", 7, 8},  {"AMORLINC", 7, 8},
    {"COUPDAYBS", 4, 5},  {"COUPDAYS", 4, 5},   {"COUPDAYSNC", 4, 5}, {"COUPNCD", 4, 5},
    {"COUPNUM", 4, 5},    {"COUPPCD", 4, 5},    {"CUMIPMT", 6, 7},    {"CUMPRINC", 6, 7},
    {"DB", 5, 6},         {"DDB", 5, 6},        {"DISC", 5, 6},       {"DOLLARDE", 3, 3},
    {"DOLLARFR", 3, 3},   {"DURATION", 6, 7},   {"EFFECT", 3, 3},     {"FV", 4, 6},
    {"FVSCHEDULE", 2, 0}, {"INTRATE", 5, 6},    {"IPMT", 5, 7},       {"IRR", 2, 0},
    {"ISPMT", 5, 5},      {"MDURATION", 6, 7},  {"MIRR", 2, 0},       {"NOMINAL", 3, 3},
    {"NPER", 4, 6},       {"NPV", 2, 0},        {"ODDFPRICE", 9, 10}, {"ODDFYIELD", 9, 10},
    {"ODDLPRICE", 8, 9},  {"ODDLYIELD", 8, 9},  {"PMT", 4, 6},        {"PPMT", 5, 7},
    {"PRICE", 7, 8},      {"PRICEDISC", 5, 6},  {"PRICEMAT", 6, 7},   {"PV", 4, 6},
    {"RATE", 4, 6},       {"RECEIVED", 5, 6},   {"SLN", 4, 4},        {"SYD", 5, 5},
    {"TBILLEQ", 4, 4},    {"TBILLPRICE", 4, 4}, {"TBILLYIELD", 4, 4}, {"VDB", 6, 8},
    {"XIRR", 2, 0},       {"XNPV", 2, 0},       {"YEARFRAC", 3, 4},   {"YIELD", 7, 8},
    {"YIELDDISC", 5, 6},  {"YIELDMAT", 6, 7},
};
static_assert(sizeof KEYWORDS / sizeof KEYWORDS[0] == 54);

std::vector<Arg> keyword_and_ones(const std::string& keyword, int count) {
    std::vector<Arg> args{Arg(keyword)};
    for (int i = 1; i < count; ++i) args.push_back(1.0);
    return args;
}

// The row a keyword selects, read from the note that a call with one further argument provokes
// (for rows that need more); "" when the keyword lists the table instead. The host calls
// FINANCE with 2 to 66 arguments.
std::string row_selected(Arg keyword) {
    auto outcome = e2e::call("FINANCE", {keyword, 1.0});
    EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);
    EXPECT_FALSE(outcome.result_written);
    if (outcome.log.size() != 1) return "";
    EXPECT_EQ(outcome.log[0].format, "Not enough arguments for %s ");
    EXPECT_TRUE(outcome.flagged.empty());
    return outcome.log[0].args.at(0);
}

void expect_listing(const e2e::CallOutcome& outcome) {
    EXPECT_EQ(outcome.status, STATUS_INVALID_ARG);
    EXPECT_FALSE(outcome.result_written);
    EXPECT_EQ(outcome.flagged, std::vector<int>{1});
    ASSERT_EQ(outcome.log.size(), 58u);
    EXPECT_EQ(outcome.log[0].format, "The First argument of the %s function can be ");
    EXPECT_EQ(outcome.log[0].args, std::vector<std::string>{"Finance"});
    EXPECT_EQ(outcome.log[0].text, "The First argument of the Finance function can be ");
    EXPECT_EQ(outcome.log[1].format, "one of the following");
    EXPECT_TRUE(outcome.log[1].args.empty());
    for (int i = 0; i < 54; ++i) {
        const auto& line = outcome.log[2 + i];
        EXPECT_EQ(line.kind, xmdhost::LogEntry::NOTE);
        EXPECT_EQ(line.format, "    %s");
        EXPECT_EQ(line.text, std::string("    ") + KEYWORDS[i].name) << "line " << 3 + i;
    }
    EXPECT_EQ(outcome.log[56].format, " ");
    EXPECT_EQ(outcome.log[57].format, " ");
    EXPECT_EQ(outcome.log[57].text, " ");
}

// No note from the dispatcher (a count message or the listing); a handler's own numbered
// messages (XIRR's, for a failed computation) may be there.
bool no_notes(const e2e::CallOutcome& outcome) {
    for (const auto& line : outcome.log)
        if (line.kind == xmdhost::LogEntry::NOTE) return false;
    return true;
}

}  // namespace

TEST(FinanceDispatch, ModuleRegistersFinance) {
    ASSERT_TRUE(e2e::host().has_function("FINANCE"));
    const xmdhost::LoadedModule* cash = nullptr;
    for (const auto& m : e2e::host().modules())
        if (std::strncmp(m->descriptor->name, "cashplug", 8) == 0) cash = m.get();
    ASSERT_NE(cash, nullptr);
    ASSERT_EQ(cash->functions, std::vector<std::string>{"FINANCE"});
    const FunctionDescriptor* d = cash->descriptors[0];
    EXPECT_EQ(d->arg_count_low, 2);
    EXPECT_EQ(d->arg_count_high, 66);
    EXPECT_EQ(d->function_flags, 0x200);
    EXPECT_EQ(d->arg_kinds, 0xCA);
}

TEST(FinanceDispatch, EveryKeywordIsFoundWithItsCounts) {
    for (const KeywordRow& k : KEYWORDS) {
        // One short of the least count, where the host can pass that.
        if (k.least > 2) {
            EXPECT_EQ(row_selected(Arg(k.name)), k.name);
            auto too_few = e2e::call("FINANCE", keyword_and_ones(k.name, k.least - 1));
            ASSERT_EQ(too_few.log.size(), 1u) << k.name;
            EXPECT_EQ(too_few.log[0].text, std::string("Not enough arguments for ") + k.name + " ");
            EXPECT_EQ(too_few.status, STATUS_INVALID_ARG);
            EXPECT_FALSE(too_few.result_written);
            EXPECT_TRUE(too_few.flagged.empty());
        }
        // The least count reaches the handler (no note, no listing), whatever it makes of 1s.
        auto least = e2e::call("FINANCE", keyword_and_ones(k.name, k.least));
        EXPECT_TRUE(no_notes(least)) << k.name;
        EXPECT_NE(least.flagged, std::vector<int>{1}) << k.name;
        if (k.greatest == 0) {
            auto most = e2e::call("FINANCE", keyword_and_ones(k.name, 66));  // the host's limit
            EXPECT_TRUE(no_notes(most)) << k.name;
            continue;
        }
        auto most = e2e::call("FINANCE", keyword_and_ones(k.name, k.greatest));
        EXPECT_TRUE(most.log.empty()) << k.name;
        auto too_many = e2e::call("FINANCE", keyword_and_ones(k.name, k.greatest + 1));
        ASSERT_EQ(too_many.log.size(), 1u) << k.name;
        EXPECT_EQ(too_many.log[0].format, "Too many arguments for %s ");
        EXPECT_EQ(too_many.log[0].text, std::string("Too many arguments for ") + k.name + " ");
        EXPECT_EQ(too_many.status, STATUS_INVALID_ARG);
        EXPECT_FALSE(too_many.result_written);
        EXPECT_TRUE(too_many.flagged.empty());
    }
}

TEST(FinanceDispatch, KeywordsAreWholeNamesInAnyCase) {
    struct Case { const char* keyword; const char* row; };
    const Case cases[] = {
        {"pv", "PV"}, {"Pv", "PV"}, {"PV", "PV"}, {"PV     ", "PV"}, {"accrint", "ACCRINT"},
        {"ACCRINTM", "ACCRINTM"}, {"yieldMat", "YIELDMAT"}, {"tBillEq ", "TBILLEQ"},
        {" PV", ""}, {"P", ""}, {"PVX", ""}, {"PRICED", ""}, {"ACCR", ""}, {"P V", ""},
        {"ZZZ", ""}, {"AAA", ""}, {"   ", ""}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(row_selected(Arg(c.keyword)), c.row) << '"' << c.keyword << '"';
}

TEST(FinanceDispatch, UnknownKeywordListsTheTableLineByLine) {
    for (Arg keyword : {Arg("PVX"), Arg(" PV"), Arg(""), Arg("    "), Arg::null_value()}) {
        SCOPED_TRACE(keyword.text);
        expect_listing(e2e::call("FINANCE", {keyword, 1.0, 2.0, 3.0}));
    }
}

TEST(FinanceDispatch, CountNotesLeaveTheResultUntouched) {
    auto too_few = e2e::call("FINANCE", {"PV", 0.1, 10});
    ASSERT_EQ(too_few.log.size(), 1u);
    EXPECT_EQ(too_few.log[0].format, "Not enough arguments for %s ");
    EXPECT_EQ(too_few.log[0].args, std::vector<std::string>{"PV"});
    EXPECT_EQ(too_few.status, STATUS_INVALID_ARG);
    EXPECT_FALSE(too_few.result_written);
    EXPECT_TRUE(too_few.flagged.empty());

    auto too_many = e2e::call("FINANCE", {"sln", 30000, 7500, 10, 1});
    ASSERT_EQ(too_many.log.size(), 1u);
    EXPECT_EQ(too_many.log[0].format, "Too many arguments for %s ");
    EXPECT_EQ(too_many.log[0].args, std::vector<std::string>{"SLN"});  // the table's name
    EXPECT_EQ(too_many.status, STATUS_INVALID_ARG);
    EXPECT_FALSE(too_many.result_written);
    EXPECT_TRUE(too_many.flagged.empty());
}

TEST(FinanceDispatch, UnlimitedRowsTakeLongLists) {
    // The host passes at most 66 arguments; the dispatcher itself sets no limit, so a record
    // with a rate and 200 values, built by hand, is answered too.
    constexpr int n = 202;
    std::vector<uint64_t> storage((sizeof(CallRecord) + sizeof(ArgSlot) * n) / 8 + 1, 0);
    auto* record = reinterpret_cast<CallRecord*>(storage.data());
    std::string keyword = "NPV";
    StringArg name{};
    name.length = 3;
    name.chars = keyword.data();
    std::vector<double> values(n, 1.0);
    values[1] = 0.1;
    call_slot(record, 1)->kind = ARG_KIND_CHARACTER;
    call_slot(record, 1)->value = &name;
    for (int j = 2; j <= n; ++j) {
        call_slot(record, j)->kind = ARG_KIND_NUMERIC;
        call_slot(record, j)->value = &values[j - 1];
    }
    record->argc = n;
    double result = 0;
    xmdhost::Host& host = e2e::host();
    host.take_log();
    EXPECT_EQ(host.call_raw(host.entry("FINANCE"), record, &result), 0);
    EXPECT_TRUE(host.take_log().empty());
    // An annuity of 200 periods of 1 at 10%.
    EXPECT_NEAR(result, (1 - std::pow(1.1, -200)) / 0.1, 1e-12);
}

TEST(FinanceDispatch, HandlerStatusesReachTheHostAsInvalid) {
    auto answered = e2e::call("FINANCE", {"SLN", 30000, 7500, 10});
    EXPECT_EQ(answered.status, 0);
    EXPECT_EQ(answered.result, 2250);
    EXPECT_TRUE(answered.log.empty());

    // The handler's STATUS_MISSING_ARG arrives as STATUS_INVALID_ARG, flag and result kept.
    auto missing = e2e::call("FINANCE", {"SLN", Arg::missing(), 7500, 10});
    EXPECT_REJECTED(missing, STATUS_INVALID_ARG, 2);
    EXPECT_TRUE(missing.log.empty());

    auto invalid = e2e::call("FINANCE", {"SLN", 30000, 7500, 0});
    EXPECT_REJECTED(invalid, STATUS_INVALID_ARG, 4);

    auto failed = e2e::call("FINANCE", {"MIRR", 100, 200, 0.1, 0.1});
    EXPECT_FAILED(failed);
}

TEST(FinanceDispatch, KeywordComparisonFollowsTheHostLocale) {
    xmdhost::Host& host = e2e::host();
    // Collation on: the host compares the texts (table 4 is used).
    host.set_locale(true, true, 1);
    host.table_used()[4] = 0;
    auto collated = e2e::call("FINANCE", {"SLN", 30000, 7500, 10});
    EXPECT_EQ(collated.status, 0);
    EXPECT_EQ(collated.result, 2250);
    EXPECT_EQ(host.table_used()[4], 1);
    // Text rules without collation, or no text rules: the upper-case table, not the service.
    for (bool rules : {true, false}) {
        host.set_locale(true, rules, 0);
        host.table_used()[4] = 0;
        EXPECT_EQ(row_selected(Arg("sln")), "SLN");
        EXPECT_EQ(host.table_used()[4], 0);
    }
    host.set_locale(false, false, 0);
}

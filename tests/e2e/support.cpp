/*
 * Helpers for end-to-end tests that drive module functions through one shared host, loaded once
 * from XMD_MODULE_DIR. Every call passes through call(), which expects no work-pool block to be
 * left live and then empties the pool, so a leak in one call cannot spill into the next. The
 * expect_* helpers wrap call() with non-fatal gtest checks on status, flagged arguments, log and
 * result. with_keyword and mixture_args build argument lists, finance_table turns CSV test data
 * into cases, and row_selected reads which keyword a dispatcher reported from its first log line.
 */
#include "tests/e2e/support.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "numerics/core/csv_cases.hpp"

namespace e2e {

xmdhost::Host& host() {
    // The lambda runs once and the host is never deleted. A load failure is only recorded as a
    // test failure and the host is still returned, so each later call fails on its own.
    static xmdhost::Host* instance = [] {
        auto* h = new xmdhost::Host();
        std::string error;
        if (!h->load_directory(XMD_MODULE_DIR, &error)) {
            ADD_FAILURE() << "cannot load the modules: " << error;
        }
        return h;
    }();
    return *instance;
}

CallOutcome call(const std::string& function, const std::vector<Arg>& args,
                 xmdhost::CallSite* site, uint8_t call_context) {
    CallOutcome outcome = host().call(function, args, site, call_context);
    // The balance is checked before release_all, so a leaking call is reported once and the next
    // call starts with an empty pool.
    EXPECT_EQ(outcome.work_pool_live_blocks, 0) << function << ": a work-pool block was left live";
    host().work_pool().release_all();
    return outcome;
}

std::vector<std::string> log_texts(const CallOutcome& outcome) {
    std::vector<std::string> texts;
    for (const auto& line : outcome.log) texts.push_back(line.text);
    return texts;
}

std::string describe_call(const std::string& function, const std::vector<Arg>& args) {
    std::string s = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) s += ", ";
        switch (args[i].kind) {
            case Arg::TEXT: s += args[i].text; break;
            case Arg::MISSING: s += "."; break;
            case Arg::NULL_VALUE: s += "null"; break;
            default: {
                char buf[32];
                // %.17g prints enough digits to round-trip a double, so the trace shows the exact
                // argument passed; a missing argument prints as ".".
                std::snprintf(buf, sizeof buf, "%.17g", args[i].number);
                s += buf;
            }
        }
    }
    return s + ")";
}

std::vector<Arg> with_keyword(const std::string& keyword, const std::vector<Arg>& args) {
    std::vector<Arg> all{Arg(keyword)};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The cases are taken by value and returned with the keyword put in front of each argument list.
std::vector<Rejection> with_keyword(const std::string& keyword, std::vector<Rejection> cases) {
    for (Rejection& r : cases) r.args = with_keyword(keyword, r.args);
    return cases;
}

void expect_rejections(const std::string& function, const std::vector<Rejection>& cases,
                       bool silently) {
    for (const Rejection& r : cases) {
        SCOPED_TRACE(describe_call(function, r.args));
        CallOutcome outcome = call(function, r.args);
        EXPECT_REJECTED(outcome, r.status, r.flagged);
        // With silently set, a rejection must also leave nothing in the log.
        if (silently) EXPECT_EQ(log_texts(outcome), std::vector<std::string>{});
    }
}

void expect_invalid(const std::string& function, const std::vector<InvalidCase>& cases) {
    std::vector<Rejection> rejections;
    for (const InvalidCase& c : cases) rejections.push_back({c.args, INVALID, c.flagged});
    expect_rejections(function, rejections, true);
}

// The checks are EXPECTs, not ASSERTs, so on failure the caller still gets whatever result the
// outcome holds.
double expect_success(const std::string& function, const std::vector<Arg>& args) {
    CallOutcome out = call(function, args);
    EXPECT_EQ(out.status, 0) << describe_call(function, args);
    EXPECT_TRUE(out.flagged.empty()) << describe_call(function, args);
    EXPECT_FALSE(out.result_is_missing()) << describe_call(function, args);
    return out.result;
}

double value_of(const std::vector<Arg>& args) {
    CallOutcome out = call("FINANCE", args);
    EXPECT_EQ(out.status, 0) << describe_call("FINANCE", args);
    EXPECT_TRUE(out.flagged.empty()) << describe_call("FINANCE", args);
    EXPECT_TRUE(out.log.empty()) << describe_call("FINANCE", args);
    EXPECT_TRUE(out.raised.empty()) << describe_call("FINANCE", args);
    // On failure this returns NaN, so any comparison made with the value fails instead of passing
    // on a stale result.
    return out.status == 0 ? out.result : std::numeric_limits<double>::quiet_NaN();
}

std::vector<TableRow> finance_table(const std::string& relative_path) {
    std::vector<TableRow> out;
    for (const csv_cases::Row& row : csv_cases::load(csv_cases::testdata_path(relative_path))) {
        // The keyword is the first argument, and the numbers parsed from the "args" column follow
        // it in order.
        TableRow r{{Arg(row.text("keyword"))}, row.text("keyword"), row.number("expected"),
                   row.text("source")};
        for (double a : csv_cases::numbers(row.text("args"))) r.args.emplace_back(a);
        out.push_back(std::move(r));
    }
    EXPECT_FALSE(out.empty()) << relative_path;
    return out;
}

void expect_values(const std::vector<ValueCase>& cases, double relative) {
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(describe_call("FINANCE", c.args) + " [" + c.source + "]");
        CallOutcome out = call("FINANCE", c.args);
        ASSERT_EQ(out.status, 0);
        EXPECT_TRUE(out.flagged.empty());
        EXPECT_TRUE(out.log.empty());
        EXPECT_TRUE(out.raised.empty());
        // An expected value of 0 would make the relative tolerance 0, so an absolute 1e-12 is used
        // instead.
        double tolerance = c.expected == 0 ? 1e-12 : relative * std::fabs(c.expected);
        EXPECT_NEAR(out.result, c.expected, tolerance);
    }
}

std::vector<Arg> mixture_args(double a, const Mixture& mix) {
    // The layout is keyword, a, k, then all k weights, all k means and all k standard deviations.
    // Counting from 1 and with i from 0, weight i is argument 4+i and deviation i is argument
    // 2k+4+i; for example, k=2 puts the second deviation at 9.
    std::vector<Arg> args{"NORMALMIX", a, static_cast<double>(mix.w.size())};
    for (double v : mix.w) args.emplace_back(v);
    for (double v : mix.m) args.emplace_back(v);
    for (double v : mix.s) args.emplace_back(v);
    return args;
}

std::string row_selected(const std::string& function, const std::string& name) {
    // There are 66 arguments of 2.0 after the name. A lone MESSAGE entry means no row was chosen
    // and gives "", and an empty log gives "?".
    std::vector<Arg> args(66, Arg(2.0));
    args[0] = Arg(name);
    CallOutcome outcome = call(function, args);
    if (outcome.log.size() == 1 && outcome.log[0].kind == xmdhost::LogEntry::MESSAGE) return "";
    EXPECT_GE(outcome.log.size(), 2u) << function << " " << name;
    if (outcome.log.empty()) return "?";
    const std::string& first = outcome.log[0].format;
    if (first.find("The Function %s with %s as its first argument,") != std::string::npos)
        return outcome.log[0].args.at(1);  // the mixture's lines
    EXPECT_EQ(first, function == "SQUANTILE"
                         ? "%3zThe Function Quantile with %s as its first argument"
                         : "%3zThe Function %s with %s as its first argument");
    return outcome.log[0].args.back();
}

void expect_log_density(DensityEntries entries, const std::string& keyword,
                        const std::vector<Arg>& args, double expected, double tolerance,
                        double scale) {
    const std::vector<Arg> all = with_keyword(keyword, args);
    const double bound = tolerance * std::fmax(scale, std::fabs(expected));
    std::vector<const char*> log_functions{"LOGPMF"};
    if (entries != DensityEntries::LOGPMF) log_functions.insert(log_functions.begin(), "LOGPDF");
    for (const char* function : log_functions) {
        SCOPED_TRACE(describe_call(function, all));
        CallOutcome outcome = call(function, all);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.flagged.empty());
        // The log-of-zero sentinel is compared exactly, because a tolerance scaled from it has no
        // meaning.
        if (expected == LOG_ZERO_VALUE) {
            EXPECT_EQ(outcome.result, expected);
        } else {
            EXPECT_NEAR(outcome.result, expected, bound);
        }
    }
    if (entries != DensityEntries::LOG_AND_PDF) return;
    SCOPED_TRACE(describe_call("PDF", all));
    CallOutcome plain = call("PDF", all);
    ASSERT_EQ(plain.status, 0);
    const double density = expected == LOG_ZERO_VALUE ? 0.0 : std::exp(expected);
    // A log error of bound changes the density by about density·bound, so the PDF gets a relative
    // bound of twice that. For the sentinel the density is 0, so the bound is 0 and the match must
    // be exact.
    EXPECT_NEAR(plain.result, density, 2 * bound * density);
}

}  // namespace e2e

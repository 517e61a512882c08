// The random-call driver's own parts: calls made again from (seed, index), replay lines the
// evaluator reads back, the dispatchers' name search, the checks, the known list; and the
// process the modules leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "host/host.hpp"
#include "tests/fuzz/checks.hpp"
#include "tests/fuzz/generator.hpp"
#include "tools/xmdcall/call_parser.hpp"

namespace {

using xmdhost::Arg;

bool same_arg(const Arg& a, const Arg& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Arg::TEXT) return a.text == b.text;
    if (a.kind == Arg::NUMBER) {
        // NaNs match by sign alone and ignore their payload, while other numbers must match bit
        // for bit, so 0 and −0 differ.
        return std::isnan(a.number) ? std::isnan(b.number) && std::signbit(a.number) == std::signbit(b.number)
                                    : __builtin_bit_cast(uint64_t, a.number) == __builtin_bit_cast(uint64_t, b.number);
    }
    return true;
}

int threads_of_this_process() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "Threads:" is 8 characters long, and stoi skips the whitespace after it.
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    // −1 means no Threads line was found.
    return -1;
}

}  // namespace

TEST(FuzzCalls, AreMadeFromSeedAndIndexAloneAndReplayThroughTheEvaluator) {
    int texts = 0, long_lists = 0;
    // Calls are generated twice at each of 3000 indices; identical replay lines show that the seed
    // and index alone decide each call.
    for (uint64_t index = 0; index < 3000; ++index) {
        const xmdfuzz::GeneratedCall a = xmdfuzz::generate_call(7, index);
        const xmdfuzz::GeneratedCall b = xmdfuzz::generate_call(7, index);
        ASSERT_EQ(xmdfuzz::replay_line(a), xmdfuzz::replay_line(b));
        ASSERT_GE(a.args.size(), 2u);
        ASSERT_LE(a.args.size(), 66u) << "the descriptors allow 2 to 66 arguments";
        // The line is "xmdcall -v '<call>'" with the call's quotes escaped for the shell.
        std::string line = xmdfuzz::replay_line(a);
        ASSERT_EQ(line.rfind("xmdcall -v '", 0), 0u);
        std::string call_text;
        // Parsing starts after the 12-character prefix and stops before the closing quote. The
        // 4-character sequence '\'' turns back into one quote, and i += 3 together with the loop's
        // ++i steps past it.
        for (size_t i = 12; i + 1 < line.size(); ++i) {
            if (line.compare(i, 4, "'\\''") == 0) { call_text += '\''; i += 3; }
            else call_text += line[i];
        }
        xmdcall::ParsedCall parsed;
        xmdcall::ParseFailure failure;
        ASSERT_TRUE(xmdcall::parse_call(call_text, &parsed, &failure)) << line << ": " << failure.message;
        EXPECT_EQ(parsed.name, xmdfuzz::entry_name(a.entry));
        ASSERT_EQ(parsed.args.size(), a.args.size()) << line;
        for (size_t j = 0; j < a.args.size(); ++j) EXPECT_TRUE(same_arg(parsed.args[j], a.args[j])) << line << " argument " << j + 1;
        // Texts longer than 100 characters and FINANCE calls with more than 40 arguments are
        // counted, to show that the generator reaches those sizes.
        for (const Arg& arg : a.args) texts += arg.kind == Arg::TEXT && arg.text.size() > 100;
        long_lists += a.entry == xmdfuzz::FINANCE && a.args.size() > 40;
    }
    EXPECT_GT(texts, 100) << "long texts are drawn";
    EXPECT_GT(long_lists, 50) << "long flow lists are drawn";
}

TEST(FuzzCalls, NameSearchIsTheDispatchers) {
    // These cases pin down the matching: case does not matter, some prefixes and some longer names
    // resolve to a family, some short or unknown prefixes resolve to none, and a leading space
    // fails.
    const std::pair<const char*, const char*> cases[] = {
        {"normal", "NORMAL"}, {"Norm", "NORMAL"}, {"NORMXYZ", "NORMAL"}, {"NORMALM", "NORMAL"},
        {"NORMALMI", "NORMAL"}, {"NORMALMIX", "NORMALMIX"}, {"t", "T"}, {"f", "F"}, {"TWEE", "TWEEDIE"},
        {"TW", "T"}, {"TA", "T"}, {"FX", "F"}, {"GAMM", "GAMMA"}, {"GAUS", "GAUSSIAN"}, {"BETAX", "BETA"},
        {"TX", nullptr}, {"TZ", nullptr}, {"CHI", nullptr}, {"GENP", nullptr}, {"x", nullptr}, {"", nullptr},
        {" NORMAL", nullptr},
    };
    for (const auto& [name, row] : cases) {
        const int found = xmdfuzz::distribution_row(name);
        if (row == nullptr) EXPECT_EQ(found, -1) << name;
        else { ASSERT_GE(found, 0) << name; EXPECT_STREQ(xmdfuzz::DISTRIBUTIONS[found].name, row) << name; }
    }
    // For FINANCE, trailing spaces and mixed case are accepted, but a leading space or a longer
    // name is not.
    EXPECT_STREQ(xmdfuzz::FINANCE_ROWS[xmdfuzz::finance_row("pv  ")].name, "PV");
    EXPECT_STREQ(xmdfuzz::FINANCE_ROWS[xmdfuzz::finance_row("AccrintM")].name, "ACCRINTM");
    EXPECT_EQ(xmdfuzz::finance_row("PRICED"), -1);
    EXPECT_EQ(xmdfuzz::finance_row(" PV"), -1);
}

TEST(FuzzChecks, CatchWhatTheyAreFor) {
    auto outcome_of = [](double result) {
        xmdhost::CallOutcome o;
        o.result = result;
        o.result_written = true;
        return o;
    };
    auto call_of = [](int entry, std::vector<Arg> args) {
        xmdfuzz::GeneratedCall c;
        c.entry = entry;
        c.args = std::move(args);
        return c;
    };
    auto kinds = [](const std::vector<xmdfuzz::Finding>& f) {
        std::string s;
        for (const auto& x : f) s += x.kind + ";";
        return s;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // NORMAL at p = 0.05 with mean 10 and scale 2 has a quantile of about 10 − 2·1.6449 = 6.71.
    // That is the upper-tail quantile of 13.2897 used below, since the oracle compares p with
    // S(x).
    const auto normal = call_of(xmdfuzz::SQUANTILE, {"NORMAL", 0.05, 10, 2});
    EXPECT_EQ(kinds(check_outcome(normal, outcome_of(13.289707253902945), true)), "");
    // Cutting the quantile off after ten decimals moves it by about 3e−11, far more than the
    // oracle's tolerance of roughly 1e−13.
    EXPECT_EQ(kinds(check_outcome(normal, outcome_of(13.2897072539), true)), "oracle;") << "a quantile whose tail is not p";
    EXPECT_EQ(kinds(check_outcome(normal, outcome_of(inf), true)), "nonfinite;");
    // WEIB with p = 1e−300, shape 0.5 and scale 3 solves (x/3)^0.5 = −ln p = ln 1e300, which gives
    // x = 3·(ln 1e300)², and the exponent comparison accepts it.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"WEIB", 1e-300, 0.5, 3}), outcome_of(3 * std::pow(std::log(1e300), 2.0)), true)), "");
    // A quantile below the smallest double: 0 and the smallest subnormal are the nearest answers.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"WEIB", 0.99350176062418749, 0.0013224244177783328}), outcome_of(0), true)), "");
    // With the smallest subnormal as the scale, the double below x gives exponent 0 and the double
    // above gives 65·ln 2 ≈ 45. Together they bracket −ln 0.001 ≈ 6.91.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"PARETO", 0.001, 65, 4.9406564584124654e-324}), outcome_of(4.9406564584124654e-324), true)), "");
    // 65·ln 1.1 ≈ 6.20 is well below −ln 0.001 ≈ 6.91, so 1.1 is too small a quantile.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"PARETO", 0.001, 65, 1}), outcome_of(1.1), true)), "oracle;");
    // 11 successes cannot happen in n = 10 trials.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"BINOMIAL", 0.5, 0.3, 10}), outcome_of(11), false)), "support;");
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"HYPER", 0.5, 10, 8, 5}), outcome_of(2), false)), "support;")
        << "at least 3 of a sample of 5 come from 8 of 10";
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::SQUANTILE, {"CONMAXPOI", 0.5, 1, 1}), outcome_of(MISSING_VALUE), false)), "")
        << "the missing value with status 0 where the handler is to answer so";
    // A log mass of 0.01 is above the discrete bound of 0.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::LOGPMF, {"POISSON", 3, 2}), outcome_of(0.01), false)), "density-max;");
    // With scale 0.5 the bound is ln 2 − 0.91894 ≈ −0.22579, so a result of exactly that passes
    // and −0.2 does not.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::LOGPDF, {"NORMAL", 0, 0, 0.5}), outcome_of(-0.22579135264472741), false)), "");
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::LOGPDF, {"NORMAL", 0, 0, 0.5}), outcome_of(-0.2), false)), "density-max;");
    auto overflow = outcome_of(inf);
    // Without the overflow code among the raised codes, +infinity from PDF is a finding.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::PDF, {"GAMMA", 1e-300, 1e-5}), overflow, false)), "nonfinite;");
    overflow.raised = {0xC0000091u};
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::PDF, {"GAMMA", 1e-300, 1e-5}), overflow, false)), "")
        << "a density above the range of a double, raised and continued, is +infinity with status 0";
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::FINANCE, {"XIRR", -100, 0, 110, 365}), outcome_of(MISSING_VALUE), false)), "");
    // For NPV, an infinite result is a finding, unlike the missing value XIRR is allowed above.
    EXPECT_EQ(kinds(check_outcome(call_of(xmdfuzz::FINANCE, {"NPV", 0.1, 1e308, 1e308}), outcome_of(inf), false)), "nonfinite;");
}

TEST(FuzzChecks, KnownListIsNarrow) {
    // A planted fault of a class nobody filed fails the run.
    EXPECT_EQ(xmdfuzz::known_issue("nonfinite SQUANTILE NORMAL inf"), 0) << "mended: its return fails the run";
    EXPECT_EQ(xmdfuzz::known_issue("hang SQUANTILE TWEEDIE"), 0) << "mended: each call has a bound of its work";
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE TWEEDIE"), 0) << "mended: the bound charges what the points cost";
    EXPECT_EQ(xmdfuzz::known_issue("hang FINANCE ACCRINT"), 0) << "mended: loops over periods take exact shortcuts";
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE F"), 0)
        << "mended: deep lower tails by their own Poisson mixture";
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE GENPOISSON"), 0)
        << "mended: slow upper tails by integral and end corrections";
    EXPECT_EQ(xmdfuzz::known_issue("hang SQUANTILE GENPOISSON"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE GAMMA"), 0) << "mended: small shapes start near 0";
    EXPECT_EQ(xmdfuzz::known_issue("nonfinite SQUANTILE NORMAL missing"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("nonfinite LOGPDF NORMAL inf"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("oracle SQUANTILE WEIBULL"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("crash SQUANTILE BETA"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("pool-work FINANCE XNPV"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("sanitizer FINANCE IRR"), 0);
    EXPECT_EQ(xmdfuzz::known_issue("hang LOGPDF T"), 0) << "mended: huge-df t densities";
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE T"), 0) << "mended: noncentral t quantiles";
    EXPECT_EQ(xmdfuzz::known_issue("hang SQUANTILE CONMAXPOI"), 0) << "mended: its sums are bounded";
    EXPECT_EQ(xmdfuzz::known_issue("slow SQUANTILE CONMAXPOI"), 0) << "mended: long sums in the smooth form";
    EXPECT_EQ(xmdfuzz::known_issue("slow FINANCE AMORDEGRC"), 0) << "a long walk has its own allowance";
}

TEST(FuzzChecks, OnlyTheYearsAmordegrcWalksEarnTime) {
    auto call_of = [](int entry, std::vector<Arg> args) {
        xmdfuzz::GeneratedCall c;
        c.entry = entry;
        c.args = std::move(args);
        return c;
    };
    // 100 ms divided by 4e6 years gives 25 ns a year.
    const int64_t budget = 100000000;  // 100 ms: 25 ns a year
    // Named as the dispatcher takes it; the years are the period, or the life if shorter.
    EXPECT_EQ(xmdfuzz::work_allowance_ns(call_of(xmdfuzz::FINANCE, {"amordegrc", 8e17, 0, 365, 0, 4e8, 1e-9, 3}), budget),
              int64_t{10000000000});
    // The life of 1/0.25 = 4 years is shorter than the period, so the allowance is 4·25 = 100 ns.
    EXPECT_EQ(xmdfuzz::work_allowance_ns(call_of(xmdfuzz::FINANCE, {"AMORDEGRC", 1e6, 0, 365, 0, 2147483647, 0.25, 3}), budget), 100);
    // Nothing for a period that is no number, nor for other keywords.
    EXPECT_EQ(xmdfuzz::work_allowance_ns(call_of(xmdfuzz::FINANCE, {"AMORDEGRC", 1e6, 0, 365, 0, Arg::missing(), 1e-9}), budget), 0);
    EXPECT_EQ(xmdfuzz::work_allowance_ns(call_of(xmdfuzz::FINANCE, {"AMORLINC", 1e6, 0, 365, 0, 4e8, 1e-9, 3}), budget), 0);
    EXPECT_EQ(xmdfuzz::work_allowance_ns(call_of(xmdfuzz::SQUANTILE, {"NORMAL", 0.5, 0, 365, 0, 4e8, 1e-9}), budget), 0);
}

TEST(FuzzProcess, LoadingTheModulesAndAnIrrCallLeaveOneThread) {
    xmdhost::Host host;
    std::string error;
    ASSERT_TRUE(host.load_directory(XMD_MODULE_DIR, &error)) << error;
    // The directory named by XMD_MODULE_DIR must load exactly three modules.
    ASSERT_EQ(host.modules().size(), 3u);
    const xmdhost::CallOutcome outcome = host.call("FINANCE", {"IRR", -100, 30, 40, 50});
    EXPECT_EQ(outcome.status, 0);
    // The rate r solves −100 + 30/(1+r) + 40/(1+r)² + 50/(1+r)³ = 0, which gives about 0.08896.
    EXPECT_NEAR(outcome.result, 0.0889633947, 1e-9);
    EXPECT_TRUE(host.named_pools().empty()) << "the call's WORKPOOL went with the call";
    // The thread count is read from /proc/self/status after loading the modules and making the
    // call.
    EXPECT_EQ(threads_of_this_process(), 1) << "the modules and the BLAS they use start no threads";
}

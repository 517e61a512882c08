#pragma once
// End-to-end test support: one substitute host per test binary with the built modules loaded,
// and a call wrapper that checks what every call must leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.hpp"

namespace e2e {

using xmdhost::Arg;
using xmdhost::CallOutcome;

// The process-wide host with icdfplug, densplug and cashplug loaded from the build.
xmdhost::Host& host();

// Calls a function and checks that no work-pool block is left live.
CallOutcome call(const std::string& function, const std::vector<Arg>& args,
                 xmdhost::CallSite* site = nullptr, uint8_t call_context = 0);

// The rendered text of each log line of a call, in order.
std::vector<std::string> log_texts(const CallOutcome& outcome);

// The arguments and statuses that tables of rejected calls are written with.
inline const Arg MISS = Arg::missing();
inline const Arg NUL = Arg::null_value();
inline constexpr int INVALID = STATUS_INVALID_ARG;
inline constexpr int MISSING = STATUS_MISSING_ARG;

// A call as a trace shows it: FUNCTION(NORMAL, 0.5, ., null), numbers to 17 digits.
std::string describe_call(const std::string& function, const std::vector<Arg>& args);

// The arguments with a keyword (a distribution's or a calculation's name) put first.
std::vector<Arg> with_keyword(const std::string& keyword, const std::vector<Arg>& args);

// A call that must be rejected with `status`, argument `flagged` (counted from 1) flagged.
struct Rejection {
    std::vector<Arg> args;
    int status;
    int flagged;
};

// The same keyword put first in each case; the flagged positions already count it.
std::vector<Rejection> with_keyword(const std::string& keyword, std::vector<Rejection> cases);

// Calls `function` with each case's arguments and expects it rejected, traced by the call;
// `silently`: with no log line either.
void expect_rejections(const std::string& function, const std::vector<Rejection>& cases,
                       bool silently = false);

// A call that must be rejected as invalid, argument `flagged` (counted from 1) flagged.
struct InvalidCase {
    std::vector<Arg> args;
    int flagged;
};

// Calls `function` with each case's arguments and expects it rejected as invalid, silently.
void expect_invalid(const std::string& function, const std::vector<InvalidCase>& cases);

// Calls `function` and expects a clean success: status 0, no argument flagged, a result that
// is not the missing value. Returns the result.
double expect_success(const std::string& function, const std::vector<Arg>& args);

// The result of a FINANCE call (keyword first) that must succeed cleanly: status 0, nothing
// flagged, no log lines, no exception raised. NaN when the call fails.
double value_of(const std::vector<Arg>& args);

// A row of a FINANCE reference table read at run time (tests/e2e/testdata/*.csv: keyword, the
// arguments after it separated by blanks, expected value, source, note): the call with the
// keyword first, the value, and the source (G: Gnumeric agrees; R: worked from the rules).
struct TableRow {
    std::vector<Arg> args;
    std::string keyword;
    double expected;
    std::string source;
};

// The rows of a table, its path relative to the source tree; fails the test when it is empty.
std::vector<TableRow> finance_table(const std::string& relative_path);

// A FINANCE value table: a call (keyword first), its expected value and where that came from.
struct ValueCase {
    std::vector<Arg> args;
    double expected;
    const char* source;  // "gnumeric" or how the value was worked
};

// Calls FINANCE with each case and expects a clean success (status 0, nothing flagged, no log
// lines, no exception raised) within `relative` of the expected value (1e-12 absolute where it is 0).
void expect_values(const std::vector<ValueCase>& cases, double relative);

// The row of the distribution table that `name` selects through `function` (SQUANTILE or a
// density entry), read from the count note that a call with 66 arguments provokes (no row
// takes that many; the mixture's count rule, with k = 2, says so too); "" when the name is not
// found.
std::string row_selected(const std::string& function, const std::string& name);

// A normal mixture: the weights, means and standard deviations of its components.
struct Mixture {
    std::vector<double> w, m, s;
};

// NORMALMIX's arguments: the keyword, `a` (the point or the probability), the count of
// components, then the weights, the means and the deviations.
std::vector<Arg> mixture_args(double a, const Mixture& mix);

// The density module's value for ln 0 (a point outside the support), and the point that 0 is
// raised to where the log density has a pole there.
inline constexpr double LOG_ZERO_VALUE = -1.3407807929942596e154;
inline constexpr double EPS16_VALUE = 1.110223024625157e-16;

// The density entries a log density value is checked through.
enum class DensityEntries {
    LOGPMF,       // LOGPMF alone
    LOG,          // LOGPDF and LOGPMF
    LOG_AND_PDF,  // LOGPDF and LOGPMF, then PDF against the exponential within twice the bound
};

// Calls the entries with the keyword and `args` (the point first, then the parameters) and
// expects a clean success (status 0, nothing flagged) within tolerance * max(scale,
// |expected|) of `expected`. LOG_ZERO_VALUE compares exactly (PDF: 0); so does 0 with scale 0.
void expect_log_density(DensityEntries entries, const std::string& keyword,
                        const std::vector<Arg>& args, double expected, double tolerance,
                        double scale);

}  // namespace e2e

// Assert helpers: a rejected argument, a failed computation. Each evaluates its outcome once.
#define EXPECT_REJECTED(outcome, status_, arg)                              \
    do {                                                                    \
        const ::e2e::CallOutcome& rejected_ = (outcome);                    \
        EXPECT_EQ(rejected_.status, (status_));                             \
        EXPECT_TRUE(rejected_.result_is_missing());                         \
        EXPECT_EQ(rejected_.flagged, std::vector<int>{arg});                \
    } while (0)
#define EXPECT_FAILED(outcome)                                              \
    do {                                                                    \
        const ::e2e::CallOutcome& failed_ = (outcome);                      \
        EXPECT_EQ(failed_.status, STATUS_INVALID_ARG);                      \
        EXPECT_TRUE(failed_.result_is_missing());                           \
        EXPECT_TRUE(failed_.flagged.empty());                               \
    } while (0)

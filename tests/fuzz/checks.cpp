/*
 * Judges the outcome of one generated call and turns what is wrong into findings. check_outcome
 * works through a fixed order: it accepts or flags the status, requires a written result, and
 * sorts out non-finite values, allowing a few declared cases through nonfinite_allowed. For
 * SQUANTILE calls it then checks that the answer lies in the family's support and, on request,
 * runs an independent long-double tail check. For density calls it compares the value against the
 * family's greatest density. finding_class joins kind, entry, keyword and qualifier into the key
 * that findings are counted and looked up by, and work_allowance_ns grants extra CPU time to long
 * AMORDEGRC walks.
 */
#include "tests/fuzz/checks.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace xmdfuzz {
namespace {

using xmdhost::Arg;
using LD = long double;
constexpr double EPS = DBL_EPSILON;
// nonfinite_allowed matches this code against the codes the outcome lists as raised during the
// call; it is the only code that lets a +infinity density pass.
constexpr uint32_t FLOAT_OVERFLOW_CODE = 0xC0000091u;

// Argument j (from 1) when the call gives it as a number, else the default.
double param(const std::vector<Arg>& args, size_t j, double fallback) {
    // j counts from 1, so argument 1 is args[0]. A text or missing argument, or one past the end,
    // yields the fallback. For example, param(a, 4, 1) on a three-argument call returns 1.
    if (j > args.size() || args[j - 1].kind != Arg::NUMBER) return fallback;
    return args[j - 1].number;
}

bool is_one_of(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (s == n) return true;
    }
    return false;
}

bool is_discrete(const std::string& k) {
    return is_one_of(k, {"BERNOULLI", "BINOMIAL", "CONMAXPOI", "GENPOISSON", "GEOMETRIC",
                         "HYPERGEOMETRIC", "NEGBINOMIAL", "POISSON"});
}

std::string show(double x) {
    char b[40];
    // %.17g prints enough digits to read the same double back, so a reported value can be pasted
    // into a replay.
    std::snprintf(b, sizeof b, "%.17g", x);
    return b;
}

// The support of each family at the call's parameters (for a discrete family, whole numbers).
bool inside_support(const std::string& k, const std::vector<Arg>& a, double x, std::string* why) {
    auto whole = [](double v) { return v == std::floor(v); };
    if (k == "BERNOULLI") {
        // Bernoulli is tested before the discrete branch, since that branch would reject -1 as
        // "not a count".
        if (x == 0 || x == 1 || x == -1) return true;  // -1 is the answer to p = 1
        *why = "not 0, 1 or -1";
        return false;
    }
    if (is_discrete(k)) {
        if (!whole(x) || x < 0) { *why = "not a count"; return false; }
        // n is truncated as the count. A missing n gives 0, so any positive answer is then
        // reported as above n.
        if (k == "BINOMIAL" && x > std::trunc(param(a, 4, 0))) { *why = "above n"; return false; }
        if (k == "HYPERGEOMETRIC") {
            // Population, marked items and sample size are arguments 3, 4 and 5.
            const double N = std::trunc(param(a, 3, 0)), R = std::trunc(param(a, 4, 0)), n = std::trunc(param(a, 5, 0));
            // For example, N=10, R=8, n=5 gives lo = max(0, 5+8-10) = 3 and hi = min(5, 8) = 5, so
            // an answer of 2 is outside.
            const double lo = std::fmax(0.0, n + R - N), hi = std::fmin(n, R);
            if (x < lo || x > hi) { *why = "outside [" + show(lo) + ", " + show(hi) + "]"; return false; }
        }
        return true;
    }
    if (is_one_of(k, {"CHISQUARE", "EXPONENTIAL", "F", "GAMMA", "IGAUSSIAN", "WALD", "LOGNORMAL", "WEIBULL", "TWEEDIE"})) {
        if (x < 0) { *why = "negative"; return false; }
        return true;
    }
    if (k == "BETA" || k == "UNIFORM") {
        // BETA takes its interval from arguments 5 and 6 and UNIFORM from 3 and 4; both default to
        // [0, 1].
        const double lo = k == "BETA" ? param(a, 5, 0) : param(a, 3, 0);
        const double hi = k == "BETA" ? param(a, 6, 1) : param(a, 4, 1);
        // The slack is four epsilons of the larger bound's magnitude, so an endpoint that was
        // rounded outward still passes.
        const double slack = 4 * EPS * std::fmax(std::fabs(lo), std::fabs(hi));
        if (x < lo - slack || x > hi + slack) { *why = "outside [" + show(lo) + ", " + show(hi) + "]"; return false; }
        return true;
    }
    if (k == "PARETO") {
        const double scale = param(a, 4, 1);
        // The answer may sit up to four epsilons below the scale, relative to it, before it counts
        // as outside.
        if (x < scale * (1 - 4 * EPS)) { *why = "below the scale"; return false; }
        return true;
    }
    // Families not named above are taken to span the whole real line, so any finite answer passes.
    return true;  // the whole line
}

// The greatest log density of the families where it has a closed form; false elsewhere.
bool log_density_bound(const std::string& k, const std::vector<Arg>& a, double* bound) {
    // A probability mass is at most 1, so its log is at most 0.
    if (is_discrete(k)) { *bound = 0; return true; }
    // The normal density peaks at its mean with 1/(s·√(2π)), and this is the log of that peak. A
    // non-positive s makes the bound NaN or +inf, and check_outcome then skips the test.
    if (k == "NORMAL" || k == "GAUSSIAN") { *bound = -std::log(param(a, 4, 1)) - 0.91893853320467274; return true; }
    // Cauchy, Laplace, logistic, exponential and uniform peaks are 1/(πs), 1/(2s), 1/(4s), 1/scale
    // and 1/(hi−lo).
    if (k == "CAUCHY") { *bound = -std::log(M_PI * param(a, 4, 1)); return true; }
    if (k == "LAPLACE") { *bound = -std::log(2 * param(a, 4, 1)); return true; }
    if (k == "LOGISTIC") { *bound = -std::log(4 * param(a, 4, 1)); return true; }
    if (k == "EXPONENTIAL") { *bound = -std::log(param(a, 3, 1)); return true; }
    if (k == "UNIFORM") { *bound = -std::log(param(a, 4, 1) - param(a, 3, 0)); return true; }
    return false;
}

// Upper tail of the standard normal, P(Z > t), computed from erfc in long double.
LD upper_normal(LD t) { return 0.5L * std::erfc(t / std::sqrt(2.0L)); }

// The independent check of a closed-form quantile x at probability p: the family's own tail,
// in long double, brackets p once x is moved by the rounding its computation allows. Returns
// false with a description when it does not; true also when the family has no closed form.
bool oracle_agrees(const std::string& k, const std::vector<Arg>& a, double x, std::string* why) {
    const double p = param(a, 2, NAN);
    // Without a number p strictly inside (0, 1), or with a non-finite answer, there is nothing to
    // bracket, so the check passes.
    if (!(p > 0 && p < 1) || !std::isfinite(x)) return true;
    LD lo_tail, hi_tail;  // the tail at x moved up and down
    // Each tail is decreasing, so t + tol gives the smaller tail value and t − tol the larger. p
    // must lie between the two.
    auto bracket = [&](LD (*tail)(LD), LD t, LD tol) {
        lo_tail = tail(t + tol);
        hi_tail = tail(t - tol);
    };
    const LD px = p;
    // The spacing of doubles at x: the answer can be no nearer than that to the true quantile.
    const LD ulp = static_cast<LD>(std::nextafter(std::fabs(x), INFINITY)) - std::fabs(x);
    if (k == "NORMAL" || k == "GAUSSIAN" || k == "LOGISTIC" || k == "CAUCHY" || k == "LAPLACE") {
        const LD mu = param(a, 3, 0), s = param(a, 4, 1);
        const LD t = (static_cast<LD>(x) - mu) / s;
        // The relative rounding of x and mu and one spacing of x are scaled into units of t. Then
        // 32 epsilons of t are added. The 1e-300 keeps tol above zero when x, mu and t are all 0.
        const LD tol = (16 * EPS * (std::fabs(static_cast<LD>(x)) + std::fabs(mu)) + ulp) / s + 32 * EPS * std::fabs(t) + 1e-300L;
        if (k == "LOGISTIC") bracket([](LD v) { return 1 / (1 + std::exp(v)); }, t, tol);
        else if (k == "CAUCHY") bracket([](LD v) { return std::atan2(1.0L, v) / 3.14159265358979323846264338327950288L; }, t, tol);
        else if (k == "LAPLACE") bracket([](LD v) { return v >= 0 ? 0.5L * std::exp(-v) : 1 - 0.5L * std::exp(v); }, t, tol);
        else bracket(upper_normal, t, tol);
    } else if (k == "LOGNORMAL") {
        // A lognormal quantile at or below 0 has no logarithm to test and is left to the support
        // check.
        if (!(x > 0)) return true;
        const LD mu = param(a, 3, 0), s = param(a, 4, 1);
        const LD lx = std::log(static_cast<LD>(x));
        const LD t = (lx - mu) / s;
        // ulp / x is the width of one double spacing of x after taking the log.
        bracket(upper_normal, t, (16 * EPS * (std::fabs(lx) + std::fabs(mu) + 1) + ulp / x) / s + 32 * EPS * std::fabs(t) + 1e-300L);
    } else if (k == "EXPONENTIAL") {
        const LD scale = param(a, 3, 1);
        const LD t = static_cast<LD>(x) / scale;
        // The exponential tail is exp(−x/scale); the tolerance is 8 epsilons of t plus one spacing
        // of x in units of scale.
        bracket([](LD v) { return std::exp(-v); }, t, 8 * EPS * t + ulp / scale + 1e-300L);
    } else if (k == "UNIFORM") {
        const LD lo = param(a, 3, 0), hi = param(a, 4, 1);
        const LD tol = 16 * EPS * (std::fabs(static_cast<LD>(x)) + std::fabs(lo) + std::fabs(hi)) + ulp;
        // The uniform tail is (hi − x)/(hi − lo), so moving x up by tol lowers the tail.
        lo_tail = (hi - (x + tol)) / (hi - lo);
        hi_tail = (hi - (x - tol)) / (hi - lo);
    } else if (k == "WEIBULL" || k == "PARETO") {
        // Compared in the exponent: -ln S(x) = (x/scale)^shape, or shape·ln(x/scale). The
        // rounding of x counts through its neighbouring doubles.
        const LD shape = param(a, 3, NAN), scale = param(a, 4, 1);
        const bool weibull = k == "WEIBULL";
        auto exponent = [&](LD v) {
            // The exponent is 0 at or below the left end of the support, since S is 1 there.
            if (weibull) return v <= 0 ? 0.0L : std::pow(v / scale, shape);
            return v <= scale ? 0.0L : shape * std::log(v / scale);
        };
        // The neighbouring doubles, widened by 16 epsilons, bracket the exponent. An answer of 0
        // passes for any tiny true quantile because below is 0 and above comes from the smallest
        // subnormal.
        const LD below = exponent(std::nextafter(x, -INFINITY) * (1 - 16 * EPS));
        const LD above = exponent(std::nextafter(x, INFINITY) * (1 + 16 * EPS));
        const LD target = -std::log(px);
        // Both ends are widened by 16 epsilons of the target plus one, which covers the rounding
        // of −ln p itself.
        const LD slack = 16 * EPS * (target + 1);
        if (below - slack <= target && target <= above + slack) return true;
        *why = "-ln S between " + show(static_cast<double>(below)) + " and " + show(static_cast<double>(above)) +
               ", -ln p = " + show(static_cast<double>(target));
        return false;
    } else {
        return true;
    }
    // The bracket is widened by a relative 1e−13 on each side before p is compared with it.
    if (lo_tail * (1 - 1e-13L) <= px && px <= hi_tail * (1 + 1e-13L)) return true;
    *why = "S(x) in [" + show(static_cast<double>(lo_tail)) + ", " + show(static_cast<double>(hi_tail)) + "], p = " + show(p);
    return false;
}

// The allowed cases are these: a missing value from SQUANTILE for CONMAXPOI and TWEEDIE, +infinity
// from PDF or PMF when the overflow code was raised, and a missing value from FINANCE XIRR. Every
// other entry, LOGPDF included, allows no non-finite result.
bool nonfinite_allowed(const GeneratedCall& call, const std::string& keyword, const xmdhost::CallOutcome& o) {
    const bool missing = is_missing_value_bits(o.result);
    switch (call.entry) {
        case SQUANTILE:  // a failed computation answered with the missing value and status 0
            return missing && (keyword == "CONMAXPOI" || keyword == "TWEEDIE");
        case PDF: case PMF:  // a log density above the range of a double, continued
            if (!(o.result == INFINITY)) return false;
            for (uint32_t code : o.raised) {
                if (code == FLOAT_OVERFLOW_CODE) return true;
            }
            return false;
        case FINANCE:  // XIRR reports a failure by message, the missing value and status 0
            return missing && keyword == "XIRR";
        default:
            return false;
    }
}

}  // namespace

std::string selected_keyword(const GeneratedCall& call) {
    const Arg& name = call.args[0];
    // FINANCE looks names up in its own table; every other entry uses the distribution table.
    const int row = call.entry == FINANCE ? finance_row(name.text) : distribution_row(name.text);
    if (row < 0) return "?";
    return call.entry == FINANCE ? FINANCE_ROWS[row].name : DISTRIBUTIONS[row].name;
}

std::vector<Finding> check_outcome(const GeneratedCall& call, const xmdhost::CallOutcome& o, bool oracle) {
    std::vector<Finding> found;
    const std::string keyword = selected_keyword(call);
    // Any status besides 0, missing-argument and invalid-argument is itself a finding.
    if (o.status != 0 && o.status != STATUS_MISSING_ARG && o.status != STATUS_INVALID_ARG)
        found.push_back({"bad-status", "status " + std::to_string(o.status)});
    if (call.entry == FINANCE && o.status == STATUS_MISSING_ARG)
        found.push_back({"bad-status", "FINANCE returned the missing-argument status"});
    // When the status is not 0, the result is not examined, so only the status findings above can
    // be returned.
    if (o.status != 0) return found;
    if (!o.result_written) {
        found.push_back({"unwritten", "status 0 without a result"});
        return found;
    }
    const double x = o.result;
    if (!std::isfinite(x)) {
        if (!nonfinite_allowed(call, keyword, o))
            found.push_back({"nonfinite", is_missing_value_bits(x) ? "the missing value" : show(x),
                             is_missing_value_bits(x) ? "missing" : std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf"});
        return found;
    }
    if (call.entry == SQUANTILE) {
        std::string why;
        if (!inside_support(keyword, call.args, x, &why)) found.push_back({"support", show(x) + " " + why});
        else if (oracle && !oracle_agrees(keyword, call.args, x, &why)) found.push_back({"oracle", show(x) + ": " + why, x == 0 ? "zero" : std::fabs(x) < DBL_MIN ? "subnormal" : ""});
    } else if (call.entry != FINANCE) {
        double bound;
        const bool logarithmic = call.entry == LOGPDF || call.entry == LOGPMF;
        // For PDF and PMF the log is taken here. A result of 0 gives −inf and never exceeds the
        // bound, while a negative result gives NaN, fails the comparison and is caught on the line
        // below.
        const double log_value = logarithmic ? x : std::log(x);
        // The bound is allowed a relative slack of 1e−12, plus 1e−12 absolute.
        if (log_density_bound(keyword, call.args, &bound) && std::isfinite(bound) &&
            log_value > bound + 1e-12 * (1 + std::fabs(bound)))
            found.push_back({"density-max", show(x) + " above the greatest " + show(bound)});
        if (!logarithmic && x < 0) found.push_back({"density-max", "negative " + show(x)});
    }
    return found;
}

int64_t work_allowance_ns(const GeneratedCall& call, int64_t budget_ns) {
    // Only AMORDEGRC called with at least seven arguments earns time; the period is argument 6 and
    // the rate argument 7.
    if (call.entry != FINANCE || call.args.size() < 7 || selected_keyword(call) != "AMORDEGRC") return 0;
    const Arg& period = call.args[5];
    const Arg& rate = call.args[6];
    // The negated comparisons also reject NaN periods and rates.
    if (period.kind != Arg::NUMBER || rate.kind != Arg::NUMBER || !(period.number >= 1) || !(rate.number > 0))
        return 0;
    // The period is a 32-bit whole number; the life is 1/rate whole years.
    const double years = std::fmin(std::fmin(period.number, std::floor(1 / rate.number)), 2147483647.0);
    // Each year earns budget/4e6. For a 100 ms budget that is 25 ns, so a walk of 4e8 years earns
    // 1e10 ns.
    return static_cast<int64_t>(years * (static_cast<double>(budget_ns) / 4e6));
}

std::string finding_class(const GeneratedCall& call, const Finding& finding) {
    std::string cls = finding.kind + " " + entry_name(call.entry) + " " + selected_keyword(call);
    // An empty qualifier adds nothing, so the class ends with the keyword.
    return finding.qualifier.empty() ? cls : cls + " " + finding.qualifier;
}

}  // namespace xmdfuzz

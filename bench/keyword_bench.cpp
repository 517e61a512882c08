// One table for the keywords of all three modules: the cost of one call through a module's
// entry point, the way a host loop over one call site pays it (the call record is built once;
// at most one argument changes from call to call), beside the same quantity from R's
// standalone math library and Boost.Math (non-throwing policy) in the same run. Rows are
// calls in the evaluator's syntax, grouped by what they probe: typical points, far tails,
// and the growth of cost with shape, size, noncentrality and tail depth.
//
//   keyword_bench [--rounds N] [--min-time SECONDS] [--filter TEXT]
//
// Each row is timed in N rounds (7 by default) of about min-time seconds each, ours and the
// peers' in turn; the table shows the least ns per call over the rounds, for ours and each
// peer, and the ratios.
#include <boost/math/distributions.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"
#include "host/host.hpp"
#include "tools/xmdcall/call_parser.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>, bp::domain_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>, bp::evaluation_error<bp::ignore_error>,
                          bp::pole_error<bp::ignore_error>, bp::rounding_error<bp::ignore_error>>;
using UpPolicy = bp::policy<bp::promote_double<false>, bp::domain_error<bp::ignore_error>,
                            bp::overflow_error<bp::ignore_error>,
                            bp::evaluation_error<bp::ignore_error>,
                            bp::discrete_quantile<bp::integer_round_up>>;

using Peer = std::function<double(double)>;

using xmdbench::keep;
using xmdbench::typical_probabilities;

// One line of the table: a call in the evaluator's syntax, the value(s) written into one of its
// arguments before each call, and up to two peer functions that receive the same values. A peer
// left empty is not timed, and its columns print blank.
struct Row {
    std::string group;
    std::string call;            // evaluator syntax
    int cycle_arg = 0;           // argument (from 1) whose value cycles through `values`; 0 none
    std::vector<double> values;  // the cycled values, also handed to the peers
    Peer rmath;
    Peer boost;
};

// The count of calls of `body(i)` that takes about `min_time` seconds.
template <class F>
long calls_per_round(F&& body, double min_time) {
    // Double the count until one batch takes a tenth of the round.
    long n = 1;
    // Worked example at the default min_time 0.02: the threshold is 0.002 s. At 50 ns per call, n
    // doubles until 65536 calls take about 3.3 ms, then scales to about 400000 calls. The 2^30 cap
    // stops the doubling for a body too fast to measure, max(t, 1e-9) avoids dividing by zero, and
    // the result is at least one call.
    for (;;) {
        double t = xmdbench::cpu_seconds_of([&] {
            for (long i = 0; i < n; ++i) body(i);
        });
        if (t > min_time / 10 || n > (1L << 30))
            return std::max(1L, static_cast<long>(n * (min_time / std::max(t, 1e-9))));
        n *= 2;
    }
}

// ns per call of `body(i)` over one round of n calls.
template <class F>
double round_ns_per_call(F&& body, long n) {
    // Only the loop is timed, in CPU seconds, so one round includes the cost of the loop and the
    // argument cycling as well as the call.
    double t = xmdbench::cpu_seconds_of([&] {
        for (long i = 0; i < n; ++i) body(i);
    });
    // Example: 0.02 s over 400000 calls gives 50 ns per call.
    return t / static_cast<double>(n) * 1e9;
}

// Upper-tail Boost quantile and log density helpers.
template <class D>
Peer bq(D d) {
    // The distribution is captured by value, and complement makes p an upper-tail probability, the
    // same tail as the rmath_*_upper peers, so both peers answer the same question as SQUANTILE.
    return [d](double p) { return bm::quantile(bm::complement(d, p)); };
}
template <class D>
Peer bld(D d) {
    // Takes the log of the density rather than a log-density routine, so a density that underflows
    // to zero yields -inf. For Boost's discrete distributions pdf at an integer is the mass, which
    // is why LOGPMF rows use it too.
    return [d](double x) { return std::log(bm::pdf(d, x)); };
}

// Rows are printed in the order pushed here; the vector is rebuilt on each run and owns every peer
// closure.
std::vector<Row> rows() {
    const std::vector<double> P = typical_probabilities();
    std::vector<Row> r;
    // Adds a row whose second argument, the 0.5 placeholder p, cycles over typical_probabilities,
    // and the peers receive the same sequence.
    auto q = [&](const char* group, const char* call, Peer rm, Peer bo) {
        r.push_back({group, call, 2, P, std::move(rm), std::move(bo)});
    };
    // Adds a row with a single value for the second argument. The placeholder in the call text is
    // overwritten by v before every call, and the printed call shows v instead.
    auto at = [&](const char* group, const char* call, double v, Peer rm, Peer bo) {
        r.push_back({group, call, 2, {v}, std::move(rm), std::move(bo)});
    };
    // SQUANTILE, typical points (p cycles over (0, 1)).
    q("quantile", "SQUANTILE('NORMAL', 0.5, 10, 2)", [](double p) { return rmath_qnorm_upper(p, 10, 2); },
      bq(bm::normal_distribution<double, Policy>(10, 2)));
    // GAUSSIAN is timed against the same peers as NORMAL, so the two rows compare the keywords'
    // costs directly.
    q("quantile", "SQUANTILE('GAUSSIAN', 0.5, 10, 2)", [](double p) { return rmath_qnorm_upper(p, 10, 2); },
      bq(bm::normal_distribution<double, Policy>(10, 2)));
    q("quantile", "SQUANTILE('LOGNORMAL', 0.5, 1, 0.5)",
      [](double p) { return rmath_qlnorm_upper(p, 1, 0.5); },
      bq(bm::lognormal_distribution<double, Policy>(1, 0.5)));
    // Boost's exponential takes a rate, so 0.5 here matches the evaluator's argument 2 as 1/2.
    q("quantile", "SQUANTILE('EXPONENTIAL', 0.5, 2)", [](double p) { return rmath_qexp_upper(p, 0.5); },
      bq(bm::exponential_distribution<double, Policy>(0.5)));
    q("quantile", "SQUANTILE('LOGISTIC', 0.5, 1, 2)", [](double p) { return rmath_qlogis_upper(p, 1, 2); },
      bq(bm::logistic_distribution<double, Policy>(1, 2)));
    q("quantile", "SQUANTILE('CAUCHY', 0.5, 0, 1.5)", [](double p) { return rmath_qcauchy_upper(p, 0, 1.5); },
      bq(bm::cauchy_distribution<double, Policy>(0, 1.5)));
    // Rmath has no Laplace quantile, so its peer is nullptr: the Rmath column and its ratio stay
    // blank for this row.
    q("quantile", "SQUANTILE('LAPLACE', 0.5, 1, 2)", nullptr,
      bq(bm::laplace_distribution<double, Policy>(1, 2)));
    q("quantile", "SQUANTILE('UNIFORM', 0.5, 1, 3)", [](double p) { return rmath_qunif_upper(p, 1, 3); },
      bq(bm::uniform_distribution<double, Policy>(1, 3)));
    q("quantile", "SQUANTILE('WEIBULL', 0.5, 1.5, 3)", [](double p) { return rmath_qweibull_upper(p, 1.5, 3); },
      bq(bm::weibull_distribution<double, Policy>(1.5, 3)));
    q("quantile", "SQUANTILE('PARETO', 0.5, 2.5, 1.5)", nullptr,
      bq(bm::pareto_distribution<double, Policy>(1.5, 2.5)));
    // Discrete rows use UpPolicy, which rounds Boost's quantile up to an integer. The Bernoulli
    // peer in Rmath is a binomial of size 1.
    q("quantile", "SQUANTILE('BERNOULLI', 0.5, 0.3)", [](double p) { return rmath_qbinom_upper(p, 1, 0.3); },
      bq(bm::bernoulli_distribution<double, UpPolicy>(0.3)));
    q("quantile", "SQUANTILE('GEOMETRIC', 0.5, 0.2)", [](double p) { return rmath_qgeom_upper(p, 0.2); },
      bq(bm::geometric_distribution<double, UpPolicy>(0.2)));
    q("quantile", "SQUANTILE('GAMMA', 0.5, 3, 2)", [](double p) { return rmath_qgamma_upper(p, 3, 2); },
      bq(bm::gamma_distribution<double, Policy>(3, 2)));
    q("quantile", "SQUANTILE('BETA', 0.5, 2, 5)", [](double p) { return rmath_qbeta_upper(p, 2, 5); },
      bq(bm::beta_distribution<double, Policy>(2, 5)));
    q("quantile", "SQUANTILE('CHISQUARE', 0.5, 4)", [](double p) { return rmath_qchisq_upper(p, 4, 0); },
      bq(bm::chi_squared_distribution<double, Policy>(4)));
    q("quantile", "SQUANTILE('CHISQUARE', 0.5, 4, 3)", [](double p) { return rmath_qchisq_upper(p, 4, 3); },
      bq(bm::non_central_chi_squared_distribution<double, Policy>(4, 3)));
    q("quantile", "SQUANTILE('F', 0.5, 5, 8)", [](double p) { return rmath_qf_upper(p, 5, 8, 0); },
      bq(bm::fisher_f_distribution<double, Policy>(5, 8)));
    q("quantile", "SQUANTILE('F', 0.5, 5, 8, 3)", [](double p) { return rmath_qf_upper(p, 5, 8, 3); },
      bq(bm::non_central_f_distribution<double, Policy>(5, 8, 3)));
    q("quantile", "SQUANTILE('T', 0.5, 5)", [](double p) { return rmath_qt_upper(p, 5, 0); },
      bq(bm::students_t_distribution<double, Policy>(5)));
    q("quantile", "SQUANTILE('T', 0.5, 5, 1)", [](double p) { return rmath_qt_upper(p, 5, 1); },
      bq(bm::non_central_t_distribution<double, Policy>(5, 1)));
    q("quantile", "SQUANTILE('IGAUSSIAN', 0.5, 2, 1)", nullptr,
      bq(bm::inverse_gaussian_distribution<double, Policy>(1, 2)));
    q("quantile", "SQUANTILE('WALD', 0.5, 2, 1)", nullptr,
      bq(bm::inverse_gaussian_distribution<double, Policy>(1, 2)));
    // With both peers null only ours is timed, and the row shows its ns with blank peer cells.
    q("quantile", "SQUANTILE('NORMALMIX', 0.5, 2, 0.3, 0.7, 0, 3, 1, 2)", nullptr, nullptr);
    q("quantile", "SQUANTILE('POISSON', 0.5, 10)", [](double p) { return rmath_qpois_upper(p, 10); },
      bq(bm::poisson_distribution<double, UpPolicy>(10)));
    q("quantile", "SQUANTILE('BINOMIAL', 0.5, 0.3, 50)", [](double p) { return rmath_qbinom_upper(p, 50, 0.3); },
      bq(bm::binomial_distribution<double, UpPolicy>(50, 0.3)));
    q("quantile", "SQUANTILE('NEGBINOMIAL', 0.5, 0.3, 5)",
      [](double p) { return rmath_qnbinom_upper(p, 5, 0.3); },
      bq(bm::negative_binomial_distribution<double, UpPolicy>(5, 0.3)));
    // The evaluator's (100, 30, 20) maps to R's (m 30, n 70, k 20): 70 is 100 − 30, and 20 is the
    // sample size.
    q("quantile", "SQUANTILE('HYPERGEOMETRIC', 0.5, 100, 30, 20)",
      [](double p) { return rmath_qhyper_upper(p, 30, 70, 20); }, nullptr);
    // The extra sixth argument has no peer in either library, so only ours is timed.
    q("quantile", "SQUANTILE('HYPERGEOMETRIC', 0.5, 100, 30, 20, 2.5)", nullptr, nullptr);
    q("quantile", "SQUANTILE('CONMAXPOI', 0.5, 3, 0.7)", nullptr, nullptr);
    q("quantile", "SQUANTILE('GENPOISSON', 0.5, 3, 0.3)", nullptr, nullptr);
    q("quantile", "SQUANTILE('TWEEDIE', 0.5, 1.5, 2, 1)", nullptr, nullptr);
    q("quantile", "SQUANTILE('TWEEDIE', 0.5, 3, 2, 1)", nullptr, nullptr);

    // Tail depth.
    for (double p : {1e-12, 1e-100}) {
        // The exact comparison is reliable because p comes from the literal list in the loop
        // header.
        const char* g = p == 1e-12 ? "p = 1e-12" : "p = 1e-100";
        at(g, "SQUANTILE('NORMAL', 0.5, 10, 2)", p, [](double v) { return rmath_qnorm_upper(v, 10, 2); },
           bq(bm::normal_distribution<double, Policy>(10, 2)));
        // Without a scale argument both peers use scale 1: R's is given explicitly, and Boost's is
        // the default.
        at(g, "SQUANTILE('GAMMA', 0.5, 3)", p, [](double v) { return rmath_qgamma_upper(v, 3, 1); },
           bq(bm::gamma_distribution<double, Policy>(3)));
        at(g, "SQUANTILE('BETA', 0.5, 2, 5)", p, [](double v) { return rmath_qbeta_upper(v, 2, 5); },
           bq(bm::beta_distribution<double, Policy>(2, 5)));
        at(g, "SQUANTILE('CHISQUARE', 0.5, 4)", p, [](double v) { return rmath_qchisq_upper(v, 4, 0); },
           bq(bm::chi_squared_distribution<double, Policy>(4)));
        at(g, "SQUANTILE('CHISQUARE', 0.5, 4, 3)", p, [](double v) { return rmath_qchisq_upper(v, 4, 3); },
           bq(bm::non_central_chi_squared_distribution<double, Policy>(4, 3)));
        at(g, "SQUANTILE('F', 0.5, 5, 8)", p, [](double v) { return rmath_qf_upper(v, 5, 8, 0); },
           bq(bm::fisher_f_distribution<double, Policy>(5, 8)));
        at(g, "SQUANTILE('T', 0.5, 5)", p, [](double v) { return rmath_qt_upper(v, 5, 0); },
           bq(bm::students_t_distribution<double, Policy>(5)));
        at(g, "SQUANTILE('T', 0.5, 5, 1)", p, [](double v) { return rmath_qt_upper(v, 5, 1); },
           bq(bm::non_central_t_distribution<double, Policy>(5, 1)));
        at(g, "SQUANTILE('IGAUSSIAN', 0.5, 2)", p, nullptr,
           bq(bm::inverse_gaussian_distribution<double, Policy>(1, 2)));
        at(g, "SQUANTILE('POISSON', 0.5, 10)", p, [](double v) { return rmath_qpois_upper(v, 10); },
           bq(bm::poisson_distribution<double, UpPolicy>(10)));
        // A larger binomial than the typical row, so the deep tail is searched over 1000 trials.
        at(g, "SQUANTILE('BINOMIAL', 0.5, 0.3, 1000)", p, [](double v) { return rmath_qbinom_upper(v, 1000, 0.3); },
           bq(bm::binomial_distribution<double, UpPolicy>(1000, 0.3)));
        at(g, "SQUANTILE('NEGBINOMIAL', 0.5, 0.3, 5)", p,
           [](double v) { return rmath_qnbinom_upper(v, 5, 0.3); },
           bq(bm::negative_binomial_distribution<double, UpPolicy>(5, 0.3)));
        // Here N 1000 and K 300 map to R's m 300 and n 700, with 200 drawn.
        at(g, "SQUANTILE('HYPERGEOMETRIC', 0.5, 1000, 300, 200)", p,
           [](double v) { return rmath_qhyper_upper(v, 300, 700, 200); }, nullptr);
        at(g, "SQUANTILE('GENPOISSON', 0.5, 3, 0.3)", p, nullptr, nullptr);
        at(g, "SQUANTILE('CONMAXPOI', 0.5, 3, 0.7)", p, nullptr, nullptr);
        at(g, "SQUANTILE('TWEEDIE', 0.5, 1.5, 2, 1)", p, nullptr, nullptr);
    }

    // Growth with shape, size and noncentrality (median).
    for (double a : {1e2, 1e4, 1e6, 1e8, 1e10}) {
        char call[128];
        // %g prints 1e10 as 1e+10, so the call reads SQUANTILE('GAMMA', 0.5, 1e+10).
        std::snprintf(call, sizeof call, "SQUANTILE('GAMMA', 0.5, %g)", a);
        at("gamma shape", call, 0.5, [a](double v) { return rmath_qgamma_upper(v, a, 1); },
           bq(bm::gamma_distribution<double, Policy>(a)));
        // This row is timed at p = 0.3, set both in the call text and in the value passed to at,
        // with the two shapes equal.
        std::snprintf(call, sizeof call, "SQUANTILE('BETA', 0.3, %g, %g)", a, a);
        at("beta shape", call, 0.3, [a](double v) { return rmath_qbeta_upper(v, a, a); },
           bq(bm::beta_distribution<double, Policy>(a, a)));
        std::snprintf(call, sizeof call, "SQUANTILE('POISSON', 0.5, %g)", a);
        at("poisson mean", call, 0.5, [a](double v) { return rmath_qpois_upper(v, a); },
           bq(bm::poisson_distribution<double, UpPolicy>(a)));
    }
    // The last size is 2147483647, the largest 32-bit signed integer, and %.17g prints it exactly,
    // with no exponent.
    for (double n : {1e3, 1e5, 1e6, 1e8, 2147483647.0}) {
        char call[128];
        std::snprintf(call, sizeof call, "SQUANTILE('BINOMIAL', 0.5, 0.3, %.17g)", n);
        at("binomial n", call, 0.5, [n](double v) { return rmath_qbinom_upper(v, n, 0.3); },
           bq(bm::binomial_distribution<double, UpPolicy>(n, 0.3)));
        std::snprintf(call, sizeof call, "SQUANTILE('NEGBINOMIAL', 0.5, 0.3, %.17g)", n);
        at("negbinomial r", call, 0.5, [n](double v) { return rmath_qnbinom_upper(v, n, 0.3); },
           bq(bm::negative_binomial_distribution<double, UpPolicy>(n, 0.3)));
    }
    // Both halves and the sample take n/2: for N 1e4 the call is (10000, 5000, 5000) and R gets m
    // 5000, n 5000, k 5000.
    for (double n : {1e3, 1e4, 1e5, 1e6}) {
        char call[160];
        std::snprintf(call, sizeof call, "SQUANTILE('HYPERGEOMETRIC', 0.5, %g, %g, %g)", n, n / 2, n / 2);
        at("hypergeometric N", call, 0.5,
           [n](double v) { return rmath_qhyper_upper(v, n / 2, n / 2, n / 2); }, nullptr);
        std::snprintf(call, sizeof call, "SQUANTILE('HYPERGEOMETRIC', 0.5, %g, %g, %g, 2.5)", n, n / 2,
                      n / 2);
        at("Fisher hypergeometric N", call, 0.5, nullptr, nullptr);
    }
    // Conway-Maxwell-Poisson: modes lambda^(1/nu) of 1e2 to 1e8 at dispersion 0.5, 1e2 to 1e9
    // at 0.1 and 0.02 (rates 10^(2 nu) ...), and the rates 10 to 1e4 there, whose modes pass
    // the 32-bit counts (a clean failure).
    for (double lambda : {10.0, 100.0, 1000.0, 1e4}) {
        char call[128];
        // These rows have no peers; they time ours alone as the rate grows at dispersion 0.5.
        std::snprintf(call, sizeof call, "SQUANTILE('CONMAXPOI', 0.5, %g, 0.5)", lambda);
        at("conmaxpoi rate", call, 0.5, nullptr, nullptr);
    }
    for (double nu : {0.1, 0.02}) {
        for (double decades : {2.0, 4.0, 6.0, 9.0}) {
            char call[128];
            // %.17g keeps all of the rate's digits so that the mode lambda^(1/nu) lands on the
            // intended power of ten. Example: nu 0.1 and 9 decades give a rate of 10^0.9, about
            // 7.94, whose mode is 1e9.
            std::snprintf(call, sizeof call, "SQUANTILE('CONMAXPOI', 0.5, %.17g, %g)",
                          std::pow(10.0, decades * nu), nu);
            at("conmaxpoi mode", call, 0.5, nullptr, nullptr);
        }
        for (double lambda : {10.0, 100.0, 1000.0, 1e4}) {
            char call[128];
            std::snprintf(call, sizeof call, "SQUANTILE('CONMAXPOI', 0.5, %g, %g)", lambda, nu);
            // At nu 0.1 a rate of 1e4 has mode 1e40, far past the 32-bit counts.
            at("conmaxpoi rate", call, 0.5, nullptr, nullptr);
        }
    }
    // The t rows take nc itself, while chi-square and F take nc × 100, so their noncentrality runs
    // from 100 to 1e6.
    for (double nc : {1.0, 1e1, 1e2, 1e3, 1e4}) {
        char call[128];
        std::snprintf(call, sizeof call, "SQUANTILE('T', 0.5, 5, %g)", nc);
        at("t noncentrality", call, 0.5, [nc](double v) { return rmath_qt_upper(v, 5, nc); },
           bq(bm::non_central_t_distribution<double, Policy>(5, nc)));
        std::snprintf(call, sizeof call, "SQUANTILE('CHISQUARE', 0.5, 4, %g)", nc * 100);
        at("chi-square noncentrality", call, 0.5,
           [nc](double v) { return rmath_qchisq_upper(v, 4, nc * 100); },
           bq(bm::non_central_chi_squared_distribution<double, Policy>(4, nc * 100)));
        std::snprintf(call, sizeof call, "SQUANTILE('F', 0.5, 5, 8, %g)", nc * 100);
        at("F noncentrality", call, 0.5, [nc](double v) { return rmath_qf_upper(v, 5, 8, nc * 100); },
           bq(bm::non_central_f_distribution<double, Policy>(5, 8, nc * 100)));
    }
    // A single deep-tail row at large noncentrality, in the same group as the median rows above.
    at("t noncentrality", "SQUANTILE('T', 1e-12, 5, 1000)", 1e-12,
       [](double v) { return rmath_qt_upper(v, 5, 1000); },
       bq(bm::non_central_t_distribution<double, Policy>(5, 1000)));
    for (double df : {10.0, 1e3, 1e5, 1e7}) {
        char call[128];
        std::snprintf(call, sizeof call, "SQUANTILE('T', 0.5, %g, 1)", df);
        at("t df", call, 0.5, [df](double v) { return rmath_qt_upper(v, df, 1); },
           bq(bm::non_central_t_distribution<double, Policy>(df, 1)));
    }
    // Degrees of freedom run up to 1e300 at a fixed x.
    for (double df : {1e2, 1e6, 1e10, 1e100, 1e300}) {
        char call[128];
        std::snprintf(call, sizeof call, "LOGPDF('T', 0, %g, 1.5)", df);
        // Pushed directly so that x = 3.0 replaces the 0 placeholder in the second argument; the
        // printed call reads, for example, LOGPDF('T', 3, 100, 1.5).
        r.push_back({"t density df", call, 2, {3.0},
                     [df](double x) { return rmath_dt_log(x, df, 1.5); },
                     bld(bm::non_central_t_distribution<double, Policy>(df, 1.5))});
    }
    // Ours only, at three dispersions spanning four decades on each side of 10.
    for (double phi : {0.1, 10.0, 1000.0}) {
        char call[128];
        std::snprintf(call, sizeof call, "SQUANTILE('TWEEDIE', 0.5, 2.5, 1, %g)", phi);
        at("tweedie dispersion", call, 0.5, nullptr, nullptr);
    }

    // Log densities (LOGPDF and LOGPMF share one dispatcher: LOGPDF for all).
    auto d = [&](const char* call, double x, Peer rm, Peer bo) {
        // Each log-density row holds one x, written over the 0 placeholder in the second argument.
        r.push_back({"log density", call, 2, {x}, std::move(rm), std::move(bo)});
    };
    d("LOGPDF('NORMAL', 0, 10, 2)", 11.5, [](double x) { return rmath_dnorm_log(x, 10, 2); },
      bld(bm::normal_distribution<double, Policy>(10, 2)));
    d("LOGPDF('LOGNORMAL', 0, 1, 0.5)", 2.5, [](double x) { return rmath_dlnorm_log(x, 1, 0.5); },
      bld(bm::lognormal_distribution<double, Policy>(1, 0.5)));
    d("LOGPDF('EXPONENTIAL', 0, 2)", 1.5, [](double x) { return rmath_dexp_log(x, 0.5); },
      bld(bm::exponential_distribution<double, Policy>(0.5)));
    d("LOGPDF('LOGISTIC', 0, 1, 2)", 1.5, [](double x) { return rmath_dlogis_log(x, 1, 2); },
      bld(bm::logistic_distribution<double, Policy>(1, 2)));
    d("LOGPDF('CAUCHY', 0, 0, 1.5)", 1.5, [](double x) { return rmath_dcauchy_log(x, 0, 1.5); },
      bld(bm::cauchy_distribution<double, Policy>(0, 1.5)));
    d("LOGPDF('LAPLACE', 0, 1, 2)", 1.5, nullptr, bld(bm::laplace_distribution<double, Policy>(1, 2)));
    d("LOGPDF('UNIFORM', 0, 1, 3)", 1.5, [](double x) { return rmath_dunif_log(x, 1, 3); },
      bld(bm::uniform_distribution<double, Policy>(1, 3)));
    d("LOGPDF('WEIBULL', 0, 1.5, 3)", 1.5, [](double x) { return rmath_dweibull_log(x, 1.5, 3); },
      bld(bm::weibull_distribution<double, Policy>(1.5, 3)));
    d("LOGPDF('PARETO', 0, 2.5, 1.5)", 2.5, nullptr, bld(bm::pareto_distribution<double, Policy>(1.5, 2.5)));
    d("LOGPDF('GAMMA', 0, 3, 2)", 4.5, [](double x) { return rmath_dgamma_log(x, 3, 2); },
      bld(bm::gamma_distribution<double, Policy>(3, 2)));
    d("LOGPDF('BETA', 0, 2, 5)", 0.3, [](double x) { return rmath_dbeta_log(x, 2, 5); },
      bld(bm::beta_distribution<double, Policy>(2, 5)));
    d("LOGPDF('CHISQUARE', 0, 4)", 3.5, [](double x) { return rmath_dchisq_log(x, 4, 0); },
      bld(bm::chi_squared_distribution<double, Policy>(4)));
    d("LOGPDF('CHISQUARE', 0, 4, 3)", 3.5, [](double x) { return rmath_dchisq_log(x, 4, 3); },
      bld(bm::non_central_chi_squared_distribution<double, Policy>(4, 3)));
    d("LOGPDF('F', 0, 5, 8)", 1.5, [](double x) { return rmath_df_log(x, 5, 8, 0); },
      bld(bm::fisher_f_distribution<double, Policy>(5, 8)));
    d("LOGPDF('F', 0, 5, 8, 3)", 1.5, [](double x) { return rmath_df_log(x, 5, 8, 3); },
      bld(bm::non_central_f_distribution<double, Policy>(5, 8, 3)));
    d("LOGPDF('T', 0, 5)", 1.5, [](double x) { return rmath_dt_log(x, 5, 0); },
      bld(bm::students_t_distribution<double, Policy>(5)));
    d("LOGPDF('T', 0, 5, 1)", 1.5, [](double x) { return rmath_dt_log(x, 5, 1); },
      bld(bm::non_central_t_distribution<double, Policy>(5, 1)));
    d("LOGPDF('IGAUSSIAN', 0, 2)", 1.5, nullptr, bld(bm::inverse_gaussian_distribution<double, Policy>(1, 2)));
    d("LOGPDF('NORMALMIX', 0, 2, 0.3, 0.7, 0, 3, 1, 2)", 1.5, nullptr, nullptr);
    // Densities use Policy rather than UpPolicy, since quantile rounding plays no part in pdf.
    d("LOGPMF('POISSON', 0, 10)", 12, [](double x) { return rmath_dpois_log(x, 10); },
      bld(bm::poisson_distribution<double, Policy>(10)));
    d("LOGPMF('BINOMIAL', 0, 0.3, 50)", 17, [](double x) { return rmath_dbinom_log(x, 50, 0.3); },
      bld(bm::binomial_distribution<double, Policy>(50, 0.3)));
    d("LOGPMF('NEGBINOMIAL', 0, 0.3, 5)", 9, [](double x) { return rmath_dnbinom_log(x, 5, 0.3); },
      bld(bm::negative_binomial_distribution<double, Policy>(5, 0.3)));
    d("LOGPMF('GEOMETRIC', 0, 0.2)", 4, [](double x) { return rmath_dgeom_log(x, 0.2); },
      bld(bm::geometric_distribution<double, Policy>(0.2)));
    d("LOGPMF('BERNOULLI', 0, 0.3)", 1, [](double x) { return rmath_dbinom_log(x, 1, 0.3); },
      bld(bm::bernoulli_distribution<double, Policy>(0.3)));
    d("LOGPMF('HYPERGEOMETRIC', 0, 100, 30, 20)", 7,
      [](double x) { return rmath_dhyper_log(x, 30, 70, 20); }, nullptr);
    d("LOGPMF('HYPERGEOMETRIC', 0, 100, 30, 20, 2.5)", 9, nullptr, nullptr);
    d("LOGPMF('CONMAXPOI', 0, 3, 0.7)", 4, nullptr, nullptr);
    // The mode is lambda^(1/nu) = 1000^2 = 1e6, so x 1003000 lies near it.
    d("LOGPMF('CONMAXPOI', 0, 1000, 0.5)", 1003000, nullptr, nullptr);
    // Here lambda^(1/nu) = 1.5^50, about 6.4e8, so x 6.3e8 is again near the mode.
    d("LOGPMF('CONMAXPOI', 0, 1.5, 0.02)", 6.3e8, nullptr, nullptr);
    d("LOGPMF('GENPOISSON', 0, 3, 0.3)", 4, nullptr, nullptr);
    d("LOGPDF('TWEEDIE', 0, 1.5, 2, 1)", 1.5, nullptr, nullptr);
    d("LOGPDF('TWEEDIE', 0, 3, 2, 1)", 1.5, nullptr, nullptr);

    // FINANCE. Dates are day numbers from 1 January 1960 (21915: 1 January 2020).
    auto f = [&](const char* call) { r.push_back({"finance", call, 0, {}, nullptr, nullptr}); };
    f("FINANCE('PRICE', 21960, 25000, 0.05, 0.06, 100, 2, 0)");
    f("FINANCE('YIELD', 21960, 25000, 0.05, 98, 100, 2, 0)");
    f("FINANCE('DURATION', 21960, 25000, 0.05, 0.06, 2, 0)");
    f("FINANCE('ODDFPRICE', 21960, 25000, 21915, 22078, 0.05, 0.06, 100, 2, 0)");
    f("FINANCE('ACCRINT', 21915, 22100, 22000, 0.05, 1000, 2, 0)");
    f("FINANCE('AMORDEGRC', 2400, 21915, 22100, 300, 1, 0.15, 1)");
    {
        // Ten flows: −1000, then 120, 127, … up to 176 (120 + 7 × 8).
        std::string irr10 = "FINANCE('IRR', -1000";
        for (int i = 0; i < 9; ++i) irr10 += ", " + std::to_string(120 + 7 * i);
        r.push_back({"finance", irr10 + ")", 0, {}, nullptr, nullptr});
        std::string irr1000 = "FINANCE('IRR', -10000";
        // 1000 flows: −10000, then 999 inflows between 10 and 26, from 10 + (i × 37) mod 17.
        for (int i = 0; i < 999; ++i) irr1000 += ", " + std::to_string(10 + (i * 37) % 17);
        r.push_back({"finance", irr1000 + ")", 0, {}, nullptr, nullptr});
        std::string xirr = "FINANCE('XIRR', -1000";
        for (int i = 0; i < 9; ++i) xirr += ", " + std::to_string(130 + 5 * i);
        xirr += ", 21915";
        // Ten amounts, then ten day numbers: 21915 and nine more at steps of 91, up to 22734.
        for (int i = 1; i < 10; ++i) xirr += ", " + std::to_string(21915 + 91 * i);
        r.push_back({"finance", xirr + ")", 0, {}, nullptr, nullptr});
    }
    return r;
}

// The ! comparisons also catch NaN, giving blank text for an absent peer (0) or an unusable time.
// Example: ours 50 ns and a peer 25 ns print 2.00, meaning ours is twice as slow.
std::string ratio_text(double own, double peer) {
    if (!(peer > 0) || !(own > 0)) return "";
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", own / peer);
    return b;
}
// Times below 1e4 ns get one decimal; larger ones get four significant digits, so 123456 prints
// 1.235e+05. Zero prints blank.
std::string ns_text(double ns) {
    if (!(ns > 0)) return "";
    char b[32];
    if (ns < 1e4)
        std::snprintf(b, sizeof b, "%.1f", ns);
    else
        std::snprintf(b, sizeof b, "%.4g", ns);
    return b;
}

}  // namespace

// Options are read first, then the modules are loaded; each row is then parsed, checked once,
// calibrated and timed in turn.
int main(int argc, char** argv) {
    int rounds = 7;
    double min_time = 0.02;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            // A count below 1, or one atoi cannot read (giving 0), becomes 1 round.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--min-time" && i + 1 < argc) {
            // The value is used as given; it sets the round length that calls_per_round aims for.
            min_time = std::atof(argv[++i]);
        } else if (a == "--filter" && i + 1 < argc) {
            filter = argv[++i];
        } else {
            // Reached for an unknown option, or for an option given last with no value after it.
            std::fprintf(stderr, "usage: keyword_bench [--rounds N] [--min-time S] [--filter TEXT]\n");
            return 2;
        }
    }
    static xmdhost::Host host;
    std::string error;
    // Every module in the directory is loaded, and any failure ends the run before the table
    // header.
    if (!host.load_directory(xmdbench::module_dir(), &error)) {
        std::fprintf(stderr, "cannot load the modules: %s\n", error.c_str());
        return 1;
    }
    // R's math library writes its warnings to standard output: the table gets a stream of its
    // own and standard output goes to /dev/null.
    std::fflush(stdout);
    // The flush must come before the dup so that nothing already buffered is lost, and the dup
    // before the freopen so that the table stream keeps the original standard output.
    FILE* table = fdopen(dup(STDOUT_FILENO), "w");
    if (table == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    std::fprintf(table, "%-26s %-64s %6s %11s %10s %10s %8s %8s\n", "group", "call", "status",
                 "ours ns", "Rmath ns", "Boost ns", "/Rmath", "/Boost");
    // The vector returned by rows() lives until the loop ends, so the references captured below
    // stay valid for each row.
    for (Row& row : rows()) {
        // The filter is a plain substring match against either the call or the group; an empty
        // filter keeps every row.
        if (!filter.empty() && row.call.find(filter) == std::string::npos &&
            row.group.find(filter) == std::string::npos)
            continue;
        xmdcall::ParsedCall parsed;
        xmdcall::ParseFailure failure;
        // A row that does not parse ends the whole run with status 1 instead of skipping it.
        if (!xmdcall::parse_call(row.call, &parsed, &failure)) {
            std::fprintf(stderr, "bad row %s: %s\n", row.call.c_str(), failure.message.c_str());
            return 1;
        }
        // Looked up by function name (SQUANTILE, LOGPDF, LOGPMF or FINANCE); an unknown name also
        // ends the run.
        EntryPoint entry = host.entry(parsed.name);
        if (entry == nullptr) {
            std::fprintf(stderr, "no function %s\n", parsed.name.c_str());
            return 1;
        }
        // The record is built once per row, and from here on only the number behind cycled
        // changes.
        xmdbench::SiteCall call(parsed.args);
        // cycle_arg counts from 1, so 2 addresses numbers[1]; the pointer stays valid while call
        // is neither moved nor resized.
        double* cycled = row.cycle_arg > 0 ? &call.numbers[row.cycle_arg - 1] : nullptr;
        const size_t nv = row.values.size();
        // The shown call and status are those of the first cycled value.
        if (cycled != nullptr) *cycled = row.values[0];
        double result = 0;
        // This one untimed call supplies the printed status; the timed calls' statuses are not
        // checked.
        int status = entry(call.record(), &result);
        std::string shown = row.call;
        // The text replaced is whatever lies between the first comma and the next comma or
        // parenthesis, which is the second argument, the one every cycled row in rows() uses.
        if (cycled != nullptr && nv == 1) {
            // Show the value actually used in place of the placeholder argument.
            char v[32];
            std::snprintf(v, sizeof v, "%.17g", row.values[0]);
            size_t comma = shown.find(',');
            size_t next = shown.find_first_of(",)", comma + 1);
            if (comma != std::string::npos && next != std::string::npos)
                shown = shown.substr(0, comma + 2) + v + shown.substr(next);
        } else if (cycled != nullptr) {
            // Rows that cycle over several probabilities show the letter p in that position.
            size_t comma = shown.find(',');
            size_t next = shown.find_first_of(",)", comma + 1);
            if (comma != std::string::npos && next != std::string::npos)
                shown = shown.substr(0, comma + 2) + "p" + shown.substr(next);
        }
        // Each call writes the next value into the record (index i mod nv) and passes status and
        // result to keep, so the results of the loop are used.
        auto own_call = [&](long i) {
            if (cycled != nullptr) *cycled = row.values[static_cast<size_t>(i) % nv];
            int s = entry(call.record(), &result);
            keep(s);
            keep(result);
        };
        auto peer_call = [&](const Peer& peer) {
            // Peers see the same value sequence as ours. With no values, v is 0.0, a case rows()
            // only creates for rows without peers.
            return [&peer, &row, nv](long i) {
                double v = nv != 0 ? row.values[static_cast<size_t>(i) % nv] : 0.0;
                keep(v);
                double x = peer(v);
                keep(x);
            };
        };
        // The rounds of ours and the peers' alternate, so that a change in the machine's load
        // during the row weighs on all three alike; each keeps its least time.
        const long n_own = calls_per_round(own_call, min_time);
        // Each implementation is calibrated on its own, so every round lasts about min_time for
        // each, whatever the difference in speed.
        const long n_rm = row.rmath ? calls_per_round(peer_call(row.rmath), min_time) : 0;
        const long n_bo = row.boost ? calls_per_round(peer_call(row.boost), min_time) : 0;
        // Present implementations start at infinity for the running minimum; an absent peer stays
        // at 0, which the text helpers print as blank.
        double own = INFINITY, rm = row.rmath ? INFINITY : 0.0, bo = row.boost ? INFINITY : 0.0;
        for (int r = 0; r < rounds; ++r) {
            own = std::min(own, round_ns_per_call(own_call, n_own));
            if (row.rmath) rm = std::min(rm, round_ns_per_call(peer_call(row.rmath), n_rm));
            if (row.boost) bo = std::min(bo, round_ns_per_call(peer_call(row.boost), n_bo));
        }
        // Long calls are cut to 60 characters plus "...)", exactly the 64-character column.
        if (shown.size() > 64) shown = shown.substr(0, 60) + "...)";
        std::fprintf(table, "%-26s %-64s %6s %11s %10s %10s %8s %8s\n", row.group.c_str(),
                     shown.c_str(), status == 0 ? "ok" : "FAIL", ns_text(own).c_str(),
                     ns_text(rm).c_str(), ns_text(bo).c_str(), ratio_text(own, rm).c_str(),
                     ratio_text(own, bo).c_str());
        // Flushing after each row makes the table visible row by row during a long run.
        std::fflush(table);
    }
    return 0;
}

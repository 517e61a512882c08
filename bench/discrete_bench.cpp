// Cost of one discrete SQUANTILE call through icdfplug's entry point, probabilities cycling
// over (0, 1) with every eighth deep in the upper tail, beside Rmath and Boost.Math where
// they have the family: the sums of the Fisher hypergeometric and Conway-Maxwell-Poisson
// distributions, and the final quantile check that every discrete row ends with.
// BiasedUrn's qFNCHypergeo (an R package, no C interface) is timed from R by hand, as the
// README says.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/poisson.hpp>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using UpPolicy = bp::policy<bp::promote_double<false>, bp::discrete_quantile<bp::integer_round_up>>;

EntryPoint squantile = nullptr;

// SQUANTILE(name, p, args...), p cycling through the typical probabilities.
void run_icdfplug(benchmark::State& state, const char* keyword, std::vector<double> args) {
    std::vector<xmdhost::Arg> call_args{keyword, 0.5};
    call_args.insert(call_args.end(), args.begin(), args.end());
    xmdbench::SiteCall call(call_args);
    xmdbench::run_entry(state, squantile, call, 2, xmdbench::typical_probabilities());
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    xmdbench::run_peer(state, quantile_of, xmdbench::typical_probabilities());
}

// Fisher's noncentral hypergeometric at N = 1e6, and the central form beside Rmath.
void BM_HYPER_FISHER_1e6_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "HYPERGEOMETRIC", {1e6, 5e5, 5e5, 2.5});
}
void BM_HYPER_FISHER_1e6_odds1e6_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "HYPERGEOMETRIC", {1e6, 5e5, 5e5, 1e6});
}
void BM_HYPER_1e6_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "HYPERGEOMETRIC", {1e6, 5e5, 5e5});
}
void BM_HYPER_1e6_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qhyper_upper(p, 5e5, 5e5, 5e5); });
}
void BM_HYPER_1000_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "HYPERGEOMETRIC", {1000, 300, 200});
}
void BM_HYPER_1000_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qhyper_upper(p, 300, 700, 200); });
}

// Conway-Maxwell-Poisson: the asymptotic ln Z and tails summed around a mode of 1e6.
void BM_CONMAXPOI_1000_05_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "CONMAXPOI", {1000, 0.5});
}
void BM_CONMAXPOI_3_07_icdfplug(benchmark::State& s) { run_icdfplug(s, "CONMAXPOI", {3, 0.7}); }

// Poisson with the final check's tails: the kernel's at small means, the uniform expansion
// from 1e4 on, and means beyond the search's counts.
void BM_POISSON_10_icdfplug(benchmark::State& s) { run_icdfplug(s, "POISSON", {10}); }
void BM_POISSON_10_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qpois_upper(p, 10); });
}
void BM_POISSON_10_Boost(benchmark::State& s) {
    bm::poisson_distribution<double, UpPolicy> d(10);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}
void BM_POISSON_1e9_icdfplug(benchmark::State& s) { run_icdfplug(s, "POISSON", {1e9}); }
void BM_POISSON_1e9_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qpois_upper(p, 1e9); });
}
void BM_POISSON_1e12_icdfplug(benchmark::State& s) { run_icdfplug(s, "POISSON", {1e12}); }
void BM_POISSON_1e12_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qpois_upper(p, 1e12); });
}

void BM_GENPOISSON_3_02_icdfplug(benchmark::State& s) { run_icdfplug(s, "GENPOISSON", {3, 0.2}); }
// eta near 1: upper tails whose term ratio nears 1 (the integral and end corrections).
void BM_GENPOISSON_3_0993_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "GENPOISSON", {3, 0.99290492801299413});
}
void BM_BINOMIAL_1000_icdfplug(benchmark::State& s) { run_icdfplug(s, "BINOMIAL", {0.3, 1000}); }
void BM_BINOMIAL_1000_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qbinom_upper(p, 1000, 0.3); });
}
void BM_GEOMETRIC_icdfplug(benchmark::State& s) { run_icdfplug(s, "GEOMETRIC", {0.2}); }

BENCHMARK(BM_HYPER_FISHER_1e6_icdfplug);
BENCHMARK(BM_HYPER_FISHER_1e6_odds1e6_icdfplug);
BENCHMARK(BM_HYPER_1e6_icdfplug);
BENCHMARK(BM_HYPER_1e6_Rmath);
BENCHMARK(BM_HYPER_1000_icdfplug);
BENCHMARK(BM_HYPER_1000_Rmath);
BENCHMARK(BM_CONMAXPOI_1000_05_icdfplug);
BENCHMARK(BM_CONMAXPOI_3_07_icdfplug);
BENCHMARK(BM_POISSON_10_icdfplug);
BENCHMARK(BM_POISSON_10_Rmath);
BENCHMARK(BM_POISSON_10_Boost);
BENCHMARK(BM_POISSON_1e9_icdfplug);
BENCHMARK(BM_POISSON_1e9_Rmath);
BENCHMARK(BM_POISSON_1e12_icdfplug);
BENCHMARK(BM_POISSON_1e12_Rmath);
BENCHMARK(BM_GENPOISSON_3_02_icdfplug);
BENCHMARK(BM_GENPOISSON_3_0993_icdfplug);
BENCHMARK(BM_BINOMIAL_1000_icdfplug);
BENCHMARK(BM_BINOMIAL_1000_Rmath);
BENCHMARK(BM_GEOMETRIC_icdfplug);

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    squantile = xmdbench::load_entry(host, "icdfplug", "SQUANTILE");
    if (squantile == nullptr) return 1;
    return xmdbench::run_benchmarks(&argc, argv);
}

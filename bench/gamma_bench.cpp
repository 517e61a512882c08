// Cost of one SQUANTILE GAMMA (and CHISQUARE) call through icdfplug's entry point against the
// shape, beside R's qgamma and Boost.Math's gamma quantile on the same probabilities in the
// same run. Shows that the cost of a large-shape quantile does not grow with the shape.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>, bp::overflow_error<bp::ignore_error>,
                          bp::evaluation_error<bp::ignore_error>>;

EntryPoint squantile = nullptr;

// The probabilities of one row: the median, a far tail (1e-12) or a deeper one (1e-100), each
// nudged over eight values so that no call repeats the previous one exactly.
std::vector<double> probabilities(int64_t kind) {
    const double base = kind == 0 ? 0.5 : (kind == 1 ? 1e-12 : 1e-100);
    std::vector<double> p(8);
    for (int i = 0; i < 8; ++i) p[static_cast<size_t>(i)] = base * (1.0 + 0.01 * i);
    return p;
}

// SQUANTILE(name, p, a), a from the first benchmark argument, p from the second.
void run_module(benchmark::State& state, const char* keyword) {
    xmdbench::SiteCall call({keyword, 0.5, static_cast<double>(state.range(0))});
    xmdbench::run_entry(state, squantile, call, 2, probabilities(state.range(1)));
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    const double a = static_cast<double>(state.range(0));
    xmdbench::run_peer(state, [&](double p) { return quantile_of(p, a); },
                       probabilities(state.range(1)));
}

void BM_GAMMA_icdfplug(benchmark::State& s) { run_module(s, "GAMMA"); }
void BM_GAMMA_Rmath(benchmark::State& s) {
    run_peer(s, [](double p, double a) { return rmath_qgamma_upper(p, a, 1.0); });
}
void BM_GAMMA_Boost(benchmark::State& s) {
    run_peer(s, [](double p, double a) {
        bm::gamma_distribution<double, Policy> d(a, 1.0);
        return bm::quantile(bm::complement(d, p));
    });
}
void BM_CHISQUARE_icdfplug(benchmark::State& s) { run_module(s, "CHISQUARE"); }
void BM_CHISQUARE_Rmath(benchmark::State& s) {
    run_peer(s, [](double p, double df) { return rmath_qchisq_upper(p, df, 0); });
}
void BM_CHISQUARE_Boost(benchmark::State& s) {
    run_peer(s, [](double p, double df) {
        bm::chi_squared_distribution<double, Policy> d(df);
        return bm::quantile(bm::complement(d, p));
    });
}

// Shapes by decade, at the median and in the two far tails.
void shapes(benchmark::internal::Benchmark* b) {
    for (int64_t kind : {0, 1, 2}) {
        for (int64_t a : {10LL, 1000LL, 10000LL, 100000LL, 1000000LL, 10000000LL, 100000000LL,
                          1000000000LL, 1000000000000LL})
            b->Args({a, kind});
    }
}
void degrees(benchmark::internal::Benchmark* b) {
    for (int64_t kind : {0, 1})
        for (int64_t df : {20LL, 2000000LL, 200000000LL}) b->Args({df, kind});
}

BENCHMARK(BM_GAMMA_icdfplug)->Apply(shapes);
BENCHMARK(BM_GAMMA_Rmath)->Apply(shapes);
BENCHMARK(BM_GAMMA_Boost)->Apply(shapes);
BENCHMARK(BM_CHISQUARE_icdfplug)->Apply(degrees);
BENCHMARK(BM_CHISQUARE_Rmath)->Apply(degrees);
BENCHMARK(BM_CHISQUARE_Boost)->Apply(degrees);

// After the console report, one table: ns per call of each implementation and icdfplug's
// ratio to each peer, by keyword, shape and probability.
void summary(const xmdbench::Timings& t) {
    std::printf("\n%-10s %14s %6s %12s %10s %10s %8s %8s\n", "keyword", "shape/df", "p",
                "icdfplug ns", "Rmath ns", "Boost ns", "/Rmath", "/Boost");
    for (const auto& [name, own] : t.ns_by_name) {
        const std::string tag = "_icdfplug/";
        size_t at = name.find(tag);
        if (at == std::string::npos) continue;
        std::string keyword = name.substr(3, at - 3);
        std::string args = name.substr(at + tag.size());
        double r = t.ns("BM_" + keyword + "_Rmath/" + args);
        double b = t.ns("BM_" + keyword + "_Boost/" + args);
        size_t slash = args.find('/');
        const char* p = args.substr(slash + 1) == "0" ? "0.5"
                        : args.substr(slash + 1) == "1" ? "1e-12" : "1e-100";
        std::printf("%-10s %14s %6s %12.0f %10.0f %10.0f %8.2f %8.2f\n", keyword.c_str(),
                    args.substr(0, slash).c_str(), p, own, r, b, own / r, own / b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    squantile = xmdbench::load_entry(host, "icdfplug", "SQUANTILE");
    if (squantile == nullptr) return 1;
    return xmdbench::run_benchmarks(&argc, argv, summary);
}

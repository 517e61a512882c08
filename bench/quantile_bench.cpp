// Cost of one SQUANTILE call through icdfplug's entry point, the way a host loop over one call
// site pays it: the call record is built once, only the probability changes from call to call.
// Beside each keyword, the same upper-tail quantile from R's standalone math library and from
// Boost.Math, on the same probabilities in the same run.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/cauchy.hpp>
#include <boost/math/distributions/geometric.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/weibull.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;

using xmdbench::keep;
using xmdbench::typical_probabilities;

xmdhost::Host* bench_host = nullptr;
EntryPoint squantile = nullptr;

// SQUANTILE(name, p, a[, b]), p cycling through the typical probabilities.
void run_icdfplug(benchmark::State& state, const char* keyword, int32_t argc, double a, double b) {
    std::vector<xmdhost::Arg> args{keyword, 0.5, a, b};
    args.resize(static_cast<size_t>(argc), 0.0);
    xmdbench::SiteCall call(args);
    xmdbench::run_entry(state, squantile, call, 2, typical_probabilities());
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    xmdbench::run_peer(state, quantile_of, typical_probabilities());
}

// Through the substitute host's call_raw, which saves and restores the floating-point
// environment around the call: the cost a test harness adds, for reference.
void BM_NORMAL_icdfplug_call_raw(benchmark::State& state) {
    xmdbench::SiteCall call({"NORMAL", 0.5, 10, 2});
    const std::vector<double>& p = typical_probabilities();
    double result = 0;
    size_t i = 0;
    for (auto _ : state) {
        call.number(2) = p[i];
        if (++i == p.size()) i = 0;
        int status = bench_host->call_raw(squantile, call.record(), &result);
        keep(status);
        keep(result);
    }
}

// Through Host::call, as tests and the evaluator call: the call record and the argument blocks
// are built for every call, the outcome collected.
void BM_NORMAL_host_call(benchmark::State& state) {
    std::vector<xmdhost::Arg> args{"NORMAL", 0.5, 10, 2};
    const std::vector<double>& p = typical_probabilities();
    size_t i = 0;
    for (auto _ : state) {
        args[1] = xmdhost::Arg(p[i]);
        if (++i == p.size()) i = 0;
        xmdhost::CallOutcome outcome = bench_host->call("SQUANTILE", args);
        keep(outcome.result);
    }
}

void BM_NORMAL_icdfplug(benchmark::State& s) { run_icdfplug(s, "NORMAL", 4, 10, 2); }
void BM_NORMAL_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qnorm_upper(p, 10, 2); });
}
void BM_NORMAL_Boost(benchmark::State& s) {
    bm::normal_distribution<double, Policy> d(10, 2);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}

void BM_LOGNORMAL_icdfplug(benchmark::State& s) { run_icdfplug(s, "LOGNORMAL", 4, 1, 0.5); }
void BM_LOGNORMAL_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qlnorm_upper(p, 1, 0.5); });
}
void BM_LOGNORMAL_Boost(benchmark::State& s) {
    bm::lognormal_distribution<double, Policy> d(1, 0.5);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}

void BM_WEIBULL_icdfplug(benchmark::State& s) { run_icdfplug(s, "WEIBULL", 4, 1.5, 3); }
void BM_WEIBULL_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qweibull_upper(p, 1.5, 3); });
}
void BM_WEIBULL_Boost(benchmark::State& s) {
    bm::weibull_distribution<double, Policy> d(1.5, 3);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}

void BM_GEOMETRIC_icdfplug(benchmark::State& s) { run_icdfplug(s, "GEOMETRIC", 3, 0.2, 0); }
void BM_GEOMETRIC_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qgeom_upper(p, 0.2); });
}
void BM_GEOMETRIC_Boost(benchmark::State& s) {
    // Rounded up to the least x with P(X > x) <= p, as SQUANTILE answers.
    using UpPolicy = bp::policy<bp::promote_double<false>,
                                bp::discrete_quantile<bp::integer_round_up>>;
    bm::geometric_distribution<double, UpPolicy> d(0.2);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}

void BM_CAUCHY_icdfplug(benchmark::State& s) { run_icdfplug(s, "CAUCHY", 4, 0, 1.5); }
void BM_CAUCHY_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qcauchy_upper(p, 0, 1.5); });
}
void BM_CAUCHY_Boost(benchmark::State& s) {
    bm::cauchy_distribution<double, Policy> d(0, 1.5);
    run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
}

BENCHMARK(BM_NORMAL_icdfplug);
BENCHMARK(BM_NORMAL_Rmath);
BENCHMARK(BM_NORMAL_Boost);
BENCHMARK(BM_NORMAL_icdfplug_call_raw);
BENCHMARK(BM_NORMAL_host_call);
BENCHMARK(BM_LOGNORMAL_icdfplug);
BENCHMARK(BM_LOGNORMAL_Rmath);
BENCHMARK(BM_LOGNORMAL_Boost);
BENCHMARK(BM_WEIBULL_icdfplug);
BENCHMARK(BM_WEIBULL_Rmath);
BENCHMARK(BM_WEIBULL_Boost);
BENCHMARK(BM_GEOMETRIC_icdfplug);
BENCHMARK(BM_GEOMETRIC_Rmath);
BENCHMARK(BM_GEOMETRIC_Boost);
BENCHMARK(BM_CAUCHY_icdfplug);
BENCHMARK(BM_CAUCHY_Rmath);
BENCHMARK(BM_CAUCHY_Boost);

// After the console report, a table per keyword: ns per call and the ratio of icdfplug's
// cost to each peer's (below 1: icdfplug is faster).
void summary(const xmdbench::Timings& t) {
    const xmdbench::PeerTable table{"keyword", 10};
    table.heading();
    for (const char* k : {"NORMAL", "LOGNORMAL", "WEIBULL", "GEOMETRIC", "CAUCHY"}) {
        const std::string base = std::string("BM_") + k;
        table.line(k, t, base + "_icdfplug", base + "_Rmath", base + "_Boost");
    }
    double raw = t.ns("BM_NORMAL_icdfplug_call_raw");
    if (raw > 0) std::printf("NORMAL through Host::call_raw (saves the FP state): %.1f ns\n", raw);
    double full = t.ns("BM_NORMAL_host_call");
    if (full > 0) std::printf("NORMAL through Host::call (builds the record): %.1f ns\n", full);
}

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    bench_host = &host;
    squantile = xmdbench::load_entry(host, "icdfplug", "SQUANTILE");
    if (squantile == nullptr) return 1;
    return xmdbench::run_benchmarks(&argc, argv, summary);
}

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
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "bench/rmath_peers.hpp"
#include "host/host.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;

// Probabilities cycled through by every implementation: spread over (0, 1), so that each
// branch of the normal quantile (centre, tails) is taken in its share.
constexpr int P_COUNT = 64;
double P_VALUES[P_COUNT];

void fill_probabilities() {
    for (int i = 0; i < P_COUNT; ++i) {
        double u = (i + 0.5) / P_COUNT;
        P_VALUES[i] = (i % 8 == 0) ? u * 1e-6 : u;  // every eighth one deep in the upper tail
    }
}

// Keeps a value in memory and opaque to the optimiser. Not benchmark::DoNotOptimize: its
// "+m,r" constraint is miscompiled by g++ 12 for a double passed on by reference (Boost's
// complement), which then reads another variable.
template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

xmdhost::Host* bench_host = nullptr;
EntryPoint squantile = nullptr;

// One call site's record: SQUANTILE(name, p, a, b) with numeric arguments 2 to argc.
struct SiteCall {
    alignas(16) unsigned char bytes[sizeof(CallRecord) + 4 * sizeof(ArgSlot)];
    StringArg name_arg;
    std::string name;
    double numbers[4];
    xmdhost::CallSite site;

    SiteCall(const char* keyword, int32_t argc, double a, double b) : name(keyword) {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(&name_arg, 0, sizeof name_arg);
        name_arg.length = static_cast<int32_t>(name.size());
        name_arg.chars = name.data();
        numbers[1] = 0.5;
        numbers[2] = a;
        numbers[3] = b;
        CallRecord* r = record();
        r->host_context = &site.context;
        r->argc = argc;
        call_slot(r, 1)->kind = ARG_KIND_CHARACTER;
        call_slot(r, 1)->value = &name_arg;
        for (int32_t j = 2; j <= argc; ++j) {
            call_slot(r, j)->kind = ARG_KIND_NUMERIC;
            call_slot(r, j)->value = &numbers[j - 1];
        }
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(bytes); }
    void set_p(double p) { numbers[1] = p; }
};

void run_icdfplug(benchmark::State& state, const char* keyword, int32_t argc, double a, double b) {
    SiteCall call(keyword, argc, a, b);
    double result = 0;
    int i = 0;
    for (auto _ : state) {
        call.set_p(P_VALUES[i]);
        i = (i + 1) & (P_COUNT - 1);
        int status = squantile(call.record(), &result);
        keep(status);
        keep(result);
    }
    // The answer must be a success: a benchmark of a rejection would measure the wrong path.
    call.set_p(0.3);
    if (squantile(call.record(), &result) != 0) state.SkipWithError("the call does not succeed");
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    int i = 0;
    for (auto _ : state) {
        double p = P_VALUES[i];
        keep(p);
        i = (i + 1) & (P_COUNT - 1);
        double x = quantile_of(p);
        keep(x);
    }
}

// Through the substitute host's call_raw, which saves and restores the floating-point
// environment around the call: the cost a test harness adds, for reference.
void BM_NORMAL_icdfplug_call_raw(benchmark::State& state) {
    SiteCall call("NORMAL", 4, 10, 2);
    double result = 0;
    int i = 0;
    for (auto _ : state) {
        call.set_p(P_VALUES[i]);
        i = (i + 1) & (P_COUNT - 1);
        int status = bench_host->call_raw(squantile, call.record(), &result);
        keep(status);
        keep(result);
    }
}

// Through Host::call, as tests and the evaluator call: the call record and the argument blocks
// are built for every call, the outcome collected.
void BM_NORMAL_host_call(benchmark::State& state) {
    std::vector<xmdhost::Arg> args{"NORMAL", 0.5, 10, 2};
    int i = 0;
    for (auto _ : state) {
        args[1] = xmdhost::Arg(P_VALUES[i]);
        i = (i + 1) & (P_COUNT - 1);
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

// The console report as usual, then a table per keyword: ns per call and the ratio of
// icdfplug's cost to each peer's (below 1: icdfplug is faster).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            std::string name = run.benchmark_name();
            ns_[name] = run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %12s %10s %10s %14s %14s\n", "keyword", "icdfplug ns", "Rmath ns",
                    "Boost ns", "icdfplug/Rmath", "icdfplug/Boost");
        for (const char* k : {"NORMAL", "LOGNORMAL", "WEIBULL", "GEOMETRIC", "CAUCHY"}) {
            std::string base = std::string("BM_") + k;
            double own = value(base + "_icdfplug"), r = value(base + "_Rmath"),
                   b = value(base + "_Boost");
            if (!(own > 0)) continue;  // filtered out
            std::printf("%-10s %12.1f %10.1f %10.1f %14.2f %14.2f\n", k, own, r, b, own / r,
                        own / b);
        }
        double raw = value("BM_NORMAL_icdfplug_call_raw");
        if (raw > 0) std::printf("NORMAL through Host::call_raw (saves the FP state): %.1f ns\n", raw);
        double full = value("BM_NORMAL_host_call");
        if (full > 0) std::printf("NORMAL through Host::call (builds the record): %.1f ns\n", full);
    }

private:
    double value(const std::string& name) const {
        auto it = ns_.find(name);
        return it == ns_.end() ? 0.0 / 0.0 : it->second;
    }
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    fill_probabilities();
    static xmdhost::Host host;
    std::string error;
    const char* dir = std::getenv("XMD_MODULE_DIR");
    if (host.load(std::string(dir != nullptr ? dir : XMD_MODULE_DIR) + "/icdfplug.so", &error) ==
        nullptr) {
        std::fprintf(stderr, "cannot load icdfplug: %s\n", error.c_str());
        return 1;
    }
    bench_host = &host;
    squantile = host.entry("SQUANTILE");
    if (squantile == nullptr) {
        std::fprintf(stderr, "icdfplug registers no SQUANTILE\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

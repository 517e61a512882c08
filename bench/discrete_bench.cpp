// Cost of one discrete SQUANTILE call through icdfplug's entry point, probabilities cycling
// over (0, 1) with every eighth deep in the upper tail, beside Rmath and Boost.Math where
// they have the family: the sums of the Fisher hypergeometric and Conway-Maxwell-Poisson
// distributions, and the final quantile check that every discrete row ends with.
// BiasedUrn's qFNCHypergeo (an R package, no C interface) is timed from R by hand, as the
// README says.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/poisson.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.hpp"

double rmath_qpois_upper(double p, double mean);
double rmath_qhyper_upper(double p, double pop, double marked, double sample);
double rmath_qbinom_upper(double p, double n, double prob);

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using UpPolicy = bp::policy<bp::promote_double<false>, bp::discrete_quantile<bp::integer_round_up>>;

constexpr int P_COUNT = 64;
double P_VALUES[P_COUNT];

void fill_probabilities() {
    for (int i = 0; i < P_COUNT; ++i) {
        double u = (i + 0.5) / P_COUNT;
        P_VALUES[i] = (i % 8 == 0) ? u * 1e-6 : u;
    }
}

template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

EntryPoint squantile = nullptr;

// SQUANTILE(name, p, args...) with up to five numeric arguments after p.
struct SiteCall {
    alignas(16) unsigned char bytes[sizeof(CallRecord) + 7 * sizeof(ArgSlot)];
    StringArg name_arg;
    std::string name;
    double numbers[7];
    xmdhost::CallSite site;

    SiteCall(const char* keyword, const std::vector<double>& args) : name(keyword) {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(&name_arg, 0, sizeof name_arg);
        name_arg.length = static_cast<int32_t>(name.size());
        name_arg.chars = name.data();
        numbers[1] = 0.5;
        for (size_t j = 0; j < args.size(); ++j) numbers[j + 2] = args[j];
        CallRecord* r = record();
        r->host_context = &site.context;
        r->argc = static_cast<int32_t>(2 + args.size());
        call_slot(r, 1)->kind = ARG_KIND_CHARACTER;
        call_slot(r, 1)->value = &name_arg;
        for (int32_t j = 2; j <= r->argc; ++j) {
            call_slot(r, j)->kind = ARG_KIND_NUMERIC;
            call_slot(r, j)->value = &numbers[j - 1];
        }
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(bytes); }
    void set_p(double p) { numbers[1] = p; }
};

void run_icdfplug(benchmark::State& state, const char* keyword, std::vector<double> args) {
    SiteCall call(keyword, args);
    double result = 0;
    int i = 0;
    for (auto _ : state) {
        call.set_p(P_VALUES[i]);
        i = (i + 1) & (P_COUNT - 1);
        int status = squantile(call.record(), &result);
        keep(status);
        keep(result);
    }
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
    run_peer(s, [](double p) { return rmath_qhyper_upper(p, 1e6, 5e5, 5e5); });
}
void BM_HYPER_1000_icdfplug(benchmark::State& s) {
    run_icdfplug(s, "HYPERGEOMETRIC", {1000, 300, 200});
}
void BM_HYPER_1000_Rmath(benchmark::State& s) {
    run_peer(s, [](double p) { return rmath_qhyper_upper(p, 1000, 300, 200); });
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
BENCHMARK(BM_BINOMIAL_1000_icdfplug);
BENCHMARK(BM_BINOMIAL_1000_Rmath);
BENCHMARK(BM_GEOMETRIC_icdfplug);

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
    squantile = host.entry("SQUANTILE");
    if (squantile == nullptr) {
        std::fprintf(stderr, "icdfplug registers no SQUANTILE\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

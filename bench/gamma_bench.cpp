// Cost of one SQUANTILE GAMMA (and CHISQUARE) call through icdfplug's entry point against the
// shape, beside R's qgamma and Boost.Math's gamma quantile on the same probabilities in the
// same run. Shows that the cost of a large-shape quantile does not grow with the shape.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/host.hpp"

// R's standalone math library, upper tail; in a translation unit of its own (gamma_peers.cpp).
double rmath_qgamma_upper(double p, double shape, double scale);
double rmath_qchisq_upper(double p, double df);

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>, bp::overflow_error<bp::ignore_error>,
                          bp::evaluation_error<bp::ignore_error>>;

template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

EntryPoint squantile = nullptr;

// SQUANTILE(name, p, a) with the record built once.
struct SiteCall {
    alignas(16) unsigned char bytes[sizeof(CallRecord) + 3 * sizeof(ArgSlot)];
    StringArg name_arg;
    std::string name;
    double numbers[3];
    xmdhost::CallSite site;

    SiteCall(const char* keyword, double a) : name(keyword) {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(&name_arg, 0, sizeof name_arg);
        name_arg.length = static_cast<int32_t>(name.size());
        name_arg.chars = name.data();
        numbers[1] = 0.5;
        numbers[2] = a;
        CallRecord* r = record();
        r->host_context = &site.context;
        r->argc = 3;
        call_slot(r, 1)->kind = ARG_KIND_CHARACTER;
        call_slot(r, 1)->value = &name_arg;
        for (int32_t j = 2; j <= 3; ++j) {
            call_slot(r, j)->kind = ARG_KIND_NUMERIC;
            call_slot(r, j)->value = &numbers[j - 1];
        }
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(bytes); }
};

// The probabilities of one row: the median, a far tail (1e-12) or a deeper one (1e-100), each
// nudged over eight values so that no call repeats the previous one exactly.
double probability(int64_t kind, int i) {
    const double base = kind == 0 ? 0.5 : (kind == 1 ? 1e-12 : 1e-100);
    return base * (1.0 + 0.01 * (i & 7));
}

void run_module(benchmark::State& state, const char* keyword) {
    const double a = static_cast<double>(state.range(0));
    SiteCall call(keyword, a);
    double result = 0;
    int i = 0;
    for (auto _ : state) {
        call.numbers[1] = probability(state.range(1), i++);
        int status = squantile(call.record(), &result);
        keep(status);
        keep(result);
    }
    call.numbers[1] = probability(state.range(1), 0);
    if (squantile(call.record(), &result) != 0) state.SkipWithError("the call does not succeed");
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    const double a = static_cast<double>(state.range(0));
    int i = 0;
    for (auto _ : state) {
        double p = probability(state.range(1), i++);
        keep(p);
        double x = quantile_of(p, a);
        keep(x);
    }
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
    run_peer(s, [](double p, double df) { return rmath_qchisq_upper(p, df); });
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

// The console report, then one table: ns per call of each implementation and icdfplug's
// ratio to each peer, by keyword, shape and probability.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            ns_[run.benchmark_name()] =
                run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %14s %6s %12s %10s %10s %8s %8s\n", "keyword", "shape/df", "p",
                    "icdfplug ns", "Rmath ns", "Boost ns", "/Rmath", "/Boost");
        for (const auto& [name, own] : ns_) {
            const std::string tag = "_icdfplug/";
            size_t at = name.find(tag);
            if (at == std::string::npos) continue;
            std::string keyword = name.substr(3, at - 3);
            std::string args = name.substr(at + tag.size());
            double r = value("BM_" + keyword + "_Rmath/" + args);
            double b = value("BM_" + keyword + "_Boost/" + args);
            size_t slash = args.find('/');
            const char* p = args.substr(slash + 1) == "0" ? "0.5"
                            : args.substr(slash + 1) == "1" ? "1e-12" : "1e-100";
            std::printf("%-10s %14s %6s %12.0f %10.0f %10.0f %8.2f %8.2f\n", keyword.c_str(),
                        args.substr(0, slash).c_str(), p, own, r, b, own / r, own / b);
        }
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
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

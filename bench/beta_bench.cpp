// Cost of one SQUANTILE call of the families that stand on the beta kernel (BINOMIAL,
// NEGBINOMIAL, BETA, F) through icdfplug's entry point, beside R's standalone math library and
// Boost.Math on the same probabilities in the same run. The binomial runs from 1e3 to 2^31 - 1
// trials: past about a million the beta kernel's tails near the centre come from its uniform
// expansion, whose cost does not grow with the shapes, so the cost should stay flat in n.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "bench/beta_peers.hpp"
#include "host/host.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
// Rounded up to the least count with P(X > k) <= p, as SQUANTILE answers.
using UpPolicy = bp::policy<bp::promote_double<false>, bp::discrete_quantile<bp::integer_round_up>>;

// Probabilities cycled through by every implementation, every eighth deep in the upper tail.
constexpr int P_COUNT = 64;
double P_VALUES[P_COUNT];

void fill_probabilities() {
    for (int i = 0; i < P_COUNT; ++i) {
        double u = (i + 0.5) / P_COUNT;
        P_VALUES[i] = (i % 8 == 0) ? u * 1e-6 : u;
    }
}

// Keeps a value in memory and opaque to the optimiser.
template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

EntryPoint squantile = nullptr;

// One call site's record: SQUANTILE(name, p, a, b).
struct SiteCall {
    alignas(16) unsigned char bytes[sizeof(CallRecord) + 4 * sizeof(ArgSlot)];
    StringArg name_arg;
    std::string name;
    double numbers[4];
    xmdhost::CallSite site;

    SiteCall(const char* keyword, double a, double b) : name(keyword) {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(&name_arg, 0, sizeof name_arg);
        name_arg.length = static_cast<int32_t>(name.size());
        name_arg.chars = name.data();
        numbers[1] = 0.5;
        numbers[2] = a;
        numbers[3] = b;
        CallRecord* r = record();
        r->host_context = &site.context;
        r->argc = 4;
        call_slot(r, 1)->kind = ARG_KIND_CHARACTER;
        call_slot(r, 1)->value = &name_arg;
        for (int32_t j = 2; j <= 4; ++j) {
            call_slot(r, j)->kind = ARG_KIND_NUMERIC;
            call_slot(r, j)->value = &numbers[j - 1];
        }
    }
    CallRecord* record() { return reinterpret_cast<CallRecord*>(bytes); }
    void set_p(double p) { numbers[1] = p; }
};

void run_icdfplug(benchmark::State& state, const char* keyword, double a, double b) {
    SiteCall call(keyword, a, b);
    double result = 0;
    int i = 0;
    int failures = 0;
    for (auto _ : state) {
        call.set_p(P_VALUES[i]);
        i = (i + 1) & (P_COUNT - 1);
        int status = squantile(call.record(), &result);
        failures += status != 0;
        keep(status);
        keep(result);
    }
    // Every answer must be a success: a benchmark of a rejection would measure the wrong path.
    if (failures != 0) state.SkipWithError("a call does not succeed");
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

// The rows of the table: keyword, label, two parameters as SQUANTILE takes them.
struct Row {
    const char* keyword;
    const char* label;
    double a, b;
};
const Row ROWS[] = {
    {"BINOMIAL", "BINOMIAL n=1e3", 0.3, 1e3},
    {"BINOMIAL", "BINOMIAL n=1e6", 0.3, 1e6},
    {"BINOMIAL", "BINOMIAL n=1e8", 0.3, 1e8},
    {"BINOMIAL", "BINOMIAL n=2^31-1", 0.3, 2147483647.0},
    {"NEGBINOMIAL", "NEGBINOMIAL r=1e6", 0.5, 1e6},
    {"NEGBINOMIAL", "NEGBINOMIAL r=1e-6", 1e-6, 1e-6},
    {"BETA", "BETA a=b=1e6", 1e6, 1e6},
    {"F", "F 1e6,1e6", 1e6, 1e6},
};

void register_rows() {
    for (const Row& row : ROWS) {
        const Row r = row;
        const std::string base = std::string(r.label);
        benchmark::RegisterBenchmark((base + "/icdfplug").c_str(), [r](benchmark::State& s) {
            run_icdfplug(s, r.keyword, r.a, r.b);
        });
        const std::string k = r.keyword;
        if (k == "BINOMIAL") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qbinom_upper(p, r.b, r.a); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::binomial_distribution<double, UpPolicy> d(r.b, r.a);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else if (k == "NEGBINOMIAL") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qnbinom_upper(p, r.b, r.a); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::negative_binomial_distribution<double, UpPolicy> d(r.b, r.a);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else if (k == "BETA") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qbeta_upper(p, r.a, r.b); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::beta_distribution<double, Policy> d(r.a, r.b);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qf_upper(p, r.a, r.b); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::fisher_f_distribution<double, Policy> d(r.a, r.b);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        }
    }
}

// The console report, then one line per row: ns per call and icdfplug's cost over each peer's.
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
        std::printf("\n%-20s %12s %10s %10s %14s %14s\n", "row", "icdfplug ns", "Rmath ns",
                    "Boost ns", "icdfplug/Rmath", "icdfplug/Boost");
        for (const Row& row : ROWS) {
            const std::string base = row.label;
            double own = value(base + "/icdfplug"), r = value(base + "/Rmath"),
                   b = value(base + "/Boost");
            if (!(own > 0)) continue;
            std::printf("%-20s %12.1f %10.1f %10.1f %14.2f %14.2f\n", row.label, own, r, b,
                        own / r, own / b);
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
    register_rows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

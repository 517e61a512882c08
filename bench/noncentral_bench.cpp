// Cost of one noncentral T, F and CHISQUARE quantile through icdfplug's entry point, across
// the decades of the noncentrality, beside R's standalone math library and Boost.Math in the
// same run (Boost with its non-throwing policy). A table of ns per call and ratios follows the
// console report.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_f.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host.hpp"

double rmath_qnt_upper(double p, double df, double ncp);
double rmath_qnf_upper(double p, double df1, double df2, double ncp);
double rmath_qnchisq_upper(double p, double df, double ncp);

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>, bp::domain_error<bp::ignore_error>,
                          bp::evaluation_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>>;

constexpr int P_COUNT = 8;
const double P_VALUES[P_COUNT] = {0.01, 0.1, 0.25, 0.4, 0.5, 0.6, 0.8, 0.95};

template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

EntryPoint squantile = nullptr;

// One call site's record: SQUANTILE(name, p, a, b[, c]).
struct SiteCall {
    alignas(16) unsigned char bytes[sizeof(CallRecord) + 5 * sizeof(ArgSlot)];
    StringArg name_arg;
    std::string name;
    double numbers[5];
    xmdhost::CallSite site;

    SiteCall(const char* keyword, int32_t argc, double a, double b, double c) : name(keyword) {
        std::memset(bytes, 0, sizeof bytes);
        std::memset(&name_arg, 0, sizeof name_arg);
        name_arg.length = static_cast<int32_t>(name.size());
        name_arg.chars = name.data();
        numbers[1] = 0.5;
        numbers[2] = a;
        numbers[3] = b;
        numbers[4] = c;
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
};

void run_icdfplug(benchmark::State& state, const char* keyword, int32_t argc, double a,
                  double b, double c) {
    SiteCall call(keyword, argc, a, b, c);
    double result = 0;
    int i = 0;
    for (auto _ : state) {
        call.numbers[1] = P_VALUES[i];
        i = (i + 1) & (P_COUNT - 1);
        int status = squantile(call.record(), &result);
        keep(status);
        keep(result);
    }
    for (double p : P_VALUES) {
        call.numbers[1] = p;
        if (squantile(call.record(), &result) != 0) state.SkipWithError("a call fails");
    }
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

// (label, keyword, df1, df2 (F only), noncentrality)
struct Case {
    const char* label;
    const char* keyword;
    double a, b, nc;
};
const Case CASES[] = {
    {"T df=10 nc=1", "T", 10, 0, 1},          {"T df=10 nc=1e3", "T", 10, 0, 1e3},
    {"T df=10 nc=1e4", "T", 10, 0, 1e4},      {"F 5,10 nc=10", "F", 5, 10, 10},
    {"F 5,10 nc=1e3", "F", 5, 10, 1e3},       {"F 5,10 nc=1e6", "F", 5, 10, 1e6},
    {"CHISQ 3 nc=10", "CHISQUARE", 3, 0, 10}, {"CHISQ 3 nc=1e3", "CHISQUARE", 3, 0, 1e3},
    {"CHISQ 3 nc=1e5", "CHISQUARE", 3, 0, 1e5},
};

void register_cases() {
    for (const Case& c : CASES) {
        const bool f = std::strcmp(c.keyword, "F") == 0;
        std::string base = c.label;
        benchmark::RegisterBenchmark((base + "/icdfplug").c_str(), [c, f](benchmark::State& s) {
            if (f) run_icdfplug(s, "F", 5, c.a, c.b, c.nc);
            else run_icdfplug(s, c.keyword, 4, c.a, c.nc, 0);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [c](benchmark::State& s) {
            if (std::strcmp(c.keyword, "T") == 0)
                run_peer(s, [&](double p) { return rmath_qnt_upper(p, c.a, c.nc); });
            else if (std::strcmp(c.keyword, "F") == 0)
                run_peer(s, [&](double p) { return rmath_qnf_upper(p, c.a, c.b, c.nc); });
            else
                run_peer(s, [&](double p) { return rmath_qnchisq_upper(p, c.a, c.nc); });
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/Boost").c_str(), [c](benchmark::State& s) {
            if (std::strcmp(c.keyword, "T") == 0) {
                bm::non_central_t_distribution<double, Policy> d(c.a, c.nc);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            } else if (std::strcmp(c.keyword, "F") == 0) {
                bm::non_central_f_distribution<double, Policy> d(c.a, c.b, c.nc);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            } else {
                bm::non_central_chi_squared_distribution<double, Policy> d(c.a, c.nc);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            }
        })->Unit(benchmark::kMicrosecond);
    }
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            us_[run.benchmark_name()] =
                run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e6;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-16s %12s %10s %10s %14s %14s\n", "case", "icdfplug us", "Rmath us",
                    "Boost us", "icdfplug/Rmath", "icdfplug/Boost");
        for (const Case& c : CASES) {
            std::string base = c.label;
            double own = value(base + "/icdfplug"), r = value(base + "/Rmath"),
                   b = value(base + "/Boost");
            if (!(own > 0)) continue;
            std::printf("%-16s %12.2f %10.2f %10.2f %14.2f %14.2f\n", c.label, own, r, b,
                        own / r, own / b);
        }
    }

private:
    double value(const std::string& name) const {
        auto it = us_.find(name);
        return it == us_.end() ? 0.0 / 0.0 : it->second;
    }
    std::map<std::string, double> us_;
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
    if (squantile == nullptr) return 1;
    register_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Cost of one noncentral T, F and CHISQUARE quantile through icdfplug's entry point, across
// the decades of the noncentrality, beside R's standalone math library and Boost.Math in the
// same run (Boost with its non-throwing policy). A table of ns per call and ratios follows the
// console report.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_f.hpp>
#include <boost/math/distributions/non_central_t.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"

namespace {

namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>, bp::domain_error<bp::ignore_error>,
                          bp::evaluation_error<bp::ignore_error>,
                          bp::overflow_error<bp::ignore_error>>;

const std::vector<double> P_VALUES = {0.01, 0.1, 0.25, 0.4, 0.5, 0.6, 0.8, 0.95};

EntryPoint squantile = nullptr;

// SQUANTILE(name, p, a, b[, c]): the first argc - 1 of the numbers after the keyword.
void run_icdfplug(benchmark::State& state, const char* keyword, int32_t argc, double a,
                  double b, double c) {
    std::vector<xmdhost::Arg> args{keyword, 0.5, a, b, c};
    args.resize(static_cast<size_t>(argc), 0.0);
    xmdbench::SiteCall call(args);
    xmdbench::run_entry(state, squantile, call, 2, P_VALUES);
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    xmdbench::run_peer(state, quantile_of, P_VALUES);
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
                run_peer(s, [&](double p) { return rmath_qt_upper(p, c.a, c.nc); });
            else if (std::strcmp(c.keyword, "F") == 0)
                run_peer(s, [&](double p) { return rmath_qf_upper(p, c.a, c.b, c.nc); });
            else
                run_peer(s, [&](double p) { return rmath_qchisq_upper(p, c.a, c.nc); });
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

// After the console report, one line per case: us per call and icdfplug's cost over each
// peer's.
void summary(const xmdbench::Timings& t) {
    const xmdbench::PeerTable table{"case", 16, true};
    table.heading();
    for (const Case& c : CASES) {
        const std::string base = c.label;
        table.line(base, t, base + "/icdfplug", base + "/Rmath", base + "/Boost");
    }
}

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    squantile = xmdbench::load_entry(host, "icdfplug", "SQUANTILE");
    if (squantile == nullptr) return 1;
    register_cases();
    return xmdbench::run_benchmarks(&argc, argv, summary);
}

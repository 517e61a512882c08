// Cost of SQUANTILE and LOGPDF TWEEDIE through the modules' entry points over a grid of
// powers (1.01 to 50), dispersions (1e-8 to 1e3), means (1e-3 to 1e6) and probabilities
// (1e-17 to 1 - 1e-11) or points: the CPU time of every call, the slowest calls of each entry
// and how many exceed 100 ms; then Google Benchmark's cost of one call at a few typical
// parameter sets. No peer is timed beside it: R's math library and Boost.Math have no
// Tweedie distribution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

xmdhost::Host* bench_host = nullptr;

struct Timed {
    double seconds;
    double a, power, mean, dispersion;  // a: the probability or the point
    double result;
    int status;
};

const double POWERS[] = {1.01, 1.05, 1.3, 1.5, 1.8, 1.95, 1.995, 1.9999, 2, 2.0001, 2.001, 2.005, 2.01,
                         2.05, 2.1, 2.3,
                         2.5, 3, 3.1445543989659104, 3.5, 5, 8, 10, 10.5, 12, 20, 50};
const double DISPERSIONS[] = {1e-8, 1e-6, 1e-4, 0.01, 1, 10, 125.98763914570866, 1000};
const double MEANS[] = {1e-3, 0.0014983819663523799, 1, 1e3, 1e6};
const double PROBABILITIES[] = {1e-17, 1e-6, 0.05, 0.5, 0.73674879064196308, 0.99999999999};
const double POINT_FACTORS[] = {1e-3, 0.5, 1, 2, 10};

// Times every call of the grid through one function; the argument a is the probability or
// the point, given as a factor of the mean for the density.
std::vector<Timed> sweep(const char* function, bool density) {
    std::vector<Timed> out;
    const double* as = density ? POINT_FACTORS : PROBABILITIES;
    const size_t na = density ? std::size(POINT_FACTORS) : std::size(PROBABILITIES);
    for (double power : POWERS)
        for (double dispersion : DISPERSIONS)
            for (double mean : MEANS)
                for (size_t i = 0; i < na; ++i) {
                    const double a = density ? as[i] * mean : as[i];
                    xmdhost::CallOutcome r;
                    const double seconds = xmdbench::cpu_seconds_of([&] {
                        r = bench_host->call(function, {"TWEEDIE", a, power, mean, dispersion});
                    });
                    out.push_back({seconds, a, power, mean, dispersion, r.result, r.status});
                }
    return out;
}

void report(const char* title, std::vector<Timed> calls) {
    std::sort(calls.begin(), calls.end(),
              [](const Timed& x, const Timed& y) { return x.seconds > y.seconds; });
    double total = 0.0;
    int over = 0;
    int failed = 0;
    for (const Timed& c : calls) {
        total += c.seconds;
        if (c.seconds > 0.1) ++over;
        if (c.status != 0) ++failed;
    }
    std::printf("\n%s: %zu calls, %.3f s CPU in all, %d above 100 ms, %d failed\n", title,
                calls.size(), total, over, failed);
    std::printf("%10s  %-24s %-10s %-24s %-24s %-24s %s\n", "ms", "p or x", "power", "mean",
                "dispersion", "result", "status");
    for (size_t i = 0; i < calls.size() && i < 20; ++i) {
        const Timed& c = calls[i];
        std::printf("%10.3f  %-24.17g %-10.17g %-24.17g %-24.17g %-24.17g %d\n", 1e3 * c.seconds,
                    c.a, c.power, c.mean, c.dispersion, c.result, c.status);
    }
}

void one_call(benchmark::State& state, const char* function, double a, double power, double mean,
              double dispersion) {
    xmdbench::run_host_call(state, *bench_host, function, {"TWEEDIE", a, power, mean, dispersion});
}

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    if (!xmdbench::load_modules(host, {"icdfplug", "densplug"})) return 1;
    bench_host = &host;
    benchmark::RegisterBenchmark("SQUANTILE TWEEDIE 0.3, 1.5, 1, 2", one_call, "SQUANTILE", 0.3,
                                 1.5, 1.0, 2.0);
    benchmark::RegisterBenchmark("SQUANTILE TWEEDIE 0.05, 3, 1, 0.5", one_call, "SQUANTILE", 0.05,
                                 3.0, 1.0, 0.5);
    benchmark::RegisterBenchmark("SQUANTILE TWEEDIE 0.5, 12, 1, 0.01", one_call, "SQUANTILE", 0.5,
                                 12.0, 1.0, 0.01);
    benchmark::RegisterBenchmark("LOGPDF TWEEDIE 0.7, 1.5, 1, 2", one_call, "LOGPDF", 0.7, 1.5,
                                 1.0, 2.0);
    benchmark::RegisterBenchmark("LOGPDF TWEEDIE 1.2, 3, 1, 0.5", one_call, "LOGPDF", 1.2, 3.0,
                                 1.0, 0.5);
    if (int code = xmdbench::run_benchmarks(&argc, argv)) return code;
    report("SQUANTILE TWEEDIE over the grid", sweep("SQUANTILE", false));
    report("LOGPDF TWEEDIE over the grid", sweep("LOGPDF", true));
    return 0;
}

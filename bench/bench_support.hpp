#pragma once
// What every benchmark needs: the modules loaded through the substitute host, a call record
// built once the way a host loop over one call site holds it, an optimisation barrier, the
// probabilities cycled through, the timing loops, and the console report with a summary table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace xmdbench {

// Keeps a value in memory and opaque to the optimiser. Not benchmark::DoNotOptimize: its
// "+m,r" constraint is miscompiled by g++ 12 for a double passed on by reference (Boost's
// complement), which then reads another variable.
template <class T>
inline __attribute__((always_inline)) void keep(T& value) {
    asm volatile("" : "+m"(value) : : "memory");
}

// $XMD_MODULE_DIR, else the build's bin folder.
std::string module_dir();
// Loads the named modules ("icdfplug", ...) from module_dir(); false, with a line on stderr,
// when one does not load.
bool load_modules(xmdhost::Host& host, std::initializer_list<const char*> modules);
// The entry point of a registered function; null, with a line on stderr, when none is.
EntryPoint entry_of(const xmdhost::Host& host, const char* function);
// Loads one module and returns the entry point of `function`; null, with a line on stderr,
// when either fails.
EntryPoint load_entry(xmdhost::Host& host, const char* module, const char* function);

// A call record built once from arguments, each value in storage of its own: number(j)
// is the value of argument j (from 1), changed in place between calls.
struct SiteCall {
    std::vector<uint64_t> storage;
    std::vector<double> numbers;
    std::vector<StringArg> strings;
    std::vector<std::string> texts;
    xmdhost::CallSite site;

    explicit SiteCall(const std::vector<xmdhost::Arg>& args);
    CallRecord* record() { return reinterpret_cast<CallRecord*>(storage.data()); }
    double& number(int32_t j) { return numbers[static_cast<size_t>(j - 1)]; }
};

// Probabilities for typical quantile rows: 64 spread over (0, 1), every eighth one deep in
// the upper tail, so that each branch of a quantile (centre, tails) is taken in its share.
const std::vector<double>& typical_probabilities();

// Google Benchmark's loop over an entry point: argument `cycled` (from 1) of the call steps
// through `values`. Afterwards every value must succeed: a benchmark of a rejection would
// measure the wrong path.
void run_entry(benchmark::State& state, EntryPoint entry, SiteCall& call, int32_t cycled,
               const std::vector<double>& values);

// The same loop over a peer's function of the cycled value.
template <class F>
void run_peer(benchmark::State& state, F&& of, const std::vector<double>& values) {
    size_t i = 0;
    for (auto _ : state) {
        double v = values[i];
        keep(v);
        if (++i == values.size()) i = 0;
        double x = of(v);
        keep(x);
    }
}

// Google Benchmark's loop over Host::call, as tests and the evaluator call: the record and
// the argument blocks are built for every call.
void run_host_call(benchmark::State& state, xmdhost::Host& host, const std::string& function,
                   const std::vector<xmdhost::Arg>& args);

// CPU time of the process, in seconds.
double cpu_seconds();
// CPU seconds one call of `body` takes.
template <class F>
double cpu_seconds_of(F&& body) {
    const double t0 = cpu_seconds();
    body();
    return cpu_seconds() - t0;
}
// Least ns per call of `body(i)` over `rounds` rounds of about `min_time` seconds each.
template <class F>
double least_ns_per_call(F&& body, int rounds, double min_time) {
    // Calibrate: double the count until one batch takes a tenth of the round.
    long n = 1;
    for (;;) {
        double t0 = cpu_seconds();
        for (long i = 0; i < n; ++i) body(i);
        double t = cpu_seconds() - t0;
        if (t > min_time / 10 || n > (1L << 30)) {
            n = std::max(1L, static_cast<long>(n * (min_time / std::max(t, 1e-9))));
            break;
        }
        n *= 2;
    }
    double best = INFINITY;
    for (int r = 0; r < rounds; ++r) {
        double t0 = cpu_seconds();
        for (long i = 0; i < n; ++i) body(i);
        best = std::min(best, (cpu_seconds() - t0) / static_cast<double>(n));
    }
    return best * 1e9;
}

// The ns per call of each run of Google Benchmark, by the run's name.
struct Timings {
    std::map<std::string, double> ns_by_name;
    // NaN for a run that did not take place (filtered out, or skipped with an error).
    double ns(const std::string& name) const;
};

// A summary table of icdfplug's time per call beside Rmath's and Boost's and the ratios: a
// first column `width` wide, times in ns (one decimal) or in us (two).
struct PeerTable {
    const char* first_column;
    int width;
    bool microseconds = false;
    void heading() const;
    // One line from the times of the named runs; none when our own run is missing.
    void line(const std::string& label, const Timings& t, const std::string& own,
              const std::string& rmath, const std::string& boost) const;
};

// Runs the registered benchmarks with Google Benchmark's flags from the command line. With a
// summary: the console report (tabular when not on a terminal), then `summary` of the times.
// Returns the exit code: 1 for an argument the library does not know.
int run_benchmarks(int* argc, char** argv,
                   const std::function<void(const Timings&)>& summary = nullptr);

}  // namespace xmdbench

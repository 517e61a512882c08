/*
 * Loads modules into an xmdhost::Host and looks up entry points, builds call records whose
 * argument slots point into storage a SiteCall owns, and times either such a record, with one
 * numeric argument rewritten each iteration, or Host::call itself. run_benchmarks runs Google
 * Benchmark. Given a summary callback, it reports through a console reporter that also records ns
 * per call by run name into Timings. Those Timings go to the callback at the end, where PeerTable
 * can print them.
 */
#include "bench/bench_support.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xmdbench {

std::string module_dir() {
    const char* dir = std::getenv("XMD_MODULE_DIR");
    // A set XMD_MODULE_DIR overrides the directory compiled in as the macro.
    return dir != nullptr ? dir : XMD_MODULE_DIR;
}

bool load_modules(xmdhost::Host& host, std::initializer_list<const char*> modules) {
    const std::string dir = module_dir();
    // Stops at the first module that fails; those loaded before it stay in host.
    for (const char* module : modules) {
        std::string error;
        if (host.load(dir + "/" + module + ".so", &error) == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", module, error.c_str());
            return false;
        }
    }
    return true;
}

EntryPoint entry_of(const xmdhost::Host& host, const char* function) {
    EntryPoint entry = host.entry(function);
    if (entry == nullptr) std::fprintf(stderr, "no module registers %s\n", function);
    return entry;
}

EntryPoint load_entry(xmdhost::Host& host, const char* module, const char* function) {
    if (!load_modules(host, {module})) return nullptr;
    return entry_of(host, function);
}

// Storage is whole 64-bit words with one spare word, zero-filled: a record plus slots of 40 bytes
// gets 40/8 + 1 = 6 words. numbers, strings and texts are sized once here and never resized, so
// slot pointers into them stay valid.
SiteCall::SiteCall(const std::vector<xmdhost::Arg>& args)
    : storage((sizeof(CallRecord) + sizeof(ArgSlot) * args.size()) / 8 + 1, 0),
      numbers(args.size()),
      strings(args.size()),
      texts(args.size()) {
    CallRecord* r = record();
    for (size_t i = 0; i < args.size(); ++i) {
        // Argument i fills slot i + 1, numbered from 1 as number(j) is.
        ArgSlot* slot = call_slot(r, static_cast<int32_t>(i + 1));
        const xmdhost::Arg& a = args[i];
        switch (a.kind) {
            case xmdhost::Arg::NUMBER:
            case xmdhost::Arg::MISSING:
                // A missing argument is a numeric slot holding MISSING_VALUE.
                numbers[i] = a.kind == xmdhost::Arg::NUMBER ? a.number : MISSING_VALUE;
                slot->kind = ARG_KIND_NUMERIC;
                slot->value = &numbers[i];
                break;
            case xmdhost::Arg::TEXT:
                texts[i] = a.text;
                std::memset(&strings[i], 0, sizeof strings[i]);
                strings[i].length = static_cast<int32_t>(texts[i].size());
                // chars points into the copy in texts; empty text gets null with length 0.
                strings[i].chars = texts[i].empty() ? nullptr : texts[i].data();
                slot->kind = ARG_KIND_CHARACTER;
                slot->value = &strings[i];
                break;
            case xmdhost::Arg::NULL_VALUE:
                slot->kind = ARG_KIND_NUMERIC;
                slot->value = nullptr;
                break;
        }
    }
    r->host_context = &site.context;
    r->argc = static_cast<int32_t>(args.size());
}

const std::vector<double>& typical_probabilities() {
    // Built once on first use; i = 1 gives 0.0234375, and i = 8, scaled by 1e-6, gives
    // 0.1328125e-6.
    static const std::vector<double> p = [] {
        std::vector<double> v(64);
        for (size_t i = 0; i < v.size(); ++i) {
            double u = (static_cast<double>(i) + 0.5) / 64;
            v[i] = (i % 8 == 0) ? u * 1e-6 : u;
        }
        return v;
    }();
    return p;
}

void run_entry(benchmark::State& state, EntryPoint entry, SiteCall& call, int32_t cycled,
               const std::vector<double>& values) {
    // v aliases the value the record's slot points at, so assigning it changes what the next entry
    // call reads.
    double& v = call.number(cycled);
    double result = 0;
    size_t i = 0;
    for (auto _ : state) {
        v = values[i];
        if (++i == values.size()) i = 0;
        int status = entry(call.record(), &result);
        keep(status);
        keep(result);
    }
    // Checked after the timed loop so these calls are not counted; one nonzero status marks the
    // whole run as an error.
    for (double value : values) {
        v = value;
        if (entry(call.record(), &result) != 0) {
            state.SkipWithError("a call does not succeed");
            return;
        }
    }
}

void run_host_call(benchmark::State& state, xmdhost::Host& host, const std::string& function,
                   const std::vector<xmdhost::Arg>& args) {
    for (auto _ : state) {
        xmdhost::CallOutcome outcome = host.call(function, args);
        keep(outcome.result);
    }
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Timings::ns(const std::string& name) const {
    auto it = ns_by_name.find(name);
    return it == ns_by_name.end() ? NAN : it->second;
}

void PeerTable::heading() const {
    const char* unit = microseconds ? "us" : "ns";
    std::printf("\n%-*s %12s %10s %10s %14s %14s\n", width, first_column,
                (std::string("icdfplug ") + unit).c_str(), (std::string("Rmath ") + unit).c_str(),
                (std::string("Boost ") + unit).c_str(), "icdfplug/Rmath", "icdfplug/Boost");
}

void PeerTable::line(const std::string& label, const Timings& t, const std::string& own_run,
                     const std::string& rmath_run, const std::string& boost_run) const {
    const double scale = microseconds ? 1e-3 : 1.0;
    const double own = t.ns(own_run) * scale, r = t.ns(rmath_run) * scale,
                 b = t.ns(boost_run) * scale;
    // The negated test also drops NaN from Timings::ns; an absent peer time still prints, as nan
    // with nan ratios.
    if (!(own > 0)) return;  // filtered out
    const int digits = microseconds ? 2 : 1;
    std::printf("%-*s %12.*f %10.*f %10.*f %14.2f %14.2f\n", width, label.c_str(), digits, own,
                digits, r, digits, b, own / r, own / b);
}

namespace {

// The console report as usual, keeping the ns per call of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter(OutputOptions options, const std::function<void(const Timings&)>& summary)
        : ConsoleReporter(options), summary_(summary) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Errored or empty runs stay absent, so they later read as NaN.
            if (run.error_occurred || run.iterations == 0) continue;
            // CPU seconds per iteration in ns: 0.5 s over 1e7 iterations gives 50 ns.
            timings_.ns_by_name[run.benchmark_name()] =
                run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e9;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        summary_(timings_);
    }

private:
    // Held by reference, so the callback must outlive the reporter, as run_benchmarks' parameter
    // does.
    const std::function<void(const Timings&)>& summary_;
    Timings timings_;
};

}  // namespace

int run_benchmarks(int* argc, char** argv, const std::function<void(const Timings&)>& summary) {
    // Initialize removes the flags it recognises; any argument left is reported and gives exit
    // code 1.
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
    if (summary) {
        SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                       : benchmark::ConsoleReporter::OO_Tabular,
                                 summary);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace xmdbench

// xmdfuzz: random calls of the six registered functions through the substitute host, each
// made from (seed, index) alone and printed, when it finds something, as an xmdcall line.
//
// A supervising process forks the process that makes the calls and watches it: a crash or a
// sanitizer report ends that process and is recorded against the call it was making, a call
// that runs longer than the hang limit is ended and recorded as a hang, and the run goes on
// from the next call. Exit status 0 when every finding belongs to a known class, 1 otherwise.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.hpp"
#include "tests/fuzz/checks.hpp"
#include "tests/fuzz/generator.hpp"

// The declaration is weak, so without a sanitizer runtime the symbol is null and make_calls skips
// registering the callback.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace xmdfuzz {
namespace {

struct Options {
    // A count of 0 sets no limit on the number of calls, and seconds of 0 sets no deadline. When
    // both are 0, main sets the count to 100000.
    uint64_t seed = 1, start = 0, stride = 1, count = 0;
    double seconds = 0;
    double budget_ms = 100;
    double hang_seconds = 10;
    // The oracle runs on every sequence number divisible by this value; parse keeps it at 1 or
    // more.
    uint64_t oracle_every = 4;
    int examples = 3;       // replay lines printed per class of finding
    bool machine = false;   // also print the summary as lines a merging script reads
    std::string modules;
    std::string only;       // make only the calls aimed at this distribution keyword
};

constexpr int SLOWEST = 10;
constexpr int MAX_CLASSES = 1024;

struct SlowCall { int64_t cpu_ns; uint64_t seq; };
// The key is copied into a fixed 112-byte array because the slot lives in memory shared between
// processes.
struct ClassSlot { char key[112]; uint64_t count; uint64_t first_seq; };

// Counters shared between the supervisor and the process that makes the calls.
struct Shared {
    volatile uint64_t next_seq;
    volatile uint64_t current_seq;
    volatile int64_t call_started_ns;  // 0 outside a call
    volatile int64_t call_started_cpu_ns;  // the calling process's CPU time when it began
    volatile int64_t call_allowance_ns;    // CPU time the call may take beyond the limits
    volatile int sanitizer_report;
    // Indexed by entry, these count calls and their statuses; any status other than 0 or
    // missing-argument counts as invalid.
    uint64_t calls[ENTRY_COUNT], status0[ENTRY_COUNT], missing[ENTRY_COUNT], invalid[ENTRY_COUNT];
    uint64_t oracle_checks;
    SlowCall slow[SLOWEST];
    // Entries in classes at or past class_count are unused.
    int class_count;
    ClassSlot classes[MAX_CLASSES];
};

Shared* shared = nullptr;
Options options;

int64_t now_ns(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// For example, with start 5 and stride 3, sequence number 2 maps to generator index 11.
uint64_t index_of(uint64_t seq) { return options.start + seq * options.stride; }

// Counts a finding; prints its first few occurrences with the call's replay line.
void record(const std::string& cls, const std::string& detail, uint64_t seq) {
    int slot = -1;
    // The search is linear over at most MAX_CLASSES keys.
    for (int i = 0; i < shared->class_count; ++i) {
        if (cls == shared->classes[i].key) { slot = i; break; }
    }
    // Once MAX_CLASSES classes exist, a finding of a new class is neither counted nor printed.
    if (slot < 0 && shared->class_count < MAX_CLASSES) {
        slot = shared->class_count++;
        std::snprintf(shared->classes[slot].key, sizeof shared->classes[slot].key, "%s", cls.c_str());
        // first_seq gives the summary its replay line for the class.
        shared->classes[slot].first_seq = seq;
    }
    if (slot < 0) return;
    // Every occurrence is counted, but only the first options.examples are printed. The call is
    // generated again from seed and index to print its replay line.
    if (shared->classes[slot].count++ < static_cast<uint64_t>(options.examples)) {
        const int issue = known_issue(cls);
        std::printf("FINDING %s (%s) %s: %s\n  %s\n", cls.c_str(),
                    issue ? ("known, issue " + std::to_string(issue)).c_str() : "NEW", detail.c_str(),
                    ("index " + std::to_string(index_of(seq))).c_str(),
                    replay_line(generate_call(options.seed, index_of(seq))).c_str());
        // Printing happens in the calling process, which may die on its next call, so the line is
        // flushed at once.
        std::fflush(stdout);
    }
}

void note_slow(int64_t cpu_ns, uint64_t seq) {
    // The slot with the least CPU time is replaced when the new call took longer. The slots start
    // at 0 from the zeroed Shared, so early calls fill them.
    SlowCall* least = &shared->slow[0];
    for (SlowCall& s : shared->slow) {
        if (s.cpu_ns < least->cpu_ns) least = &s;
    }
    if (cpu_ns > least->cpu_ns) *least = {cpu_ns, seq};
}

// The supervisor reads this flag to call a dead process's end a sanitizer finding instead of a
// crash.
void on_sanitizer_death() { shared->sanitizer_report = 1; }

// The process that makes the calls, from shared->next_seq until the count or the time is up.
[[noreturn]] void make_calls(xmdhost::Host* host, int64_t deadline_ns, int registration_blocks) {
    // If the supervisor dies, the kernel sends this process SIGKILL.
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the calls end with the run that supervises them
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(on_sanitizer_death);
    const int64_t budget_ns = static_cast<int64_t>(options.budget_ms * 1e6);
    // Starting from next_seq lets a freshly forked process resume after the call that killed its
    // predecessor.
    for (uint64_t seq = shared->next_seq;; ++seq) {
        if (options.count != 0 && seq >= options.count) break;
        // The clock is read only once every 64 sequence numbers.
        if (deadline_ns != 0 && (seq & 63) == 0 && now_ns(CLOCK_MONOTONIC) > deadline_ns) break;
        const GeneratedCall call = generate_call(options.seed, index_of(seq));
        if (!options.only.empty() && call.intended != options.only) {
            // Skipped calls still advance next_seq, so a restart after a crash does not regenerate
            // them.
            shared->next_seq = seq + 1;
            continue;
        }
        xmdhost::CallSite site;
        const uint8_t context = (call.index % 8) == 0 ? 0x48 : 0;
        // current_seq is set before the call starts, so the supervisor can blame a crash or hang
        // on it.
        shared->current_seq = seq;
        const int64_t allowance_ns = work_allowance_ns(call, budget_ns);
        shared->call_allowance_ns = allowance_ns;
        const int64_t cpu0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
        // The CPU start is stored before the wall-clock start. The supervisor treats a nonzero
        // call_started_ns as a call in progress, so the CPU start it then reads belongs to that
        // call.
        shared->call_started_cpu_ns = cpu0;
        shared->call_started_ns = now_ns(CLOCK_MONOTONIC);
        xmdhost::CallOutcome outcome = host->call(entry_name(call.entry), call.args, &site, context);
        const int64_t cpu = now_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        // Zero tells the supervisor no call is running, so time spent in the checks below is never
        // counted as a hang.
        shared->call_started_ns = 0;

        const int e = call.entry;
        ++shared->calls[e];
        if (outcome.status == 0) ++shared->status0[e];
        else if (outcome.status == STATUS_MISSING_ARG) ++shared->missing[e];
        else ++shared->invalid[e];
        note_slow(cpu, seq);

        // The oracle runs only on SQUANTILE calls with status 0 whose sequence number is a
        // multiple of oracle_every.
        const bool oracle = outcome.status == 0 && call.entry == SQUANTILE && seq % options.oracle_every == 0;
        if (oracle) ++shared->oracle_checks;
        std::vector<Finding> found = check_outcome(call, outcome, oracle);
        // A call is slow when its CPU time exceeds the budget plus its AMORDEGRC allowance.
        if (cpu > budget_ns + allowance_ns) found.push_back({"slow", std::to_string(cpu / 1000000) + " ms of CPU time"});
        // Pools: nothing left in the work pool; named pools destroyed by the call and gone
        // with it; the call-site pool holds at most the counter whose address site_state keeps;
        // the registration blocks as many as after loading.
        if (outcome.work_pool_live_blocks != 0) {
            found.push_back({"pool-work", std::to_string(outcome.work_pool_live_blocks) + " blocks left"});
            // The pool is emptied, so blocks left by this call are not counted again against the
            // next call.
            host->work_pool().release_all();
        }
        for (const xmdhost::NamedPoolReport& pool : outcome.named_pools) {
            if (!pool.destroyed || pool.live_blocks != 0)
                found.push_back({"pool-named", pool.name + (pool.destroyed ? " with live blocks" : " not destroyed")});
        }
        if (!host->named_pools().empty()) found.push_back({"pool-named", "named pools outlive the call"});
        const int64_t site_blocks = site.pool.live_blocks();
        // The call-site pool may keep one block, and only the one at the address held in
        // site_state.
        if (site_blocks > 1 || (site_blocks == 1 && site.pool.live.count(reinterpret_cast<void*>(site.site_state)) == 0))
            found.push_back({"pool-site", std::to_string(site_blocks) + " blocks in the call-site pool"});
        // The count is compared with the one main took right after loading the modules.
        if (host->registration_pool().live_blocks() != registration_blocks)
            found.push_back({"pool-registration", "registration blocks changed"});
        for (const Finding& f : found) record(finding_class(call, f), f.detail, seq);
        // next_seq is advanced only after the findings are recorded, so a crash while checking
        // this call still resumes at this call.
        shared->next_seq = seq + 1;
    }
    std::fflush(stdout);
    // _exit does not flush stdio, which is why stdout is flushed first. It also runs no atexit
    // handlers or static destructors in the forked process.
    _exit(0);
}

bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) { std::fprintf(stderr, "xmdfuzz: %s needs a value\n", name); std::exit(2); }
            // The value lambda consumes the following argument; if none is left, the program exits
            // with status 2.
            return argv[++i];
        };
        // strtoull with base 0 accepts decimal, 0x-prefixed hexadecimal and 0-prefixed octal seeds
        // and indices.
        if (a == "--seed") options.seed = std::strtoull(value("--seed"), nullptr, 0);
        else if (a == "--start") options.start = std::strtoull(value("--start"), nullptr, 0);
        else if (a == "--stride") options.stride = std::max<uint64_t>(1, std::strtoull(value("--stride"), nullptr, 0));
        else if (a == "--count") options.count = std::strtoull(value("--count"), nullptr, 0);
        else if (a == "--seconds") options.seconds = std::atof(value("--seconds"));
        else if (a == "--budget-ms") options.budget_ms = std::atof(value("--budget-ms"));
        else if (a == "--hang-seconds") options.hang_seconds = std::atof(value("--hang-seconds"));
        else if (a == "--oracle-every") options.oracle_every = std::max<uint64_t>(1, std::strtoull(value("--oracle-every"), nullptr, 0));
        else if (a == "--examples") options.examples = std::atoi(value("--examples"));
        else if (a == "--modules") options.modules = value("--modules");
        else if (a == "--machine") options.machine = true;
        else if (a == "--only") options.only = value("--only");
        else if (a == "--replay") {  // print the xmdcall line of one index and stop
            // --replay uses the seed as parsed so far, so --seed must come before it.
            std::printf("%s\n", replay_line(generate_call(options.seed, std::strtoull(value("--replay"), nullptr, 0))).c_str());
            std::exit(0);
        } else {
            std::fprintf(stderr,
                         "usage: xmdfuzz [--seed S] [--start I] [--stride K] [--count N | --seconds T]\n"
                         "               [--budget-ms MS] [--hang-seconds T] [--oracle-every K] [--examples N]\n"
                         "               [--modules DIR] [--machine] [--replay INDEX] [--only KEYWORD]\n"
                         "Calls indices I, I+K, I+2K, ... of seed S (with --only, those aimed at one\n"
                         "distribution keyword); prints each class of finding with\n"
                         "replay lines, then a summary. Exit 1 when a finding is not of a known class.\n");
            // An unknown argument makes main return 2.
            return false;
        }
    }
    return true;
}

int print_summary(double elapsed) {
    uint64_t total = 0;
    for (int e = 0; e < ENTRY_COUNT; ++e) total += shared->calls[e];
    std::printf("\n%" PRIu64 " calls in %.1f s (seed %" PRIu64 ", indices from %" PRIu64 " by %" PRIu64 "), %" PRIu64 " oracle checks\n",
                total, elapsed, options.seed, options.start, options.stride, shared->oracle_checks);
    std::printf("%-10s %12s %12s %12s %12s\n", "entry", "calls", "status 0", "missing", "invalid");
    for (int e = 0; e < ENTRY_COUNT; ++e) {
        std::printf("%-10s %12" PRIu64 " %12" PRIu64 " %12" PRIu64 " %12" PRIu64 "\n", entry_name(e), shared->calls[e],
                    shared->status0[e], shared->missing[e], shared->invalid[e]);
        if (options.machine)
            std::printf("M ENTRY %s %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", entry_name(e), shared->calls[e],
                        shared->status0[e], shared->missing[e], shared->invalid[e]);
    }
    SlowCall slow[SLOWEST];
    // The sort works on a copy, so the shared slots keep their order.
    std::copy(shared->slow, shared->slow + SLOWEST, slow);
    std::sort(slow, slow + SLOWEST, [](const SlowCall& a, const SlowCall& b) { return a.cpu_ns > b.cpu_ns; });
    std::printf("the slowest calls (CPU time):\n");
    for (const SlowCall& s : slow) {
        // A slot still at 0 never received a call and is skipped.
        if (s.cpu_ns == 0) continue;
        const std::string line = replay_line(generate_call(options.seed, index_of(s.seq)));
        std::printf("  %10.3f ms  %s\n", s.cpu_ns / 1e6, line.c_str());
        if (options.machine) std::printf("M SLOW %" PRId64 " %s\n", s.cpu_ns, line.c_str());
    }
    int fresh = 0;
    std::printf("findings by class:\n");
    if (shared->class_count == 0) std::printf("  none\n");
    for (int i = 0; i < shared->class_count; ++i) {
        const ClassSlot& c = shared->classes[i];
        // Each class with no known issue counts as fresh, and any fresh class makes the run fail.
        const int issue = known_issue(c.key);
        if (issue == 0) ++fresh;
        const std::string line = replay_line(generate_call(options.seed, index_of(c.first_seq)));
        std::printf("  %10" PRIu64 "  %-44s %s\n              first: %s\n", c.count, c.key,
                    issue ? ("known, issue " + std::to_string(issue)).c_str() : "NEW", line.c_str());
        if (options.machine) std::printf("M CLASS %" PRIu64 " %d %s\t%s\n", c.count, issue, c.key, line.c_str());
    }
    std::printf("%s: %d new class%s of finding\n", fresh ? "FAIL" : "PASS", fresh, fresh == 1 ? "" : "es");
    return fresh ? 1 : 0;
}

}  // namespace
}  // namespace xmdfuzz

int main(int argc, char** argv) {
    using namespace xmdfuzz;
    if (!parse(argc, argv)) return 2;
    // When neither a count nor a duration is given, the run makes 100000 calls.
    if (options.count == 0 && options.seconds == 0) options.count = 100000;
    if (options.modules.empty()) {
        std::string self = argv[0];
        const size_t slash = self.rfind('/');
        // The modules default to the directory that holds the executable, or the working directory
        // when argv[0] has no slash.
        options.modules = slash == std::string::npos ? "." : self.substr(0, slash);
    }
    // Line buffering empties stdout at each newline, so forked processes do not inherit
    // half-written output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) { std::perror("xmdfuzz: mmap"); return 2; }
    // The value-initialization Shared() zeroes every counter, so call_started_ns starts at 0,
    // meaning no call is in progress.
    shared = new (memory) Shared();

    xmdhost::Host host;
    std::string error;
    if (!host.load_directory(options.modules, &error)) {
        std::fprintf(stderr, "xmdfuzz: %s\n", error.c_str());
        return 2;
    }
    // The host is loaded once, before any fork, and each forked process inherits it. This count is
    // the baseline that make_calls compares against after every call.
    const int registration_blocks = static_cast<int>(host.registration_pool().live_blocks());
    const int64_t t0 = now_ns(CLOCK_MONOTONIC);
    // A deadline of 0 means no time limit, which matches the check in make_calls.
    const int64_t deadline = options.seconds > 0 ? t0 + static_cast<int64_t>(options.seconds * 1e9) : 0;
    const int64_t hang_ns = static_cast<int64_t>(options.hang_seconds * 1e9);
    for (;;) {
        // Flushing before fork keeps the parent's buffered output from being printed a second time
        // by the new process.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child < 0) { std::perror("xmdfuzz: fork"); return 2; }
        // make_calls never returns, so only the supervisor continues past this line.
        if (child == 0) make_calls(&host, deadline, registration_blocks);
        int status = 0;
        bool hung = false;
        // The limit is on the calling process's CPU time, so that a loaded machine does not make
        // hangs; a call that takes no CPU and does not return is ended after a minute of waiting.
        clockid_t child_clock;
        // Without the child's CPU clock, only the wall-clock limit can end a hang.
        const bool have_clock = clock_getcpuclockid(child, &child_clock) == 0;
        for (;;) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) break;
            const int64_t started = shared->call_started_ns;
            const int64_t started_cpu = shared->call_started_cpu_ns;
            // The CPU limit is hang_ns plus the current call's allowance. For example, 10 s with
            // no allowance gives a wall-clock limit of max(60 s, 60 s) = 60 s.
            const int64_t limit = hang_ns + shared->call_allowance_ns;
            const bool over_cpu = have_clock && started != 0 && now_ns(child_clock) - started_cpu > limit;
            const bool over_wall = started != 0 && now_ns(CLOCK_MONOTONIC) - started > std::max<int64_t>(limit * 6, 60000000000);
            // call_started_ns is read again to make sure the call that was timed is still the one
            // running and has not finished and been replaced.
            if (shared->call_started_ns == started && (over_cpu || over_wall)) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                hung = true;
                break;
            }
            // The process is polled every 20 ms.
            usleep(20000);
        }
        // Only a clean exit with status 0 ends the run; any other ending starts a new process.
        if (!hung && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
        const uint64_t seq = shared->current_seq;
        const GeneratedCall call = generate_call(options.seed, index_of(seq));
        // The sanitizer callback flag takes precedence over a plain crash.
        std::string kind = hung ? "hang" : shared->sanitizer_report ? "sanitizer" : "crash";
        std::string detail = hung ? "ended after " + std::to_string(options.hang_seconds) + " s of CPU time"
                             : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                   : "exit status " + std::to_string(WEXITSTATUS(status));
        record(finding_class(call, {kind, detail}), detail, seq);
        // The shared state is reset so the next process starts with no call in progress and no
        // sanitizer report.
        shared->call_started_ns = 0;
        shared->sanitizer_report = 0;
        // The process died before it could count this call, so the supervisor counts it here.
        ++shared->calls[call.entry];
        // Moving past the fatal call keeps the next process from repeating it.
        shared->next_seq = seq + 1;
        if (deadline != 0 && now_ns(CLOCK_MONOTONIC) > deadline) break;
        // A crash on the last call of a counted run ends the loop here, because no process would
        // have anything left to call.
        if (options.count != 0 && shared->next_seq >= options.count) break;
    }
    return print_summary((now_ns(CLOCK_MONOTONIC) - t0) / 1e9);
}

#pragma once
// The substitute host: plays the statistical environment for tests, the evaluator and the
// benchmarks. It builds the service record, loads modules the way the host does, builds call
// records and reports what the host sees of a call.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/host_records.hpp"
#include "frame/identity.hpp"

namespace xmdhost {

// A memory pool that counts its live blocks and can be told to refuse an allocation.
struct CountingPool {
    HostPool iface;  // first: the module sees a HostPool*
    std::string name;
    std::map<void*, int64_t> live;
    int64_t allocations = 0;
    int64_t refuse_at = 0;  // refuse the n-th allocation from now (1 = next); 0 never
    bool refuse_all = false;
    std::vector<uint32_t> flags_seen;
    uint32_t attributes = 0;  // pools made by the memory service: the attributes word
    bool destroyed = false;

    explicit CountingPool(std::string pool_name);
    ~CountingPool();
    CountingPool(const CountingPool&) = delete;
    CountingPool& operator=(const CountingPool&) = delete;
    int64_t live_blocks() const { return static_cast<int64_t>(live.size()); }
    int64_t live_bytes() const;
    void refuse_next(int64_t n = 1) { refuse_at = n; }
    void release_all();
};

// A named pool as it stood when the call that made it returned.
struct NamedPoolReport {
    std::string name;
    uint32_t attributes = 0;
    std::vector<uint32_t> flags_seen;
    int64_t allocations = 0;
    bool destroyed = false;     // by the module, before it returned
    int64_t live_blocks = 0;    // left in it when the call returned
};

// One line of the user's log as the host received it.
struct LogEntry {
    enum Kind { NOTE, MESSAGE, ERROR } kind = NOTE;
    std::string format;              // notes: the raw format
    std::vector<std::string> args;   // notes: each argument as formatted by its conversion
    int32_t message_set = 0;         // messages and errors
    int32_t number = 0;
    std::string insert;              // message 55: the function name
    std::string text;                // readable rendering
};

// One argument of a call.
struct Arg {
    enum Kind { NUMBER, TEXT, MISSING, NULL_VALUE } kind = NUMBER;
    double number = 0;
    std::string text;
    Arg(double x) : kind(NUMBER), number(x) {}  // NOLINT: implicit on purpose
    Arg(int x) : kind(NUMBER), number(x) {}     // NOLINT
    Arg(const char* s) : kind(TEXT), text(s) {} // NOLINT
    Arg(std::string s) : kind(TEXT), text(std::move(s)) {} // NOLINT
    static Arg missing() { Arg a(0.0); a.kind = MISSING; return a; }
    static Arg null_value() { Arg a(0.0); a.kind = NULL_VALUE; return a; }
    static Arg text_of_kind(std::string s, uint8_t kind) { Arg a(std::move(s)); a.kind_byte = kind; return a; }
    static Arg number_of_kind(double x, uint8_t kind) { Arg a(x); a.kind_byte = kind; return a; }
    uint8_t kind_byte = 0;  // 0: the natural kind (1 numeric, 2 character)
};

// A call site: its site_state and its call-site pool survive from one call to the next.
struct CallSite {
    uint64_t site_state = 0;
    CountingPool pool{"call-site"};
    HostCallContext context{};
    CallSite();
    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;
};

// What the host sees of one call.
struct CallOutcome {
    double result = 0;
    bool result_written = false;  // the host's sentinel was overwritten
    int status = 0;
    std::vector<int> flagged;     // arguments (from 1) whose ARG_FLAG_INVALID is set
    std::vector<LogEntry> log;
    std::vector<uint32_t> raised; // exception codes raised during the call, in order
    int fp_traps = 0;             // SIGFPE traps taken during the call
    int64_t work_pool_live_blocks = 0;  // after the call
    // The pools the call made through the memory service, as they stood when it returned.
    // The host destroys them then (a pool the module left undestroyed shows destroyed false).
    std::vector<NamedPoolReport> named_pools;
    bool result_is_missing() const { return is_missing_value_bits(result); }
};

struct LoadedModule {
    std::string path;
    void* handle = nullptr;
    const ImageInfoBlock* image = nullptr;
    const ModuleDescriptor* descriptor = nullptr;
    const ImageInfoBlock* (*xmd_main)(HostServiceRecord*, uint64_t) = nullptr;
    void (*qzdescr1)(void*) = nullptr;
    std::vector<std::string> functions;          // registered names, in order
    std::vector<const FunctionDescriptor*> descriptors;
};

struct HostOptions {
    bool with_locale = false;        // a locale record with text rules: upper-case via the service
    uint8_t host_collation = 0;      // the text rules' collation byte
    bool with_locale_no_rules = false;  // a locale record whose text_rules is null
};

class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a module and registers its functions; null and a message in `error` on failure.
    const LoadedModule* load(const std::string& path, std::string* error = nullptr);
    // Loads every module named (icdfplug, densplug, cashplug) found in a directory.
    bool load_directory(const std::string& dir, std::string* error = nullptr);

    bool has_function(const std::string& name) const;
    EntryPoint entry(const std::string& name) const;

    // Calls a registered function. A null site means a fresh call site for this call.
    CallOutcome call(const std::string& function, const std::vector<Arg>& args,
                     CallSite* site = nullptr, uint8_t call_context = 0);

    // Calls an entry point directly with a call record built by the caller (benchmarks). The
    // named pools the call made are reaped as after call().
    int call_raw(EntryPoint entry, CallRecord* record, double* result);

    HostServiceRecord* record() { return &record_; }
    CountingPool& work_pool() { return work_pool_; }
    CountingPool& registration_pool() { return registration_pool_; }
    const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return modules_; }
    // Pools made through the memory service that are still alive, in order of creation. A
    // pool made during a call lives as long as the call: the host reaps it when the call
    // returns (CallOutcome::named_pools says how it stood), so after a call this is empty.
    const std::vector<CountingPool*>& named_pools() const;
    void refuse_named_pools(bool refuse);
    uint8_t* table_used() { return table_used_; }
    void set_load_value(uint32_t value) { load_value_ = value; }
    // Switches the locale record: none, one without text rules, or one with text rules (the
    // dispatchers then upper-case through the service) and the given collation byte.
    void set_locale(bool present, bool with_text_rules, uint8_t collation = 0);
    // The log lines written since the last call of take_log().
    std::vector<LogEntry> take_log();

private:
    struct Impl;
    HostOptions options_;
    std::unique_ptr<Impl> impl_;
    HostServiceRecord record_{};
    uint8_t table_used_[256]{};
    uint8_t upcase_[256]{};
    HostLocale locale_{};
    HostTextRules text_rules_{};
    HostLoadRecord load_record_{};
    uint32_t load_value_ = 0x5A5A0001u;
    CountingPool work_pool_{"work"};
    CountingPool registration_pool_{"registration"};
    std::vector<std::unique_ptr<LoadedModule>> modules_;
    std::map<std::string, EntryPoint> entries_;
    std::map<std::string, const FunctionDescriptor*> descriptors_;
};

// The kind a function descriptor's arg_kinds word declares for argument `position` (from 1):
// 1 numeric, 2 character, 3 either. Three bits a position from the low end; a position past
// the last code given takes the last code; no codes at all declare nothing (3).
int declared_arg_kind(int32_t arg_kinds, int position);

// The first argument (from 1) whose kind the descriptor does not allow, or 0: a text where
// a number is declared, a number or the missing value where a text is. An argument without
// a value fits every kind.
int first_unfit_argument(const std::vector<xmdhost::Arg>& args, int32_t arg_kinds);

// What a module call may change of the floating-point state and the host puts back: the SSE
// control and status register (masks, rounding, flags) and the x87 control and status words.
// Saving is two stores; the x87 status word is put back (through its environment image) only
// when the call changed its flags.
struct FpState {
    uint32_t mxcsr;
    uint16_t x87_control;
    uint16_t x87_status;
};
inline FpState fp_state_save() {
    FpState s;
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr) : : "memory");
    __asm__ volatile("fnstcw %0" : "=m"(s.x87_control) : : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(s.x87_status) : : "memory");
    return s;
}
void fp_x87_status_restore(uint16_t status);  // the slow path: through the environment image
inline void fp_state_restore(const FpState& saved) {
    uint16_t control, status;
    __asm__ volatile("ldmxcsr %0" : : "m"(saved.mxcsr) : "memory");
    __asm__ volatile("fnstcw %0" : "=m"(control) : : "memory");
    if (control != saved.x87_control) __asm__ volatile("fldcw %0" : : "m"(saved.x87_control) : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
    if ((status ^ saved.x87_status) & 0x3F) fp_x87_status_restore(saved.x87_status);
}

// The SIGFPE handler: records a trap, masks that exception in the interrupted context and
// resumes. Installed by Host; exposed for the test of the handler itself.
void install_fp_trap_handler();
int fp_traps_taken();

// Exception codes raised through xmd_raise_exception since the last take.
std::vector<uint32_t> take_raised_codes();
void raised_codes_push(uint32_t code);

}  // namespace xmdhost

extern "C" __attribute__((visibility("default"))) void xmd_raise_exception(uint32_t code,
                                                                           uint32_t flags);

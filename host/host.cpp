/*
 * Implements the test host that loads modules and calls their functions. Counting pools implement
 * the pool interface and track each live block; a memory service hands out named pools that each
 * call reaps when it ends; a SIGFPE handler counts floating-point traps and masks them so the
 * faulting instruction completes. Host wires these into the service record a module receives.
 * Loading resolves xmd_main and qzdescr1, checks the image block and collects registered names and
 * entry points. A call builds a fresh call record, runs the entry point between an FP state save
 * and restore, and gathers the result, flags, log, raised codes, traps and pool reports.
 */
#include "host/host.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/services.hpp"

namespace xmdhost {
namespace {

// ---- pools -----------------------------------------------------------------------------------

void* pool_allocate(HostPool* iface, int64_t size, uint32_t flags) {
    // The cast recovers the owning CountingPool from the interface pointer the module passed, so
    // that pointer must be one handed out by a CountingPool.
    auto* pool = reinterpret_cast<CountingPool*>(iface);
    // Kept for the tests: every flag word up to a bound, then only a change of word, so a
    // long-lived pool does not grow with the number of calls.
    if (pool->flags_seen.size() < 1024 || pool->flags_seen.back() != flags) pool->flags_seen.push_back(flags);
    // Every request is counted, refused ones too, because the count comes before the refusal
    // checks.
    ++pool->allocations;
    if (pool->refuse_all) return nullptr;
    // refuse_at counts down. With 3, the first two allocations succeed and the third returns null;
    // the counter then rests at 0 and nothing more is refused.
    if (pool->refuse_at > 0 && --pool->refuse_at == 0) return nullptr;
    if (size < 0) return nullptr;
    // A zero-byte request still gets its own zeroed one-byte block so it can be tracked and freed.
    // The live map records the requested size, 0, not 1.
    void* block = std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
    if (block != nullptr) pool->live[block] = size;
    return block;
}

void pool_free(HostPool* iface, void* block, int32_t zero, int32_t four) {
    auto* pool = reinterpret_cast<CountingPool*>(iface);
    auto it = pool->live.find(block);
    // Freeing a block this pool did not hand out, or passing arguments other than 0 and 4, aborts
    // the process and names the pool.
    if (it == pool->live.end() || zero != 0 || four != 4) {
        std::fprintf(stderr, "xmdhost: bad free on pool %s (block %p, arguments %d, %d)\n",
                     pool->name.c_str(), block, zero, four);
        std::abort();
    }
    std::free(block);
    pool->live.erase(it);
}

void pool_destroy(HostPool* iface) {
    auto* pool = reinterpret_cast<CountingPool*>(iface);
    // Frees every live block but keeps the pool object; the memory service holds it until the call
    // ends and reports destroyed then.
    pool->release_all();
    pool->destroyed = true;
}

void* pool_allocate_block(HostPool* iface, int64_t size, uint32_t attributes) {
    return pool_allocate(iface, size, attributes);
}

// Frees with the 0 and 4 that pool_free demands.
void pool_free_block(HostPool* iface, void* block) { pool_free(iface, block, 0, 4); }

// ---- memory service for named pools -----------------------------------------------------------

struct MemoryService {
    HostMemoryService iface;  // first: the module sees a HostMemoryService*
    bool refuse_create = false;
    // pools owns each pool. views holds the same pointers in the same order for Host::named_pools,
    // and reap trims both to the same length.
    std::vector<std::unique_ptr<CountingPool>> pools;
    std::vector<CountingPool*> views;

    // The end of a call's life: every pool made since the call began goes, destroyed by the
    // module or not, and what it looked like is handed back.
    void reap(size_t first, std::vector<NamedPoolReport>* reports) {
        // Pools are appended in creation order, so everything from index first onward was made
        // during the call. With reports null, as in call_raw, they are dropped without a report.
        for (size_t i = first; i < pools.size(); ++i) {
            const CountingPool& pool = *pools[i];
            if (reports != nullptr) {
                reports->push_back({pool.name, pool.attributes, pool.flags_seen, pool.allocations,
                                    pool.destroyed, pool.live_blocks()});
            }
        }
        // Destroys the CountingPools, whose destructors free any blocks the module left live.
        pools.resize(first);
        views.resize(first);
    }
};

HostPool* service_create_pool(HostMemoryService* iface, const PoolAttributes* attributes,
                              int64_t, const char* name) {
    auto* service = reinterpret_cast<MemoryService*>(iface);
    // A null name becomes empty. When creation is refused, the new pool is discarded on return and
    // never enters pools.
    auto pool = std::make_unique<CountingPool>(name != nullptr ? name : "");
    pool->attributes = attributes != nullptr ? attributes->flags : 0;
    if (service->refuse_create) return nullptr;
    service->views.push_back(pool.get());
    service->pools.push_back(std::move(pool));
    // The address survives later push_backs because the vector holds unique_ptrs rather than the
    // pools themselves.
    return &service->pools.back()->iface;
}

// ---- floating-point traps ---------------------------------------------------------------------

volatile sig_atomic_t traps_taken = 0;

void on_sigfpe(int, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    uint32_t mask = 0;
    switch (info->si_code) {
        // Each floating-point si_code maps to its MXCSR mask bit: invalid 0x80, divide-by-zero
        // 0x200, overflow 0x400, underflow 0x800, precision 0x1000.
        case FPE_FLTINV: mask = 0x0080; break;
        case FPE_FLTDIV: mask = 0x0200; break;
        case FPE_FLTOVF: mask = 0x0400; break;
        case FPE_FLTUND: mask = 0x0800; break;
        case FPE_FLTRES: mask = 0x1000; break;
        default: break;
    }
    // Any other SIGFPE, such as an integer division fault, cannot be resumed by masking. The
    // handler therefore uses only write and _Exit and ends the process with 134.
    if (mask == 0 || uc->uc_mcontext.fpregs == nullptr) {
        static const char text[] = "xmdhost: integer arithmetic fault in module code\n";
        (void)!write(2, text, sizeof text - 1);
        std::_Exit(134);
    }
    traps_taken = traps_taken + 1;
    // Mask it in the interrupted context: the instruction then completes with its IEEE result.
    uc->uc_mcontext.fpregs->mxcsr |= mask;
}

}  // namespace

// Replaces only the low byte of the x87 status word, which holds the exception and stack-fault
// flags, and keeps the rest of the environment. fnstenv stores it, the byte is overwritten and
// fldenv reloads it. For a stored 0x3820 and a status of 0x0004, the word becomes 0x3804.
void fp_x87_status_restore(uint16_t status) {
    struct {
        uint16_t control, pad0, status, pad1;
        uint32_t rest[5];
    } env;
    __asm__ volatile("fnstenv %0" : "=m"(env) : : "memory");
    env.status = static_cast<uint16_t>((env.status & ~0xFFu) | (status & 0xFFu));
    __asm__ volatile("fldenv %0" : : "m"(env) : "memory");
}

// Points each interface slot at the pool functions above, so a module calling through iface
// reaches this pool's bookkeeping.
CountingPool::CountingPool(std::string pool_name) : name(std::move(pool_name)) {
    iface.allocate = pool_allocate;
    iface.free = pool_free;
    iface.destroy = pool_destroy;
    iface.allocate_block = pool_allocate_block;
    iface.free_block = pool_free_block;
}

CountingPool::~CountingPool() { release_all(); }

int64_t CountingPool::live_bytes() const {
    int64_t total = 0;
    for (const auto& [block, size] : live) total += size;
    return total;
}

void CountingPool::release_all() {
    for (auto& [block, size] : live) std::free(block);
    live.clear();
}

// Each call site's context carries the site's own pool, which lives as long as the CallSite.
CallSite::CallSite() { context.call_pool = &pool.iface; }

void install_fp_trap_handler() {
    // Installs once per process; every later Host shares the same handler and trap counter.
    static bool installed = false;
    if (installed) return;
    struct sigaction action {};
    action.sa_sigaction = on_sigfpe;
    // SA_SIGINFO makes the handler receive si_code and the interrupted context, and it needs both.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
    installed = true;
}

int fp_traps_taken() { return traps_taken; }

// ---- the host ---------------------------------------------------------------------------------

struct Host::Impl {
    ServiceTables tables;
    MemoryService memory{};
    LogSink log;
};

Host::Host(HostOptions options) : options_(options), impl_(std::make_unique<Impl>()) {
    install_fp_trap_handler();
    // Plain ASCII upper-casing: only 'a' to 'z' change, down by 32, so 113 ('q') becomes 81 ('Q'),
    // while bytes above 127 stay as they are.
    for (int c = 0; c < 256; ++c) upcase_[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // The record the module reads at pinned offsets points into this Host's members, so the Host
    // must outlive every module call.
    load_record_.value = &load_value_;
    record_.service_tables = impl_->tables.pointers;
    record_.table_used = table_used_;
    record_.work_pool = &work_pool_.iface;
    record_.upcase_table = upcase_;
    record_.registration_pool = &registration_pool_.iface;
    record_.load_record = &load_record_;
    impl_->memory.iface.create_pool = service_create_pool;
    record_.memory_service = &impl_->memory.iface;
    // A locale is present when either option is set, but text rules come only with with_locale.
    // with_locale_no_rules alone gives a locale whose text_rules is null.
    if (options.with_locale || options.with_locale_no_rules)
        set_locale(true, options.with_locale, options.host_collation);
    set_log_sink(&impl_->log);
}

Host::~Host() {
    // Detaches the log sink before the Impl that holds the log is destroyed.
    set_log_sink(nullptr);
    for (auto& module : modules_) {
        if (module->handle != nullptr) dlclose(module->handle);
    }
}

void Host::set_locale(bool present, bool with_text_rules, uint8_t collation) {
    // The collation byte is stored either way. When present is false, the record carries no locale
    // at all.
    text_rules_.host_collation = collation;
    locale_.text_rules = with_text_rules ? &text_rules_ : nullptr;
    record_.locale = present ? &locale_ : nullptr;
}

const std::vector<CountingPool*>& Host::named_pools() const { return impl_->memory.views; }
void Host::refuse_named_pools(bool refuse) { impl_->memory.refuse_create = refuse; }

std::vector<LogEntry> Host::take_log() {
    std::vector<LogEntry> lines;
    lines.swap(impl_->log);
    return lines;
}

const LoadedModule* Host::load(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> const LoadedModule* {
        if (error != nullptr) *error = path + ": " + why;
        return nullptr;
    };
    set_log_sink(&impl_->log);
    // RTLD_NOW resolves every symbol now, so a module lacking a host symbol such as
    // xmd_raise_exception fails here rather than partway through a call. RTLD_LOCAL keeps its
    // symbols out of later modules' lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(dlerror());
    auto module = std::make_unique<LoadedModule>();
    module->path = path;
    module->handle = handle;
    module->xmd_main = reinterpret_cast<decltype(module->xmd_main)>(dlsym(handle, "xmd_main"));
    module->qzdescr1 = reinterpret_cast<decltype(module->qzdescr1)>(dlsym(handle, "qzdescr1"));
    if (module->xmd_main == nullptr || module->qzdescr1 == nullptr) {
        dlclose(handle);
        return fail("not a module (xmd_main or qzdescr1 missing)");
    }
    module->image = module->xmd_main(&record_, 0x0000000100000001ull);
    const ImageInfoBlock* image = module->image;
    // strcmp needs the marker NUL-terminated within its 24 bytes; make_module_image writes 22
    // characters into a zeroed array.
    if (image == nullptr || std::strcmp(image->marker, "ZOQ_Image_Information=") != 0 ||
        image->magic != IMAGE_INFO_MAGIC) {
        dlclose(handle);
        return fail("no image information block");
    }
    // Only the first entry of the module list is used.
    module->descriptor = image->module_list_address[0];
    RegistrationHandler handler = module->descriptor->registration_handler;
    // Both blocks come from the Host's registration pool and are never freed here, so descriptors
    // and entries stay readable for the Host's life.
    auto* counted = static_cast<RegistrationBlockCount*>(handler(1));
    auto* entries = static_cast<RegistrationBlockEntries*>(handler(2));
    if (counted == nullptr || entries == nullptr) {
        dlclose(handle);
        return fail("registration failed");
    }
    // Entry i is read from offset 8 + 8*i, the layout alloc_registration_block writes. A later
    // module registering the same name replaces the earlier entry and descriptor in the maps.
    for (int32_t i = 0; i < counted->count; ++i) {
        const FunctionDescriptor* d = &counted->descriptors[i];
        // A 24-character name fills the field with no terminator, so strnlen bounds the read.
        std::string name(d->name, strnlen(d->name, sizeof d->name));
        module->functions.push_back(name);
        module->descriptors.push_back(d);
        EntryPoint entry;
        std::memcpy(&entry, reinterpret_cast<const char*>(entries) + 8 + 8 * i, sizeof entry);
        entries_[name] = entry;
        descriptors_[name] = d;
    }
    modules_.push_back(std::move(module));
    return modules_.back().get();
}

bool Host::load_directory(const std::string& dir, std::string* error) {
    bool any = false;
    // Only these three names are tried, in this order. Unreadable files are skipped, but the first
    // failed load stops the scan and returns false with load's message.
    for (const char* name : {"icdfplug.so", "densplug.so", "cashplug.so"}) {
        std::string path = dir + "/" + name;
        if (access(path.c_str(), R_OK) != 0) continue;
        if (load(path, error) == nullptr) return false;
        any = true;
    }
    if (!any && error != nullptr) *error = dir + ": no modules found";
    return any;
}

bool Host::has_function(const std::string& name) const { return entries_.count(name) != 0; }

EntryPoint Host::entry(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second;
}

// Skips every check that call makes, yet still restores the FP state and drops, without reports,
// any named pools the entry created.
int Host::call_raw(EntryPoint entry, CallRecord* record, double* result) {
    const size_t first_pool = impl_->memory.pools.size();
    const FpState saved = fp_state_save();
    int status = entry(record, result);
    fp_state_restore(saved);
    if (impl_->memory.pools.size() != first_pool) impl_->memory.reap(first_pool, nullptr);
    return status;
}

CallOutcome Host::call(const std::string& function, const std::vector<Arg>& args, CallSite* site,
                       uint8_t call_context) {
    CallOutcome outcome;
    EntryPoint entry_point = entry(function);
    if (entry_point == nullptr) {
        std::fprintf(stderr, "xmdhost: no function %s is registered\n", function.c_str());
        std::abort();
    }
    // The host calls a function only with the counts and kinds its descriptor declares.
    const FunctionDescriptor* d = descriptors_.at(function);
    const int32_t argc = static_cast<int32_t>(args.size());
    // Counts outside the descriptor's bounds (2 to 66 as make_function_descriptor sets them) abort
    // before the module is reached.
    if (argc < d->arg_count_low || argc > d->arg_count_high) {
        std::fprintf(stderr, "xmdhost: %s takes %d to %d arguments, not %d\n", function.c_str(),
                     d->arg_count_low, d->arg_count_high, argc);
        std::abort();
    }
    if (int j = first_unfit_argument(args, d->arg_kinds); j != 0) {
        std::fprintf(stderr, "xmdhost: argument %d of %s is not of the kind it declares\n", j,
                     function.c_str());
        std::abort();
    }
    std::unique_ptr<CallSite> own_site;
    // Without a CallSite from the caller, a fresh one is made for this call alone, so site_state
    // starts from its default and its pool ends with the call.
    if (site == nullptr) {
        own_site = std::make_unique<CallSite>();
        site = own_site.get();
    }
    // Every piece of the call has a block of its own exact size (the record with its slots,
    // each number, each text descriptor, each text's characters), so that a module reading past
    // any of them is caught by the address sanitizer.
    const size_t n = args.size();
    // The trailing () zero-fills the block, so every slot's flags start clear and its unwritten
    // bytes are 0.
    std::unique_ptr<unsigned char[]> record_block(new unsigned char[sizeof(CallRecord) + sizeof(ArgSlot) * n]());
    auto* record = reinterpret_cast<CallRecord*>(record_block.get());
    std::vector<std::unique_ptr<double>> numbers(n);
    std::vector<std::unique_ptr<StringArg>> strings(n);
    std::vector<std::unique_ptr<char[]>> texts(n);
    for (size_t i = 0; i < n; ++i) {
        ArgSlot* slot = call_slot(record, static_cast<int32_t>(i + 1));
        const Arg& a = args[i];
        switch (a.kind) {
            case Arg::NUMBER:
            case Arg::MISSING:
                // A missing argument carries MISSING_VALUE, whose bits both is_missing and
                // is_missing_value_bits accept.
                numbers[i] = std::make_unique<double>(a.kind == Arg::NUMBER ? a.number : MISSING_VALUE);
                slot->kind = ARG_KIND_NUMERIC;
                slot->value = numbers[i].get();
                break;
            case Arg::TEXT:
                strings[i] = std::make_unique<StringArg>();
                strings[i]->length = static_cast<int32_t>(a.text.size());
                // Empty text gets no character block, so chars is null with length 0.
                if (!a.text.empty()) {
                    texts[i].reset(new char[a.text.size()]);
                    std::memcpy(texts[i].get(), a.text.data(), a.text.size());
                }
                strings[i]->chars = texts[i].get();
                slot->kind = ARG_KIND_CHARACTER;
                slot->value = strings[i].get();
                break;
            // A null argument is a numeric slot whose value pointer is null.
            case Arg::NULL_VALUE:
                slot->kind = ARG_KIND_NUMERIC;
                slot->value = nullptr;
                break;
        }
        // A nonzero kind_byte overrides the kind set above and leaves the value pointer as built.
        if (a.kind_byte != 0) slot->kind = a.kind_byte;
    }
    record->host_context = &site->context;
    record->site_state = site->site_state;
    record->call_context = call_context;
    record->argc = static_cast<int32_t>(n);

    // The result starts as a fixed NaN bit pattern. result_written compares bits rather than
    // doubles because a NaN never compares equal, not even to itself.
    const uint64_t sentinel_bits = 0x7FF4C0FFEE000001ull;
    double result = __builtin_bit_cast(double, sentinel_bits);
    set_log_sink(&impl_->log);
    // The log and the raised codes are emptied before the call, so the outcome holds only what
    // this call produced.
    impl_->log.clear();
    take_raised_codes();
    int traps_before = traps_taken;

    const size_t first_pool = impl_->memory.pools.size();
    const FpState saved = fp_state_save();
    outcome.status = entry_point(record, &result);
    fp_state_restore(saved);
    // Every named pool created during the call is reaped with a report, whether or not the module
    // destroyed it.
    impl_->memory.reap(first_pool, &outcome.named_pools);

    outcome.fp_traps = traps_taken - traps_before;
    outcome.raised = take_raised_codes();
    outcome.log = take_log();
    outcome.result = result;
    outcome.result_written = __builtin_bit_cast(uint64_t, result) != sentinel_bits;
    for (size_t i = 0; i < n; ++i) {
        // A module rejects an argument by setting ARG_FLAG_INVALID in its slot's flags; positions
        // are reported 1-based.
        if (call_slot(record, static_cast<int32_t>(i + 1))->flags & ARG_FLAG_INVALID)
            outcome.flagged.push_back(static_cast<int>(i + 1));
    }
    // The state the module left is copied back, so the next call on the same CallSite starts from
    // it.
    site->site_state = record->site_state;
    // The work pool belongs to the Host and is never reaped, so this count covers blocks left live
    // by all calls so far.
    outcome.work_pool_live_blocks = work_pool_.live_blocks();
    return outcome;
}

}  // namespace xmdhost

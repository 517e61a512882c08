// xmdcall: evaluates calls of the functions that the modules register, through the substitute
// host, and prints what the host sees of each call.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "tools/xmdcall/call_parser.hpp"

namespace {

// Printed to standard output by -h or --help; that path exits with status 0.
const char USAGE[] =
    "usage: xmdcall [options] [CALL ...]\n"
    "Evaluates each CALL, or one call per line of standard input when none is given,\n"
    "and prints one line per call: the result with 17 significant digits, '.' for the\n"
    "missing value, '-' when the function left the result untouched. Log lines go to\n"
    "standard error.\n"
    "\n"
    "A call is NAME(arg, ...): a number, a text in single or double quotes (a doubled\n"
    "quote stands for one), '.' for the missing value, or nothing for an argument\n"
    "without a value, as in f(1, , 2).\n"
    "\n"
    "options:\n"
    "  -s              also print a tab, the status, a tab and the flagged arguments\n"
    "  -v              as -s, and print the exception codes raised to standard error\n"
    "  --context CODE  the call-context code, decimal or 0x hex (default 0)\n"
    "  --repeat N      call each call N times at one call site, printing each result\n"
    "  --modules DIR   load the modules from DIR (default: beside this program)\n"
    "  --describe      print each loaded module's name, version slots and functions\n"
    "  -h, --help      print this text\n"
    "\n"
    "example: xmdcall 'SQUANTILE(\"NORMAL\", 0.05, 10, 2)'\n";

// An empty module_dir means the directory of the program itself; repeat is at least 1 once parsed.
struct Options {
    bool with_status = false;
    bool verbose = false;
    bool describe = false;
    uint8_t call_context = 0;
    long repeat = 1;
    std::string module_dir;
    std::vector<std::string> calls;
};

// Flushing stdout first keeps result lines and messages in order when both streams go to one
// terminal.
void complain(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "xmdcall: %s\n", text.c_str());
    std::fflush(stderr);
}

// Reads the command line; 0 to go on, otherwise the exit status (help, or a usage error: 2).
int read_options(int argc, char** argv, Options* opts, bool* done) {
    *done = false;
    // After "--" every argument is a call, and so is any argument that is empty or does not start
    // with '-'.
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options_ended || a.empty() || a[0] != '-') {
            opts->calls.push_back(a);
            continue;
        }
        // --name=value as well as --name value
        std::string value;
        bool has_inline_value = false;
        // Only long options split at the first '=', so "--modules=a=b" names the directory "a=b".
        if (a.rfind("--", 0) == 0) {
            size_t eq = a.find('=');
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_inline_value = true;
            }
        }
        // An inline value is used as given, even when empty; otherwise the next argument is
        // consumed and i advances past it.
        auto take_value = [&](const char* what) -> bool {
            if (has_inline_value) return true;
            if (i + 1 >= argc) {
                complain(std::string("option ") + a + " needs " + what);
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (a == "--") {
            options_ended = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            *done = true;
            return 0;
        } else if (a == "-s") {
            opts->with_status = true;
        } else if (a == "-v") {
            // -v implies -s, since the verbose output adds the raised codes to the status line.
            opts->with_status = true;
            opts->verbose = true;
        } else if (a == "--describe") {
            opts->describe = true;
        } else if (a == "--context") {
            if (!take_value("a code")) return 2;
            if (!xmdcall::parse_context_code(value, &opts->call_context)) {
                complain("bad call-context code '" + value + "' (0 to 255, decimal or 0x hex)");
                return 2;
            }
        } else if (a == "--repeat") {
            if (!take_value("a count")) return 2;
            if (!xmdcall::parse_repeat_count(value, &opts->repeat)) {
                complain("bad repeat count '" + value + "' (a whole number from 1)");
                return 2;
            }
        } else if (a == "--modules") {
            if (!take_value("a directory")) return 2;
            // Rejected here because an empty module_dir would later mean the default directory.
            if (value.empty()) {
                complain("option --modules needs a directory");
                return 2;
            }
            opts->module_dir = value;
        } else {
            complain("unknown option '" + a + "' (try --help)");
            return 2;
        }
    }
    return 0;
}

// The directory of this program, where the build puts the modules.
bool own_directory(std::string* dir) {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return false;
    std::string path(buffer.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    return true;
}

// Log entries go to standard error after stdout is flushed, so they appear before the result line
// of the same call.
void print_log(const std::vector<xmdhost::LogEntry>& log) {
    if (log.empty()) return;
    std::fflush(stdout);
    for (const xmdhost::LogEntry& entry : log) std::fprintf(stderr, "%s\n", entry.text.c_str());
    std::fflush(stderr);
}

// The name is a fixed-width array that need not end in NUL; strnlen stops at its width.
std::string fixed_text(const char* chars, size_t width) {
    return std::string(chars, strnlen(chars, width));
}

void describe_module(const xmdhost::LoadedModule& m) {
    std::string name = m.descriptor ? fixed_text(m.descriptor->name, sizeof m.descriptor->name)
                                    : std::string("(no descriptor)");
    std::printf("module %s\t%s\n", name.c_str(), m.path.c_str());
    if (m.qzdescr1) {
        // Zero-initialized so that any text slot the module leaves unset is null and printed as
        // "(null)".
        VersionSlots slots{};
        m.qzdescr1(&slots);
        for (int k = 0; k < VERSION_SLOT_COUNT; ++k) {
            // Slot 3 holds a number; the other slots hold text pointers.
            if (k == 3) {
                std::printf("  slot %d: %llu\n", k,
                            static_cast<unsigned long long>(slots.slot[k].number));
            } else if (slots.slot[k].text == nullptr) {
                std::printf("  slot %d: (null)\n", k);
            } else {
                std::printf("  slot %d: %s\n", k, slots.slot[k].text);
            }
        }
    } else {
        std::printf("  no qzdescr1\n");
    }
    std::printf("  functions:");
    for (const std::string& f : m.functions) std::printf(" %s", f.c_str());
    // Ends the line and adds " (none)" when the module registers no functions.
    std::printf("%s\n", m.functions.empty() ? " (none)" : "");
}

// Checks each call in order (parse, name lookup, argument count, argument kinds) and calls the
// host only when all pass. Each failure is reported and marks failed_, but later calls still run.
class Evaluator {
public:
    Evaluator(xmdhost::Host& host, const Options& opts) : host_(host), opts_(opts) {}

    // Evaluates one call; `where` names it in messages ("call 2", "line 7").
    void evaluate(const std::string& text, const std::string& where) {
        xmdcall::ParsedCall call;
        xmdcall::ParseFailure failure;
        if (!xmdcall::parse_call(text, &call, &failure)) {
            report(where, failure.column, failure.message);
            return;
        }
        // A name must both have a descriptor and be registered with the host.
        const FunctionDescriptor* descriptor = find_descriptor(call.name);
        if (descriptor == nullptr || !host_.has_function(call.name)) {
            report(where, call.name_column, "unknown function '" + call.name + "'");
            return;
        }
        // The host calls a function only with a count its descriptor allows; the entry
        // points rely on that (the name or keyword is always there to read).
        const long n = static_cast<long>(call.args.size());
        if (n < descriptor->arg_count_low || n > descriptor->arg_count_high) {
            report(where, call.name_column,
                   call.name + " takes " + std::to_string(descriptor->arg_count_low) + " to " +
                       std::to_string(descriptor->arg_count_high) + " arguments, not " +
                       std::to_string(n));
            return;
        }
        // Nor with a number where it declares a text, or a text where it declares a number.
        if (int j = xmdcall::first_unfit_argument(call.args, descriptor->arg_kinds); j != 0) {
            // j is 1-based, hence the j - 1 index into arg_columns; kind 2 is text, and every
            // other kind is reported as wanting a number.
            const bool wants_text = xmdcall::declared_arg_kind(descriptor->arg_kinds, j) == 2;
            report(where, call.arg_columns[static_cast<size_t>(j - 1)],
                   "argument " + std::to_string(j) + " of " + call.name + " must be " +
                       (wants_text ? "a text" : "a number or '.'"));
            return;
        }
        // One CallSite serves all repeats of this call, which is what --repeat means by one call
        // site; each new call text gets a fresh one.
        xmdhost::CallSite site;
        for (long r = 0; r < opts_.repeat; ++r) {
            xmdhost::CallOutcome outcome;
            try {
                // A host exception ends the repeats of this call but not the calls that follow.
                outcome = host_.call(call.name, call.args, &site, opts_.call_context);
            } catch (const std::exception& e) {
                complain(where + ": the host failed: " + e.what());
                failed_ = true;
                return;
            }
            print_log(outcome.log);
            // Raised exception codes are shown only with -v.
            if (opts_.verbose && !outcome.raised.empty()) {
                std::fflush(stdout);
                for (uint32_t code : outcome.raised) {
                    std::fprintf(stderr, "%s\n", xmdcall::format_raised(code).c_str());
                }
                std::fflush(stderr);
            }
            std::printf("%s\n", xmdcall::format_outcome(outcome, opts_.with_status).c_str());
            // Flushed per line so a consumer reading a pipe sees each result at once.
            std::fflush(stdout);
        }
    }

    bool failed() const { return failed_; }

private:
    // Searches the modules in the order the host lists them, so the first module registering a
    // name wins; the index is bounded by both vectors.
    const FunctionDescriptor* find_descriptor(const std::string& name) const {
        for (const auto& m : host_.modules()) {
            for (size_t i = 0; i < m->functions.size() && i < m->descriptors.size(); ++i) {
                if (m->functions[i] == name) return m->descriptors[i];
            }
        }
        return nullptr;
    }

    void report(const std::string& where, int column, const std::string& message) {
        complain(where + ", column " + std::to_string(column) + ": " + message);
        failed_ = true;
    }

    xmdhost::Host& host_;
    // Held by reference, so the Options must outlive the Evaluator, as they do in run.
    const Options& opts_;
    bool failed_ = false;
};

int run(int argc, char** argv) {
    Options opts;
    bool done = false;
    // Help sets done with status 0, so run ends successfully without loading modules.
    if (int status = read_options(argc, argv, &opts, &done); status != 0 || done) return status;

    std::string dir = opts.module_dir;
    if (dir.empty() && !own_directory(&dir)) {
        complain("cannot find the directory of this program (use --modules DIR)");
        return 2;
    }
    xmdhost::Host host;
    std::string error;
    if (!host.load_directory(dir, &error)) {
        // Uses the host's own message when it gives one.
        complain(error.empty() ? "cannot load the modules from " + dir : error);
        return 2;
    }
    // Load-time log lines come out before any describe output or call result.
    print_log(host.take_log());
    if (host.modules().empty()) {
        complain("no modules in " + dir);
        return 2;
    }

    if (opts.describe) {
        for (const auto& m : host.modules()) describe_module(*m);
        std::fflush(stdout);
    }

    Evaluator evaluator(host, opts);
    // Calls on the command line take precedence. Standard input is read only when there are none
    // and --describe was not given, so --describe alone does not wait for input.
    if (!opts.calls.empty()) {
        for (size_t i = 0; i < opts.calls.size(); ++i) {
            evaluator.evaluate(opts.calls[i], "call " + std::to_string(i + 1));
        }
    } else if (!opts.describe) {
        std::string line;
        long number = 0;
        while (std::getline(std::cin, line)) {
            ++number;
            // Strips a CR left by CRLF line ends. Blank lines are skipped but still counted, so
            // line numbers match the input.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (xmdcall::is_blank(line)) continue;
            evaluator.evaluate(line, "line " + std::to_string(number));
        }
    }
    // Any failed call makes the exit status 2, even when other calls succeeded.
    return evaluator.failed() ? 2 : 0;
}

}  // namespace

// Catches whatever escapes run, including errors from loading, and turns it into a message and
// exit status 2.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        complain(std::string("internal error: ") + e.what());
        return 2;
    } catch (...) {
        complain("internal error");
        return 2;
    }
}

// The host services a module reaches through its service tables, and the tables themselves.
// Entries nobody implements trap with a message that names the table and the function.
#include "host/services.hpp"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace xmdhost {
namespace {

// Limits how many service entries can get their own trap: every function of the named tables plus
// the shared row of unknown entries.
constexpr int STUB_COUNT = 1024;
// Filled by the ServiceTables constructor. Every construction assigns the same pairs to the same
// slots.
std::pair<int, int> stub_owner[STUB_COUNT];  // (table, function) of each trap stub; table -1 unknown

[[noreturn]] void trap_unimplemented(int stub) {
    std::fprintf(stderr,
                 "xmdhost: module called an unimplemented host service: table %d function %d\n",
                 stub_owner[stub].first, stub_owner[stub].second);
    std::abort();
}

// Each instantiation is a distinct function that carries its own index. A stub therefore knows
// which table and function it fills without needing any arguments.
template <int I>
void trap_stub() { trap_unimplemented(I); }

template <int... I>
constexpr auto make_stubs(std::integer_sequence<int, I...>) {
    return std::array<ServiceFn, sizeof...(I)>{&trap_stub<I>...};
}
// Built once, in index order, for all 1024 stubs.
const auto STUBS = make_stubs(std::make_integer_sequence<int, STUB_COUNT>{});

// Set by set_log_sink. While it is null, record drops every log entry.
LogSink* current_sink = nullptr;

void record(LogEntry entry) {
    if (current_sink != nullptr) current_sink->push_back(std::move(entry));
}

// Formats one conversion of a printf-like format with the next argument.
std::string format_one(const std::string& spec, char conversion, bool is_long, va_list* ap) {
    // Output longer than the buffer is cut off by snprintf.
    char buffer[512];
    // The conversion decides which type va_arg reads. It must match what the caller passed, or the
    // following arguments are read out of step.
    switch (conversion) {
        case 'd': case 'i':
            if (is_long) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, long));
            else std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, int));
            break;
        case 'u': case 'x': case 'X': case 'o':
            if (is_long) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, unsigned long));
            else std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, unsigned));
            break;
        // A char argument is promoted to int in a variadic call, so int is read.
        case 'c':
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, int));
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, double));
            break;
        case 's': {
            const char* s = va_arg(*ap, const char*);
            std::snprintf(buffer, sizeof buffer, spec.c_str(), s != nullptr ? s : "(null)");
            break;
        }
        case 'p':
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(*ap, void*));
            break;
        // An unknown conversion reads no argument and copies its spec text as it stands.
        default:
            std::snprintf(buffer, sizeof buffer, "%s", spec.c_str());
            break;
    }
    return buffer;
}

// Table 39 function 89. The host's own codes open a line: "%3z" a new note, "%t" a
// continuation line, shown indented.
void service_note(const char* format, ...) {
    // Any format may come from the module, and a null format is logged as an empty note.
    LogEntry entry;
    entry.kind = LogEntry::NOTE;
    entry.format = format != nullptr ? format : "";
    std::string text;
    const char* p = entry.format.c_str();
    // A "%3z" prefix is dropped. A "%t" prefix becomes four spaces of indentation, as in "
    // cannot have more than 4 arguments."
    if (std::strncmp(p, "%3z", 3) == 0) {
        p += 3;
    } else if (std::strncmp(p, "%t", 2) == 0) {
        p += 2;
        text = "    ";
    }
    va_list ap;
    va_start(ap, format);
    while (*p != '\0') {
        if (*p != '%') {
            text += *p++;
            continue;
        }
        // "%%" is a literal percent sign: it reads no argument and adds nothing to args.
        if (p[1] == '%') {
            text += '%';
            p += 2;
            continue;
        }
        const char* start = p++;
        while (*p != '\0' && std::strchr("-+ #0123456789.*", *p) != nullptr) ++p;
        bool is_long = false;
        // The letters 'l', 'z' and 'j' select the long argument type. The letter 'h' does not,
        // because short values arrive promoted to int.
        while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j') {
            if (*p == 'l' || *p == 'z' || *p == 'j') is_long = true;
            ++p;
        }
        // A '%' with no conversion ends the text there.
        if (*p == '\0') break;
        char conversion = *p++;
        // The spec runs from '%' to the conversion, for example "%5.2f", and is passed to snprintf
        // as a format of its own.
        std::string spec(start, p);
        std::string value = format_one(spec, conversion, is_long, &ap);
        entry.args.push_back(value);
        text += value;
    }
    va_end(ap);
    entry.text = text;
    record(std::move(entry));
}

// Only set 744 has texts. Every other number, and every other set, falls back to the generic line.
const char* message_text(int32_t number) {
    switch (number) {
        case 55: return "The distribution name given to function %s is not valid.";
        case 318: return "Further messages of this kind are suppressed at this call.";
        case 319: return "TWEEDIE quantile: the computed point failed its final check.";
        case 320: return "TWEEDIE quantile: the computed point failed its final check at the support boundary.";
        case 321: return "XIRR: the internal rate of return could not be computed.";
        case 322: return "XIRR: the cash flows do not allow an internal rate of return.";
        case 323: return "Further XIRR messages are suppressed at this call.";
        case 333: return "The normal mixture computation failed: no component has a positive weight.";
        default: return nullptr;
    }
}

// Table 39 function 70: numbered message; number 55 carries the function name as insert.
void service_message(int32_t message_set, int32_t number, ...) {
    LogEntry entry;
    entry.kind = LogEntry::MESSAGE;
    entry.message_set = message_set;
    entry.number = number;
    // Only message 55 reads a variadic argument. Any other number reads none.
    if (number == 55) {
        va_list ap;
        va_start(ap, number);
        const char* insert = va_arg(ap, const char*);
        va_end(ap);
        entry.insert = insert != nullptr ? insert : "";
    }
    char buffer[512];
    const char* text = message_set == 744 ? message_text(number) : nullptr;
    if (text == nullptr) {
        std::snprintf(buffer, sizeof buffer, "Message %d of set %d.", number, message_set);
    } else {
        // Texts without "%s" ignore the insert that is passed. For 55 this gives, for example,
        // "NOTE 744-55: The distribution name given to function X is not valid."
        std::snprintf(buffer, sizeof buffer, text, entry.insert.c_str());
    }
    entry.text = std::string("NOTE ") + std::to_string(message_set) + "-" + std::to_string(number) + ": " + buffer;
    record(std::move(entry));
}

// Table 39 function 4: numbered error.
void service_error(int32_t number, int32_t zero) {
    LogEntry entry;
    entry.kind = LogEntry::ERROR;
    entry.number = number;
    // The second parameter is kept in message_set.
    entry.message_set = zero;
    entry.text = number == 1016 ? "ERROR 1016: Out of memory while registering functions."
                                : "ERROR " + std::to_string(number) + ".";
    record(std::move(entry));
}

// Table 0 function 331: upper-case in place.
void service_upcase(char* buffer, int32_t n) {
    // Exactly n bytes are changed, and a NUL inside them does not stop the loop. If n is zero or
    // negative, nothing changes.
    for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer[i])));
}

// Table 4 function 65: the host's collation ignores case, and blank-padded texts compare as if
// the shorter were padded with blanks.
int service_compare_text(const char* a, int32_t length_a, const char* b, int32_t length_b, int64_t) {
    // The loop runs to the longer length, and positions past the shorter text read as blanks. "SLN
    // " against "SLN" compares blank with blank at positions 3 and 4 and returns 0.
    int32_t n = length_a > length_b ? length_a : length_b;
    for (int32_t i = 0; i < n; ++i) {
        // Both sides are upper-cased before comparing, so "pv" equals "PV". The last parameter is
        // ignored.
        int ca = std::toupper(i < length_a ? static_cast<unsigned char>(a[i]) : ' ');
        int cb = std::toupper(i < length_b ? static_cast<unsigned char>(b[i]) : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// Table 164 function 11: day number of a date, day 0 = 1 January 1960, proleptic Gregorian.
double service_date_from_mdy(double month, double day, double year) {
    return host_day_number(month, day, year);
}

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Counts January and February as months of the previous year, so each year starts in March and
    // the leap day falls at its end.
    y -= m <= 2;
    // Eras are 400-year blocks of 146097 days. The year minus 399 makes the division round down
    // for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Maps March to 0 through February to 11. The expression (153·k + 2)/5 gives the days before
    // month k of a March-based year.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked example for 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080. Then 4·146097
    // + 135080 − 719468 = 0.
    return era * 146097 + doe - 719468;  // days since 1970-01-01
}

double host_day_number(double month, double day, double year) {
    // The x == x check rejects NaN. The round trip through int64_t rejects any fraction.
    auto whole = [](double x) { return x == x && x == static_cast<double>(static_cast<int64_t>(x)); };
    // The range test comes first, so NaN and years such as 1e12 become missing before any
    // conversion to int64_t could overflow.
    if (!(month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1582 && year <= 19999)) return MISSING_VALUE;
    if (!whole(month) || !whole(day) || !whole(year)) return MISSING_VALUE;
    int64_t y = static_cast<int64_t>(year), m = static_cast<int64_t>(month), d = static_cast<int64_t>(day);
    static const int length[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400. 2000 is leap and 1900 is not, so
    // 2/29/1900 is missing.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int last = length[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > last) return MISSING_VALUE;
    // Subtracting the 1960 day count moves the origin from 1970 to 1960, giving day 0 at 1 January
    // 1960.
    return static_cast<double>(days_from_civil(y, m, d) - days_from_civil(1960, 1, 1));
}

ServiceTables::ServiceTables() {
    int next_stub = 0;
    // Hands out stubs in order and records the owner of each one, so every entry of a named table
    // traps with its own table and function.
    auto make_table = [&](int table, int size) {
        std::vector<ServiceFn>& entries = tables[table];
        entries.resize(size);
        for (int f = 0; f < size; ++f) {
            stub_owner[next_stub] = {table, f};
            entries[f] = STUBS[next_stub++];
        }
    };
    // The tables the modules use, each as long as its highest entry needs.
    make_table(0, 332);
    // These five tables use 332 + 3 + 66 + 90 + 12 = 503 stubs, which leaves 521 for the shared
    // row.
    make_table(1, 3);
    make_table(4, 66);
    make_table(39, 90);
    make_table(164, 12);
    // Every other table: a shared row of traps that names the function but not the table.
    unknown.resize(STUB_COUNT - next_stub);
    // The row is shared by every table, so only the function index is known and the table is
    // reported as -1.
    for (size_t f = 0; f < unknown.size(); ++f) {
        stub_owner[next_stub] = {-1, static_cast<int>(f)};
        unknown[f] = STUBS[next_stub++];
    }
    // A table with no entries points at the shared row, so every pointer refers to a trapping
    // function.
    for (int t = 0; t < TABLE_COUNT; ++t) pointers[t] = tables[t].empty() ? unknown.data() : tables[t].data();

    // The implemented services overwrite their stubs only after all pointers are set. That order
    // works because each pointer refers to its table's storage, not to a copy.
    tables[39][89] = reinterpret_cast<ServiceFn>(&service_note);
    tables[39][70] = reinterpret_cast<ServiceFn>(&service_message);
    tables[39][4] = reinterpret_cast<ServiceFn>(&service_error);
    tables[0][331] = reinterpret_cast<ServiceFn>(&service_upcase);
    tables[4][65] = reinterpret_cast<ServiceFn>(&service_compare_text);
    tables[164][11] = reinterpret_cast<ServiceFn>(&service_date_from_mdy);
}

// One sink is shared by every service that logs. Passing null turns logging off.
void set_log_sink(LogSink* sink) { current_sink = sink; }

}  // namespace xmdhost

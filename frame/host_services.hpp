#pragma once
// Thunks: one per host service a module calls. Each marks its table as used and calls entry F
// of table T with the caller's arguments untouched; to the caller it is the service itself.
#include "frame/module_state.hpp"

inline ServiceFn host_service_entry(int table, int function) {
    HostServiceRecord* services = host_services;
    services->table_used[table] = 1;
    return services->service_tables[table][function];
}

// Table 39 function 89: printf-like note to the log.
template <class... Args>
inline void host_note(const char* format, Args... args) {
    using Fn = void (*)(const char*, ...);
    reinterpret_cast<Fn>(host_service_entry(39, 89))(format, args...);
}

// Table 39 function 70: numbered message (set, number, and for number 55 the function name).
template <class... Args>
inline void host_message(int32_t message_set, int32_t number, Args... insert) {
    using Fn = void (*)(int32_t, int32_t, ...);
    reinterpret_cast<Fn>(host_service_entry(39, 70))(message_set, number, insert...);
}

// Table 39 function 4: numbered host error.
inline void host_error(int32_t number, int32_t zero) {
    using Fn = void (*)(int32_t, int32_t);
    reinterpret_cast<Fn>(host_service_entry(39, 4))(number, zero);
}

// Table 0 function 331: upper-case n bytes in place.
inline void host_upcase(char* buffer, int32_t n) {
    using Fn = void (*)(char*, int32_t);
    reinterpret_cast<Fn>(host_service_entry(0, 331))(buffer, n);
}

// Table 1 function 2: the double-precision math-error hook; never called while the hooks'
// error mode is 3.
int host_forward_service(void* exception_record);

// Table 4 function 65: compare two blank-padded texts by the host's collating rules.
inline int host_compare_text(const char* a, int32_t length_a, const char* b, int32_t length_b,
                             int64_t zero) {
    using Fn = int (*)(const char*, int32_t, const char*, int32_t, int64_t);
    return reinterpret_cast<Fn>(host_service_entry(4, 65))(a, length_a, b, length_b, zero);
}

// Table 164 function 11: host day number (day 0 is 1 January 1960) of month, day and year.
inline double host_date_from_mdy(double month, double day, double year) {
    using Fn = double (*)(double, double, double);
    return reinterpret_cast<Fn>(host_service_entry(164, 11))(month, day, year);
}

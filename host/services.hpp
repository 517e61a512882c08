#pragma once
// Service tables of the substitute host and the services behind them.
#include <array>
#include <cstdint>
#include <vector>

#include "host/host.hpp"

namespace xmdhost {

using LogSink = std::vector<LogEntry>;

struct ServiceTables {
    static constexpr int TABLE_COUNT = 256;
    std::vector<ServiceFn> tables[TABLE_COUNT];
    std::vector<ServiceFn> unknown;
    ServiceFn* pointers[TABLE_COUNT];
    ServiceTables();
};

// Log lines written by the services go to this sink (one host at a time).
void set_log_sink(LogSink* sink);

// The host's day number: days from 1 January 1960; MISSING_VALUE for an impossible date
// (month, day or year not whole, out of range, or a day past the month's end).
double host_day_number(double month, double day, double year);

// Days from 1 January 1970 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

}  // namespace xmdhost

// The slowest FINANCE calls: a seeded sweep of extreme arguments over all 54 keywords (tiny and
// huge rates, counts and periods up to 2^31 - 1, spans of millions of years, costs up to 1e15),
// each call timed once; the ten slowest are listed and then measured as benchmarks through
// cashplug's entry point. A measurement, never a test.
//   finance_bench [--sweep=N] [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

using xmdhost::Arg;

// Argument kinds of a keyword's template: R rate, N count, P period, A amount, F frequency,
// B basis, T type or switch, and 1 to 4 dates by their rank in the call (1 the earliest).
struct Template {
    const char* keyword;
    const char* kinds;
};
const Template TEMPLATES[] = {
    {"ACCRINT", "123RAFB"},   {"ACCRINTM", "12RAB"},    {"AMORDEGRC", "A12APRB"},
    {"AMORLINC", "A12APRB"},  {"COUPDAYBS", "12FB"},    {"COUPDAYS", "12FB"},
    {"COUPDAYSNC", "12FB"},   {"COUPNCD", "12FB"},      {"COUPNUM", "12FB"},
    {"COUPPCD", "12FB"},      {"CUMIPMT", "RNAPPT"},    {"CUMPRINC", "RNAPPT"},
    {"DB", "AANPN"},          {"DDB", "AANPR"},         {"DISC", "12AAB"},
    {"DOLLARDE", "AN"},       {"DOLLARFR", "AN"},       {"DURATION", "12RRFB"},
    {"EFFECT", "RN"},         {"FV", "RNAAT"},          {"FVSCHEDULE", "ARRR"},
    {"INTRATE", "12AAB"},     {"IPMT", "RPNAAT"},       {"IRR", "AAAAA"},
    {"ISPMT", "RPNA"},        {"MDURATION", "12RRFB"},  {"MIRR", "AAARR"},
    {"NOMINAL", "RN"},        {"NPER", "RAAAT"},        {"NPV", "RAAA"},
    {"ODDFPRICE", "2413RRAFB"}, {"ODDFYIELD", "2413RAAFB"}, {"ODDLPRICE", "231RRAFB"},
    {"ODDLYIELD", "231RAAFB"}, {"PMT", "RNAAT"},        {"PPMT", "RPNAAT"},
    {"PRICE", "12RRAFB"},     {"PRICEDISC", "12RAB"},   {"PRICEMAT", "231RRB"},
    {"PV", "RNAAT"},          {"RATE", "NAAAT"},        {"RECEIVED", "12ARB"},
    {"SLN", "AAN"},           {"SYD", "AANP"},          {"TBILLEQ", "12R"},
    {"TBILLPRICE", "12R"},    {"TBILLYIELD", "12A"},    {"VDB", "AANPPRT"},
    {"XIRR", "AAA123"},       {"XNPV", "RAA12"},        {"YEARFRAC", "12B"},
    {"YIELD", "12RAAFB"},     {"YIELDDISC", "12AAB"},   {"YIELDMAT", "231RAB"},
};

const double RATES[] = {1e-12, 1e-9, 1e-6, 0.001, 0.05, 0.3, 0.49, 0.99, 5};
const double COUNTS[] = {1, 2, 12, 360, 4096, 100000, 16777216, 2147483647};
const double PERIODS[] = {0, 1, 2, 12, 4096, 100000, 1000000000, 2147483647};
const double AMOUNTS[] = {-1000, 1e-6, 1, 100, 1000, 1e9, 1e12, 1e15};
const double DATES[] = {1, 365, 20000, 25000, 1000000, 100000000, 1000000000, 2000000000};
const double FREQUENCIES[] = {1, 2, 4, 12};

template <size_t N>
double pick(std::mt19937_64& rng, const double (&pool)[N]) {
    return pool[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

std::vector<Arg> draw(const Template& t, std::mt19937_64& rng) {
    std::vector<Arg> args{t.keyword};
    std::vector<double> dates;
    for (const char* k = t.kinds; *k != 0; ++k)
        if (*k >= '1' && *k <= '4') dates.push_back(pick(rng, DATES) + std::uniform_int_distribution<int>(0, 400)(rng));
    std::sort(dates.begin(), dates.end());
    for (const char* k = t.kinds; *k != 0; ++k) {
        switch (*k) {
        case 'R': args.emplace_back(pick(rng, RATES)); break;
        case 'N': args.emplace_back(pick(rng, COUNTS)); break;
        case 'P': args.emplace_back(pick(rng, PERIODS)); break;
        case 'A': args.emplace_back(pick(rng, AMOUNTS)); break;
        case 'F': args.emplace_back(pick(rng, FREQUENCIES)); break;
        case 'B': args.emplace_back(static_cast<double>(std::uniform_int_distribution<int>(0, 4)(rng))); break;
        case 'T': args.emplace_back(static_cast<double>(std::uniform_int_distribution<int>(0, 1)(rng))); break;
        default: args.emplace_back(dates[static_cast<size_t>(*k - '1')]); break;
        }
    }
    return args;
}

// Calls that once took seconds (one step per period, per coupon or per year), timed with the
// sweep so that the list shows where they stand.
const std::vector<std::vector<Arg>> KNOWN_LONG_CALLS = {
    {"DDB", 2400, 300, 2147483647, 2147483647},
    {"VDB", 2400, 300, 2147483647, 0, 2147483647, 2, 1},
    {"VDB", 2400, 300, 2147483647, 0, 2147483646, 2, 0},
    {"DB", 2400, 300, 2147483647, 2147483647},
    {"CUMIPMT", 1e-9, 2147483647, 1000, 1, 2147483647, 0},
    {"CUMPRINC", 1e-9, 2147483647, 1000, 1, 2147483647, 1},
    {"AMORDEGRC", 1e9, 0, 365, 0, 900000000, 1e-9, 3},
    {"AMORDEGRC", 1e15, 0, 365, 0, 900000000, 1e-9, 3},
    // A cost whose yearly amount changes every year or every few years over a life of 1e9
    // years: the walk is linear in the years asked (some 8 ns a year; Gnumeric's some 9).
    {"AMORDEGRC", 1e16, 0, 365, 0, 2000000, 1e-9, 3},
    {"AMORDEGRC", 1e16, 0, 365, 0, 20000000, 1e-9, 3},
    {"AMORDEGRC", 8e17, 0, 365, 0, 2000000, 1e-9, 3},
    {"AMORDEGRC", 8e17, 0, 365, 0, 20000000, 1e-9, 3},
    {"ACCRINT", 0, 100, 2000000000, 0.05, 100, 12, 0},
    {"YIELD", 0, 2000000000, 0.05, 100, 100, 12, 0},
    {"PRICE", 0, 2000000000, 0.05, 0.06, 100, 12, 1},
    {"DURATION", 0, 2000000000, 0.05, 0.06, 12, 1},
    {"ODDLPRICE", 2000000000, 2000000001, 0, 0.05, 0.05, 100, 12, 0},
    {"ODDLYIELD", 2000000000, 2000000001, 0, 0.05, 50, 100, 12, 4},
    {"ODDFPRICE", 10, 2000000000, 0, 40, 0.05, 0.06, 100, 12, 1},
    {"ODDFYIELD", 10, 2000000000, 0, 40, 0.05, 90, 100, 12, 1},
    // Yields at which 1 + yield/frequency rounds to 1 (one step per coupon), roots far below
    // 1e-17, and ACTUAL's year basis over millions of years.
    {"PRICE", 0, 2000000000, 0.05, 0, 100, 12, 1},
    {"DURATION", 0, 2000000000, 0.05, 0, 12, 1},
    {"YIELD", 25330, 2000000055, 1e-06, 1e15, 1e15, 2, 0},
    {"ODDFYIELD", 25359, 1000000383, 25227, 100000038, 1e-12, 1e15, 1e15, 12, 2},
    {"PRICEMAT", 485, 2000000019, 333, 0.05, 0.3, 1},
    {"YIELDMAT", 595, 2000000299, 292, 0.3, 1e9, 1},
};

std::string describe(const std::vector<Arg>& args) {
    std::string s = "FINANCE(\"" + args[0].text + "\"";
    char buffer[32];
    for (size_t i = 1; i < args.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, ", %.17g", args[i].number);
        s += buffer;
    }
    return s + ")";
}

struct Timed {
    double seconds;
    std::vector<Arg> args;
};

}  // namespace

int main(int argc, char** argv) {
    int sweep = 200;  // draws per keyword
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sweep=", 8) == 0) sweep = std::atoi(argv[i] + 8);
    }
    static xmdhost::Host host;
    if (!xmdbench::load_modules(host, {"cashplug"})) return 1;
    std::mt19937_64 rng(20261216);
    std::vector<Timed> timed;
    for (const Template& t : TEMPLATES) {
        for (int i = 0; i < sweep; ++i) {
            std::vector<Arg> args = draw(t, rng);
            const double seconds = xmdbench::cpu_seconds_of([&] { host.call("FINANCE", args); });
            timed.push_back({seconds, std::move(args)});
        }
    }
    for (const std::vector<Arg>& args : KNOWN_LONG_CALLS) {
        const double seconds = xmdbench::cpu_seconds_of([&] { host.call("FINANCE", args); });
        timed.push_back({seconds, args});
    }
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.seconds > b.seconds; });
    std::printf("%zu calls swept; the ten slowest, each timed once:\n", timed.size());
    const size_t top = std::min<size_t>(10, timed.size());
    for (size_t i = 0; i < top; ++i)
        std::printf("  %10.3f ms  %s\n", timed[i].seconds * 1e3, describe(timed[i].args).c_str());

    for (size_t i = 0; i < top; ++i) {
        std::vector<Arg> args = timed[i].args;
        benchmark::RegisterBenchmark(describe(args).c_str(), [args](benchmark::State& state) {
            xmdbench::run_host_call(state, host, "FINANCE", args);
        })->Unit(benchmark::kMillisecond);
    }
    // The sweep flag is ours; the rest go to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || std::strncmp(argv[i], "--sweep=", 8) != 0) rest.push_back(argv[i]);
    int rest_count = static_cast<int>(rest.size());
    return xmdbench::run_benchmarks(&rest_count, rest.data());
}

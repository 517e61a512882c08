#pragma once
// Random calls of the six registered functions, each made from (seed, index) alone, so that any
// call can be printed as an evaluator line and made again.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace xmdfuzz {

// The registered functions, in the order the counts are reported.
enum Entry { SQUANTILE, LOGPDF, LOGPMF, PDF, PMF, FINANCE, ENTRY_COUNT };
const char* entry_name(int entry);

struct GeneratedCall {
    uint64_t seed = 0, index = 0;
    int entry = SQUANTILE;
    std::string intended;   // the table name the generator aimed at ("" for a garbage name)
    std::vector<xmdhost::Arg> args;
};

// A small, fast generator: splitmix64 over a state seeded from (seed, index).
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    bool chance(double p) { return uniform() < p; }
};

GeneratedCall generate_call(uint64_t seed, uint64_t index);

// The call as the evaluator reads it: xmdcall -v 'SQUANTILE("NORMAL", 0.05)'.
std::string replay_line(const GeneratedCall& call);

// The rows of the two name tables, as the dispatchers hold them.
struct DistributionRow {
    const char* name;
    int min_abbrev;
    int min_args, max_args;  // max_args 0: the count rule of NORMALMIX
};
extern const DistributionRow DISTRIBUTIONS[27];
struct FinanceRow {
    const char* name;
    int min_args, max_args;  // max_args 0: no upper limit
    const char* shape;       // what each argument after the keyword usually is (see generator.cpp)
};
extern const FinanceRow FINANCE_ROWS[54];

// The row a name selects, found the way the dispatchers search (abbreviations, the single
// letters, the next-row rule for NORMALMIX and TWEEDIE); -1 when none.
int distribution_row(const std::string& name);
int finance_row(const std::string& keyword);

}  // namespace xmdfuzz

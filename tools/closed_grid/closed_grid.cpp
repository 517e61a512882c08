// closed_grid: a seeded grid of calls of the closed-form SQUANTILE and density keywords (and
// of the name search), through the substitute host, summarised per keyword as a hash of every
// result's bits, status and flagged arguments. Two builds whose summaries agree gave
// bit-identical answers on the whole grid: run it against the modules before and after a
// change that must not move a result, and diff the outputs.
//
//   closed_grid [--modules DIR] [--calls N] [--seed S] [--dump]
//
// --dump prints every call and its outcome instead of the summary (to find the first call
// that differs).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace {

// What an argument stands for: how its typical values are drawn.
enum Role { PROB, POINT, POSITIVE_POINT, LOCATION, SCALE, SHAPE, PROPORTION, COUNT, BOUND_LO, BOUND_HI };

struct Keyword {
    const char* function;
    const char* name;
    std::vector<Role> roles;  // arguments 2, 3, ...
    int min_args;             // the name included
};

const std::vector<Keyword> KEYWORDS = {
    {"SQUANTILE", "NORMAL", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "GAUSSIAN", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "LOGNORMAL", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "EXPONENTIAL", {PROB, SCALE}, 2},
    {"SQUANTILE", "LOGISTIC", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "CAUCHY", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "LAPLACE", {PROB, LOCATION, SCALE}, 2},
    {"SQUANTILE", "UNIFORM", {PROB, BOUND_LO, BOUND_HI}, 2},
    {"SQUANTILE", "WEIBULL", {PROB, SHAPE, SCALE}, 3},
    {"SQUANTILE", "PARETO", {PROB, SHAPE, SCALE}, 3},
    {"SQUANTILE", "BERNOULLI", {PROB, PROPORTION}, 3},
    {"SQUANTILE", "GEOMETRIC", {PROB, PROPORTION}, 3},
    {"LOGPDF", "NORMAL", {POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "GAUSSIAN", {POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "LOGNORMAL", {POSITIVE_POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "EXPONENTIAL", {POSITIVE_POINT, SCALE}, 2},
    {"LOGPDF", "LOGISTIC", {POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "CAUCHY", {POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "LAPLACE", {POINT, LOCATION, SCALE}, 2},
    {"LOGPDF", "UNIFORM", {POINT, BOUND_LO, BOUND_HI}, 2},
    {"LOGPDF", "WEIBULL", {POSITIVE_POINT, SHAPE, SCALE}, 3},
    {"LOGPDF", "PARETO", {POSITIVE_POINT, SHAPE, SCALE}, 3},
    {"LOGPDF", "IGAUSSIAN", {POSITIVE_POINT, SHAPE, SCALE}, 3},
    {"LOGPDF", "WALD", {POSITIVE_POINT, SHAPE, SCALE}, 3},
    {"LOGPMF", "BERNOULLI", {COUNT, PROPORTION}, 3},
    {"LOGPMF", "GEOMETRIC", {COUNT, PROPORTION}, 3},
    {"LOGPMF", "BINOMIAL", {COUNT, PROPORTION, COUNT}, 4},
    {"LOGPMF", "NEGBINOMIAL", {COUNT, PROPORTION, SHAPE}, 4},
    {"PDF", "NORMAL", {POINT, LOCATION, SCALE}, 2},
    {"PDF", "WEIBULL", {POSITIVE_POINT, SHAPE, SCALE}, 3},
    {"PMF", "GEOMETRIC", {COUNT, PROPORTION}, 3},
};

// The 27 names of the distribution table, for the name-search section.
const char* const NAMES[] = {"BERNOULLI", "BETA", "BINOMIAL", "CAUCHY", "CHISQUARE", "CONMAXPOI",
                             "EXPONENTIAL", "F", "GAMMA", "GAUSSIAN", "GENPOISSON", "GEOMETRIC",
                             "HYPERGEOMETRIC", "IGAUSSIAN", "LAPLACE", "LOGISTIC", "LOGNORMAL",
                             "NEGBINOMIAL", "NORMAL", "NORMALMIX", "PARETO", "POISSON", "T",
                             "TWEEDIE", "UNIFORM", "WALD", "WEIBULL"};

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed) {}
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
    int below(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }
    double log_uniform(double lo_exp, double hi_exp) {
        return std::pow(10.0, lo_exp + (hi_exp - lo_exp) * uniform());
    }
    double sign() { return below(2) ? 1.0 : -1.0; }

    // Values at and around the domain limits and the formulas' branch points.
    double edge() {
        static const double E[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 1e-11, 1.0000000000000002e-11,
                                   9.9999999999999994e-12, 1e11, 1.0000000000000002e11,
                                   99999999999.999985, 0.999999999999, 0.99999999999899991,
                                   1e-16, 1e-300, 5e-324, 2.2250738585072014e-308, 709.78,
                                   -708.4, 1e154, 1e300, 2147483647.0, 2147483648.0, 3.0,
                                   1.0000000000000002, 0.99999999999999989, 1e-6, 0.25, 0.75};
        return E[below(sizeof E / sizeof E[0])];
    }
    // Any double: wide magnitudes of either sign.
    double wild() {
        switch (below(4)) {
            case 0: return edge();
            case 1: return sign() * log_uniform(-320, 308);
            case 2: return sign() * log_uniform(-20, 20);
            default: return sign() * edge() * (1.0 + 1e-15 * (below(5) - 2));
        }
    }
    double typical(Role role) {
        switch (role) {
            case PROB:
                switch (below(4)) {
                    case 0: return log_uniform(-300, 0);
                    case 1: return 1.0 - log_uniform(-12, 0);
                    default: return uniform();
                }
            case POINT: return sign() * (below(2) ? log_uniform(-10, 4) : 5.0 * uniform());
            case POSITIVE_POINT: return below(8) == 0 ? -uniform() : log_uniform(-12, 6);
            case LOCATION: return below(3) == 0 ? sign() * log_uniform(-5, 12) : 20.0 * uniform() - 10.0;
            case SCALE: return log_uniform(-12, 12);
            case SHAPE: return below(4) == 0 ? log_uniform(-12, 12) : log_uniform(-2, 2);
            case PROPORTION: return below(6) == 0 ? static_cast<double>(below(2)) : uniform();
            case COUNT: return below(6) == 0 ? wild() : static_cast<double>(below(60)) +
                                                            (below(8) == 0 ? 1e-15 * below(9) : 0.0);
            case BOUND_LO: return sign() * log_uniform(-5, 5);
            case BOUND_HI: return sign() * log_uniform(-5, 5);
        }
        return 0.0;
    }
    xmdhost::Arg arg(Role role) {
        int r = below(100);
        if (r < 2) return xmdhost::Arg::missing();
        if (r < 4) return xmdhost::Arg::null_value();
        if (r < 14) return xmdhost::Arg(wild());
        return xmdhost::Arg(typical(role));
    }
    // The name as a user might spell it: full, lower case, abbreviated, blank-padded.
    std::string spelling(const char* name) {
        std::string s = name;
        switch (below(8)) {
            case 0:
                for (char& c : s) c = static_cast<char>(c | 0x20);
                break;
            case 1:
                if (s.size() > 4) s.resize(4 + below(static_cast<int>(s.size()) - 3));
                break;
            case 2: s += std::string(1 + below(12), ' '); break;
            default: break;
        }
        return s;
    }
};

uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

struct Digest {
    uint64_t h = 14695981039346656037ull;
    void add(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

std::string describe(const std::string& function, const std::vector<xmdhost::Arg>& args) {
    std::string s = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) s += ", ";
        const xmdhost::Arg& a = args[i];
        char b[40];
        switch (a.kind) {
            case xmdhost::Arg::NUMBER: std::snprintf(b, sizeof b, "%.17g", a.number); s += b; break;
            case xmdhost::Arg::TEXT: s += "'" + a.text + "'"; break;
            case xmdhost::Arg::MISSING: s += "."; break;
            case xmdhost::Arg::NULL_VALUE: break;
        }
    }
    return s + ")";
}

void account(Digest* d, const xmdhost::CallOutcome& out, bool dump, const std::string& call) {
    d->add(bits_of(out.result));
    d->add(static_cast<uint64_t>(out.status) | (out.result_written ? 1ull << 40 : 0));
    uint64_t flags = 0;
    for (int j : out.flagged) flags |= 1ull << j;
    d->add(flags);
    d->add(out.raised.size());
    if (dump)
        std::printf("%s\t%016" PRIx64 "\t%d\t%" PRIx64 "\n", call.c_str(), bits_of(out.result),
                    out.status, flags);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = XMD_MODULE_DIR;
    long calls = 100000;
    uint64_t seed = 20261216;
    bool dump = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--modules" && i + 1 < argc) dir = argv[++i];
        else if (a == "--calls" && i + 1 < argc) calls = std::atol(argv[++i]);
        else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--dump") dump = true;
        else {
            std::fprintf(stderr, "usage: closed_grid [--modules DIR] [--calls N] [--seed S] [--dump]\n");
            return 2;
        }
    }
    static xmdhost::Host host;
    std::string error;
    if (!host.load_directory(dir, &error)) {
        std::fprintf(stderr, "cannot load the modules: %s\n", error.c_str());
        return 1;
    }
    xmdhost::CallSite site;
    for (const Keyword& k : KEYWORDS) {
        Gen g(seed ^ std::hash<std::string>{}(std::string(k.function) + k.name));
        Digest d;
        const int max_args = 1 + static_cast<int>(k.roles.size());
        for (long c = 0; c < calls; ++c) {
            std::vector<xmdhost::Arg> args;
            args.emplace_back(g.spelling(k.name));
            // Mostly every argument; sometimes the optional ones left off.
            int n = g.below(4) == 0 ? k.min_args + g.below(max_args - k.min_args + 1) : max_args;
            for (int j = 2; j <= n; ++j) args.push_back(g.arg(k.roles[j - 2]));
            xmdhost::CallOutcome out = host.call(k.function, args, &site);
            account(&d, out, dump, dump ? describe(k.function, args) : std::string());
        }
        if (!dump) std::printf("%-10s %-12s %ld calls  %016" PRIx64 "\n", k.function, k.name, calls, d.h);
    }
    // The name search: prefixes of the table's names with random tails, in either case, with
    // closed-form-friendly arguments (the handlers of slow families are not reached often);
    // upper-cased through the table, then through the host's service.
    for (int through_service = 0; through_service < 2; ++through_service) {
        host.set_locale(through_service != 0, through_service != 0);
        Gen g(seed ^ 0x5EA7C4);
        Digest d;
        const long name_calls = calls / 4;
        for (long c = 0; c < name_calls; ++c) {
            std::string s = NAMES[g.below(27)];
            s.resize(static_cast<size_t>(g.below(static_cast<int>(s.size()) + 1)));
            int tail = g.below(4);
            for (int i = 0; i < tail; ++i) s += static_cast<char>(g.below(3) ? 'A' + g.below(26) : ' ' + g.below(224));
            if (g.below(3) == 0)
                for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Numbers that every closed-form row accepts and that keep the iterative ones
            // quick; a wrong count is part of what is checked.
            std::vector<xmdhost::Arg> args{xmdhost::Arg(s), xmdhost::Arg(0.5)};
            int extra = g.below(4);
            for (int i = 0; i < extra; ++i) args.push_back(xmdhost::Arg::missing());
            const char* f = g.below(2) ? "SQUANTILE" : "LOGPDF";
            xmdhost::CallOutcome out = host.call(f, args, &site);
            d.add(static_cast<uint64_t>(out.log.size()));
            account(&d, out, dump, dump ? describe(f, args) : std::string());
        }
        if (!dump)
            std::printf("%-10s %-12s %ld calls  %016" PRIx64 "\n", "names",
                        through_service ? "(service)" : "(table)", name_calls, d.h);
    }
    return 0;
}

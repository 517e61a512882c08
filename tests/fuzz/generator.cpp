/*
 * Builds random calls of the six registered functions for fuzzing and maps names back to rows of
 * the two name tables. generate_call seeds an Rng from (seed, index), picks the entry, then hands
 * the Rng to distribution_call or finance_call. Those draw the name spelling, the argument count
 * and each argument, in a fixed order. replay_line turns the result into a shell command.
 * distribution_row and finance_row search DISTRIBUTIONS and FINANCE_ROWS, the same tables the
 * generator draws from.
 */
#include "tests/fuzz/generator.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace xmdfuzz {

// Indexes by entry directly, so entry must lie in 0 to ENTRY_COUNT - 1; the names follow the order
// of the Entry enum.
const char* entry_name(int entry) {
    static const char* const names[ENTRY_COUNT] = {"SQUANTILE", "LOGPDF", "LOGPMF", "PDF", "PMF", "FINANCE"};
    return names[entry];
}

// The rows stay in ascending byte order of name, which the binary search in distribution_row
// depends on. Inserting a row out of order makes names after it unreachable.
const DistributionRow DISTRIBUTIONS[27] = {
    {"BERNOULLI", 4, 3, 3},  {"BETA", 4, 4, 6},        {"BINOMIAL", 4, 4, 4},  {"CAUCHY", 4, 2, 4},
    {"CHISQUARE", 4, 3, 4},  {"CONMAXPOI", 4, 4, 4},   {"EXPONENTIAL", 4, 2, 3}, {"F", 1, 4, 5},
    {"GAMMA", 4, 3, 4},      {"GAUSSIAN", 4, 2, 4},    {"GENPOISSON", 6, 4, 4}, {"GEOMETRIC", 4, 3, 3},
    {"HYPERGEOMETRIC", 4, 5, 6}, {"IGAUSSIAN", 4, 3, 4}, {"LAPLACE", 4, 2, 4},  {"LOGISTIC", 4, 2, 4},
    {"LOGNORMAL", 4, 2, 4},  {"NEGBINOMIAL", 4, 4, 4}, {"NORMAL", 4, 2, 4},    {"NORMALMIX", 9, 2, 0},
    {"PARETO", 4, 3, 4},     {"POISSON", 4, 3, 3},     {"T", 1, 3, 4},         {"TWEEDIE", 4, 3, 5},
    {"UNIFORM", 4, 2, 4},    {"WALD", 4, 3, 4},        {"WEIBULL", 4, 3, 4},
};

// Shapes, one letter for each argument after the keyword; a letter followed by '*' repeats.
//   D settlement or start date   M a later date (maturity)   I an earlier date (issue)
//   R rate   Y yield   P price   A amount   N number of periods   n a period   F frequency
//   B day-count basis   T type 0 or 1   G guess   f factor   L life   V cash flow
//   W value and date in turn
const FinanceRow FINANCE_ROWS[54] = {
    {"ACCRINT", 7, 8, "IDDRAFB"},   {"ACCRINTM", 5, 6, "IDRAB"},    {"AMORDEGRC", 7, 8, "ADDAnRB"},
    {"AMORLINC", 7, 8, "ADDAnRB"},  {"COUPDAYBS", 4, 5, "DMFB"},    {"COUPDAYS", 4, 5, "DMFB"},
    {"COUPDAYSNC", 4, 5, "DMFB"},   {"COUPNCD", 4, 5, "DMFB"},      {"COUPNUM", 4, 5, "DMFB"},
    {"COUPPCD", 4, 5, "DMFB"},      {"CUMIPMT", 6, 7, "RNAnnT"},    {"CUMPRINC", 6, 7, "RNAnnT"},
    {"DB", 5, 6, "AALnN"},          {"DDB", 5, 6, "AALnf"},         {"DISC", 5, 6, "DMPPB"},
    {"DOLLARDE", 3, 3, "Pn"},       {"DOLLARFR", 3, 3, "Pn"},       {"DURATION", 6, 7, "DMRYFB"},
    {"EFFECT", 3, 3, "RN"},         {"FV", 4, 6, "RNAAT"},          {"FVSCHEDULE", 2, 0, "AR*"},
    {"INTRATE", 5, 6, "DMAAB"},     {"IPMT", 5, 7, "RnNAAT"},       {"IRR", 2, 0, "V*"},
    {"ISPMT", 5, 5, "RnNA"},        {"MDURATION", 6, 7, "DMRYFB"},  {"MIRR", 2, 0, "V*"},
    {"NOMINAL", 3, 3, "RN"},        {"NPER", 4, 6, "RAAAT"},        {"NPV", 2, 0, "RV*"},
    {"ODDFPRICE", 9, 10, "DMIMRYPFB"}, {"ODDFYIELD", 9, 10, "DMIMRPPFB"}, {"ODDLPRICE", 8, 9, "DMIRYPFB"},
    {"ODDLYIELD", 8, 9, "DMIRPPFB"}, {"PMT", 4, 6, "RNAAT"},        {"PPMT", 5, 7, "RnNAAT"},
    {"PRICE", 7, 8, "DMRYPFB"},     {"PRICEDISC", 5, 6, "DMRPB"},   {"PRICEMAT", 6, 7, "DMIRYB"},
    {"PV", 4, 6, "RNAAT"},          {"RATE", 4, 6, "NAAATG"},       {"RECEIVED", 5, 6, "DMARB"},
    {"SLN", 4, 4, "AAL"},           {"SYD", 5, 5, "AALn"},          {"TBILLEQ", 4, 4, "DMR"},
    {"TBILLPRICE", 4, 4, "DMR"},    {"TBILLYIELD", 4, 4, "DMP"},    {"VDB", 6, 8, "AALnnfT"},
    {"XIRR", 2, 0, "W*"},           {"XNPV", 2, 0, "RW*"},          {"YEARFRAC", 3, 4, "DMB"},
    {"YIELD", 7, 8, "DMRPPFB"},     {"YIELDDISC", 5, 6, "DMPPB"},   {"YIELDMAT", 6, 7, "DMIRPB"},
};

namespace {

using xmdhost::Arg;

// Folds only ASCII a to z; bytes above 127 pass through unchanged.
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Compares the first n bytes of the blank-padded 16-byte buffer with a name (shorter names
// compare as if padded with blanks).
int compare_prefix(const uint8_t* buffer, const char* name, int n) {
    // Only the first n bytes take part. For example, buffer "NORMALMIX       " against "NORMAL"
    // with n 4 compares "NORM" and returns 0.
    const int len = static_cast<int>(std::strlen(name));
    for (int i = 0; i < n; ++i) {
        const uint8_t b = i < len ? static_cast<uint8_t>(name[i]) : ' ';
        if (buffer[i] != b) return buffer[i] < b ? -1 : 1;
    }
    return 0;
}

// Hard values: the edges of the double format, the missing value, the edges of the integer
// conversions, probabilities at and next to 0 and 1, day numbers far outside the calendar.
const double HARD[] = {
    0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308, DBL_MAX, -DBL_MAX,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    2147483647.0, 2147483648.0, 2147483646.0, -2147483648.0, -2147483649.0, 4294967296.0,
    9007199254740992.0, 9007199254740994.0, 1e-300, 1.0 - 1e-16, 1.0 - 0x1p-53, 1.0, 0.5,
    0.999999999999, 0.99999999999899991, 1e-12, 1e-11, 1.0000000000000002e-11, 1e11, 1e-10,
    -1.0, 1.0, 2.0, 3.0, 0.25, 1.5, 709.78271289339, 709.79, -745.2, 1e308, 1e-308, 1e15, -1e15,
    -1e7, 1e7, -137775.0, 2936550.0, 6588975.0, 2147483647.5, 0.1, 100.0, 1e6, -2.0, 12.0, 365.0,
};
constexpr int HARD_COUNT = sizeof HARD / sizeof HARD[0];
// hard_value draws from HARD_COUNT + 1 slots, so each hard value and the missing value are equally
// likely.
constexpr int MISSING_SLOT = HARD_COUNT;  // one more draw: the host's missing value

Arg hard_value(Rng& r) {
    const uint64_t i = r.below(HARD_COUNT + 1);
    if (i == MISSING_SLOT) return Arg::missing();
    return Arg(HARD[i]);
}

// The exponent is uniform, so each decade is equally likely. For example, (-3, 6) spreads values
// evenly over the nine decades from 0.001 to 1e6.
double log_uniform(Rng& r, double lo_exp, double hi_exp) {
    return std::pow(10.0, lo_exp + (hi_exp - lo_exp) * r.uniform());
}

// Covers magnitudes from subnormal to near DBL_MAX, negated 15% of the time.
double any_magnitude(Rng& r) {
    double x = log_uniform(r, -323.0, 308.2);
    if (!std::isfinite(x)) x = DBL_MAX;
    return r.chance(0.15) ? -x : x;
}

// A probability: ordinary, deep in the tail, close to 1, or a round value.
double probability(Rng& r) {
    // Two chances in five for an ordinary uniform value, and one each for a tail value down to
    // 1e-300, a value from 0.9 up to just under 1, and a round value.
    switch (r.below(5)) {
        case 0: case 1: return r.uniform();
        case 2: return log_uniform(r, -300.0, 0.0);
        case 3: return 1.0 - log_uniform(r, -16.0, -1.0);
        default: {
            static const double round[] = {0.5, 0.05, 0.01, 0.1, 0.9, 0.95, 0.99, 0.001, 1e-6, 0.25, 0.75};
            return round[r.below(sizeof round / sizeof round[0])];
        }
    }
}

// A distribution parameter or point of an ordinary size.
double plausible(Rng& r) {
    // Seven equally likely forms. For example, case 4 spans [-10, 50) and the default gives the
    // halves 0, 0.5, ..., 4.5.
    switch (r.below(7)) {
        case 0: return 10.0 * r.uniform();
        case 1: return static_cast<double>(r.below(101));
        case 2: return log_uniform(r, -3.0, 4.0);
        case 3: return r.uniform();
        case 4: return -10.0 + 60.0 * r.uniform();
        case 5: return log_uniform(r, 4.0, 12.0);
        default: return static_cast<double>(r.below(10)) * 0.5;
    }
}

// Split by u: 2% null, 15% hard value, 13% any magnitude, 70% from the caller's ordinary
// generator.
Arg number(Rng& r, double (*ordinary)(Rng&)) {
    const double u = r.uniform();
    if (u < 0.02) return Arg::null_value();
    if (u < 0.17) return hard_value(r);
    if (u < 0.30) return Arg(any_magnitude(r));
    return Arg(ordinary(r));
}

std::string random_case(Rng& r, std::string s) {
    // Modes 0 and 3 keep the text as given, mode 1 lowers every capital, and mode 2 lowers each
    // capital with even odds. Only ASCII capitals change.
    const uint64_t mode = r.below(4);
    for (char& c : s) {
        const bool lower = mode == 1 || (mode == 2 && r.chance(0.5));
        if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

std::string garbage_text(Rng& r, size_t length) {
    std::string s(length, ' ');
    for (char& c : s) {
        const uint64_t k = r.below(10);
        // Per byte: 60% a capital, 20% any printable ASCII, 10% a blank, 10% a byte from 0xA0 to
        // 0xFF.
        if (k < 6) c = static_cast<char>('A' + r.below(26));
        else if (k < 8) c = static_cast<char>(0x20 + r.below(95));
        else if (k < 9) c = ' ';
        else c = static_cast<char>(0xA0 + r.below(96));  // bytes above 127
    }
    return s;
}

size_t text_length(Rng& r) {
    // A quarter of lengths are 0 to 2, a quarter 0 to 19, and half 0 to 300.
    const uint64_t k = r.below(4);
    if (k == 0) return r.below(3);
    if (k == 1) return r.below(20);
    return r.below(301);
}

// The name or keyword argument: the full name in mixed case, an abbreviation, blanks or
// text behind it, or garbage of length 0 to 300.
std::string render_name(Rng& r, const char* name, int min_abbrev) {
    // Split: 62% full name, 15% a prefix of min_abbrev to full length, 6% blank padding, 5% a text
    // tail, 2% a leading blank, 10% pure garbage. The extra letter or dropped letter can take a
    // prefix off the table's name or below min_abbrev.
    const std::string full = name;
    const double u = r.uniform();
    if (u < 0.62) return random_case(r, full);
    if (u < 0.77) {
        const int len = static_cast<int>(full.size());
        const int n = min_abbrev + static_cast<int>(r.below(static_cast<uint64_t>(len - min_abbrev + 1)));
        std::string s = random_case(r, full.substr(0, static_cast<size_t>(n)));
        if (r.chance(0.3)) s += static_cast<char>('A' + r.below(26));
        if (r.chance(0.1) && n > 1) s.pop_back();
        return s;
    }
    // The blank count is 1 + below(300 - size), so name and blanks total at most 300 characters.
    // For example, "BETA" gets 1 to 296 blanks.
    if (u < 0.83) return random_case(r, full) + std::string(1 + r.below(300 - full.size()), ' ');
    if (u < 0.88) return random_case(r, full) + garbage_text(r, text_length(r));
    if (u < 0.90) return " " + full;
    return garbage_text(r, text_length(r));
}

int argument_count(Rng& r, int low, int high) {
    const double u = r.uniform();
    // 78% of counts fall in [low, high], with the name counted. 12% sit one outside, floored at 2
    // and capped at 66. 10% are any count from 2 to 66.
    if (u < 0.78) return low + static_cast<int>(r.below(static_cast<uint64_t>(high - low + 1)));
    if (u < 0.90) return r.chance(0.5) ? (low > 2 ? low - 1 : 2) : (high < 66 ? high + 1 : 66);
    return 2 + static_cast<int>(r.below(65));
}

void distribution_call(Rng& r, GeneratedCall* call) {
    const int row = static_cast<int>(r.below(27));
    const DistributionRow& d = DISTRIBUTIONS[row];
    // intended holds the row's name even when render_name returns garbage in place of it.
    call->intended = d.name;
    call->args.emplace_back(render_name(r, d.name, d.min_abbrev));
    int argc;
    const bool mixture = d.max_args == 0;
    int k = 0;
    if (mixture) {
        // k of 1 to 21 components. In 85% of calls the count is 3k + 3. For example, k 2 gives 9
        // arguments: name, point, the count 2, weight slots 4 and 5, then 6 to 9 as plausible
        // numbers.
        k = 1 + static_cast<int>(r.below(21));
        argc = r.chance(0.85) ? 3 * k + 3 : 2 + static_cast<int>(r.below(65));
    } else {
        argc = argument_count(r, d.min_args, d.max_args);
    }
    // SQUANTILE takes a probability as argument 2; every density entry takes a point there
    // instead.
    const bool density = call->entry != SQUANTILE;
    for (int j = 2; j <= argc; ++j) {
        if (j == 2) {
            call->args.push_back(number(r, density ? plausible : probability));
        } else if (mixture && j == 3) {
            call->args.push_back(r.chance(0.9) ? Arg(static_cast<double>(k)) : number(r, plausible));
        } else if (mixture && j >= 4 && j < 4 + k && r.chance(0.8)) {
            call->args.push_back(Arg(r.uniform()));  // weights
        } else {
            call->args.push_back(number(r, plausible));
        }
    }
}

// Day numbers (days from 1 January 1960) for one call: a base date and dates around it.
struct Dates {
    double base;
    // 'M' lands 1 to 14600 days after base and 'I' lands 1 to 1825 days before it; every other
    // letter gets base itself.
    double pick(Rng& r, char letter) const {
        switch (letter) {
            case 'M': return base + 1 + static_cast<double>(r.below(365 * 40));
            case 'I': return base - 1 - static_cast<double>(r.below(365 * 5));
            default: return base;
        }
    }
};

double finance_value(Rng& r, char letter, const Dates& dates) {
    switch (letter) {
        case 'D': case 'M': case 'I': return dates.pick(r, letter);
        // Rates, yields and guesses: 80% in [0, 0.2), otherwise in [-1, 2). The letters below keep
        // mostly valid codes with a minority outside, such as basis 5 to 7 or type 2 to 3.
        case 'R': case 'Y': case 'G': return r.chance(0.8) ? 0.2 * r.uniform() : -1.0 + 3.0 * r.uniform();
        case 'P': return r.chance(0.8) ? 50.0 + 100.0 * r.uniform() : log_uniform(r, -3.0, 6.0);
        case 'A': case 'V': return (r.chance(0.7) ? 1.0 : -1.0) * log_uniform(r, 0.0, 6.0);
        case 'N': return static_cast<double>(1 + r.below(r.chance(0.5) ? 40 : 400));
        case 'n': return static_cast<double>(r.below(40));
        case 'F': { static const double f[] = {1, 2, 4, 3, 12, 0}; return f[r.below(r.chance(0.9) ? 3 : 6)]; }
        case 'B': return static_cast<double>(r.below(r.chance(0.9) ? 5 : 8));
        case 'T': return static_cast<double>(r.below(r.chance(0.9) ? 2 : 4));
        case 'f': return 1.0 + 2.0 * r.uniform();
        case 'L': return static_cast<double>(1 + r.below(40));
        default: return plausible(r);
    }
}

Arg finance_text(Rng& r, char letter) {
    static const char* const words[] = {"ACT/ACT", "30/360", "ACT/360", "ACT/365", "30E/360", "EUR",
                                        "0", "1", "2", "3", "4", " 1 ", "act / act", "NASD", ""};
    // For a basis argument, 70% of texts come from the word list, which includes an empty string
    // and spaced or lowercase forms. Everything else gets garbage text.
    if (letter == 'B' && r.chance(0.7)) return Arg(std::string(words[r.below(sizeof words / sizeof words[0])]));
    return Arg(garbage_text(r, text_length(r)));
}

void finance_call(Rng& r, GeneratedCall* call) {
    const int row = static_cast<int>(r.below(54));
    const FinanceRow& f = FINANCE_ROWS[row];
    call->intended = f.name;
    const int name_len = static_cast<int>(std::strlen(f.name));
    // Passing the full length as min_abbrev makes the abbreviation branch keep the whole name,
    // apart from its one-letter tail changes.
    call->args.emplace_back(render_name(r, f.name, name_len));
    const std::string shape = f.shape;
    const bool repeats = !shape.empty() && shape.back() == '*';
    int argc;
    if (f.max_args == 0) {
        // Flow lists: short, long, and as long as the descriptor allows.
        const double u = r.uniform();
        // Split: 40% short lists (2 to 11), 40% any length 2 to 66, 20% exactly 66.
        argc = u < 0.4 ? 2 + static_cast<int>(r.below(10)) : u < 0.8 ? 2 + static_cast<int>(r.below(65)) : 66;
    } else {
        argc = argument_count(r, f.min_args, f.max_args);
    }
    // The base day lies in [-18250, 32850) and is floored to a whole day, so dates derived from it
    // are whole too.
    Dates dates{365.0 * (-50.0 + 140.0 * r.uniform())};
    dates.base = std::floor(dates.base);
    double flow_day = dates.base;
    for (int j = 2; j <= argc; ++j) {
        const size_t pos = static_cast<size_t>(j - 2);
        char letter;
        // The letter before '*' repeats from its own position on. For XNPV, "RW*" gives R, then V,
        // w, V, w, ... at positions 1, 2, 3, 4, because 'W' alternates a value and a date.
        if (repeats && pos >= shape.size() - 2) {
            letter = shape[shape.size() - 2];
            if (letter == 'W') letter = (pos - (shape.size() - 2)) % 2 == 0 ? 'V' : 'w';
        } else {
            // Arguments beyond the shape, drawn when the count overshoots, default to an amount.
            letter = pos < shape.size() ? shape[pos] : 'A';
        }
        // Argument 2 is never text here. From argument 3 on, a basis becomes text 25% of the time
        // and any other letter 2% of the time.
        if (j >= 3 && r.chance(letter == 'B' ? 0.25 : 0.02)) {
            call->args.push_back(finance_text(r, letter));
            continue;
        }
        if (letter == 'w') {  // the dates of dated flows: mostly in order, some before the first
            // Each date steps 0 to 799 days on from the previous one. 10% of the time it steps
            // back 400, so a date can precede the first. The running day ignores replaced values.
            flow_day += static_cast<double>(r.below(800)) - (r.chance(0.1) ? 400.0 : 0.0);
            call->args.push_back(r.chance(0.9) ? Arg(flow_day) : number(r, plausible));
            continue;
        }
        const double u = r.uniform();
        // Split: 2% null, 10% hard value, 5% any magnitude, 83% a value typed by the shape letter.
        if (u < 0.02) call->args.push_back(Arg::null_value());
        else if (u < 0.12) call->args.push_back(hard_value(r));
        else if (u < 0.17) call->args.push_back(Arg(any_magnitude(r)));
        else call->args.push_back(Arg(finance_value(r, letter, dates)));
    }
}

std::string format_number(double x) {
    if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buffer[40];
    // Seventeen significant digits let the printed decimal read back as the same double.
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

}  // namespace

GeneratedCall generate_call(uint64_t seed, uint64_t index) {
    // The Rng holds nothing but this state, so the same (seed, index) yields the same call.
    // Changing the mixing, the discarded first output or the order of draws changes every
    // reproduced call.
    Rng r{seed * 0xD1B54A32D192ED03ull ^ (index + 0x632BE59BD9B4E019ull)};
    r.next();
    GeneratedCall call;
    call.seed = seed;
    call.index = index;
    const double u = r.uniform();
    // Weights: SQUANTILE 34%, LOGPDF 10%, LOGPMF 8%, PDF 7%, PMF 6%, FINANCE 35%.
    call.entry = u < 0.34 ? SQUANTILE : u < 0.44 ? LOGPDF : u < 0.52 ? LOGPMF : u < 0.59 ? PDF : u < 0.65 ? PMF : FINANCE;
    if (call.entry == FINANCE) finance_call(r, &call);
    else distribution_call(r, &call);
    return call;
}

std::string replay_line(const GeneratedCall& call) {
    std::string s = "xmdcall -v '";
    std::string text = entry_name(call.entry);
    text += "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        if (i > 0) text += ", ";
        const Arg& a = call.args[i];
        switch (a.kind) {
            case Arg::NUMBER: text += format_number(a.number); break;
            case Arg::MISSING: text += "."; break;
            // A null argument writes nothing, leaving an empty slot such as "f(1, , 2)".
            case Arg::NULL_VALUE: break;
            case Arg::TEXT:
                text += '"';
                for (char c : a.text) {
                    // Double quotes inside text are doubled, so a"b is written as "a""b".
                    if (c == '"') text += '"';
                    text += c;
                }
                text += '"';
                break;
        }
    }
    text += ")";
    // The shell line: single quotes closed and reopened around each single quote of the text.
    for (char c : text) {
        // For example, text a'b becomes 'a'\''b' on the shell line.
        if (c == '\'') s += "'\\''";
        else s += c;
    }
    return s + "'";
}

int distribution_row(const std::string& name) {
    if (name.empty() || name[0] == ' ') return -1;
    if (name.size() == 1) {
        // Masking with 0xDF folds a lowercase letter to uppercase. Only F and T select a row as a
        // single letter, and any other single letter gives -1.
        const uint8_t c = static_cast<uint8_t>(name[0]) & 0xDF;
        return c == 'F' ? 7 : c == 'T' ? 22 : -1;
    }
    uint8_t buffer[16];
    std::memset(buffer, ' ', sizeof buffer);
    // Only the first 16 bytes are uppercased and compared; shorter names are blank-padded to 16.
    std::memcpy(buffer, name.data(), name.size() < 16 ? name.size() : 16);
    for (size_t i = 0; i < 16 && i < name.size(); ++i) buffer[i] = upper(buffer[i]);
    int lo = 1, hi = 27;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const DistributionRow& row = DISTRIBUTIONS[mid - 1];
        const int c = compare_prefix(buffer, row.name, row.min_abbrev);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            // When the abbreviation matches, the row is chosen if the name is no longer than the
            // row's name, or if this is the last row, or if the next row's abbreviation does not
            // match. Otherwise the search moves up. For example, "TWEEDIE" matches T's one-letter
            // prefix but is longer, and the next row's "TWEE" matches, so TWEEDIE is chosen.
            // "BETAXYZ" stays on BETA because BINOMIAL's prefix differs.
            const bool fits = name.size() <= std::strlen(row.name);
            if (fits || mid == 27 ||
                compare_prefix(buffer, DISTRIBUTIONS[mid].name, DISTRIBUTIONS[mid].min_abbrev) != 0)
                return mid - 1;
            lo = mid + 1;
        }
    }
    return -1;
}

int finance_row(const std::string& keyword) {
    size_t n = keyword.size();
    while (n > 0 && keyword[n - 1] == ' ') --n;
    // Trailing blanks are dropped but a leading blank rejects the keyword. Matching is
    // case-insensitive and over the full length only, so "pv  " finds PV and "P" finds nothing.
    if (n == 0 || keyword[0] == ' ') return -1;
    for (int row = 0; row < 54; ++row) {
        const char* name = FINANCE_ROWS[row].name;
        if (std::strlen(name) != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = upper(static_cast<uint8_t>(keyword[i])) == static_cast<uint8_t>(name[i]);
        if (same) return row;
    }
    return -1;
}

}  // namespace xmdfuzz

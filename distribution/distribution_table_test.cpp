#include "distribution/distribution_table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/module_state.hpp"
#include "host/host.hpp"

namespace {

int no_handler(int32_t, CallRecord*, double*) { return 0; }

// The 27 rows of the distribution table (names, abbreviations and lengths; the counts and
// handlers play no part in the search).
constexpr DistributionEntry ROWS[DISTRIBUTION_COUNT] = {
    {4, 9, "BERNOULLI", no_handler, 3, 3},      {4, 4, "BETA", no_handler, 4, 6},
    {4, 8, "BINOMIAL", no_handler, 4, 4},       {4, 6, "CAUCHY", no_handler, 2, 4},
    {4, 9, "CHISQUARE", no_handler, 3, 4},      {4, 9, "CONMAXPOI", no_handler, 4, 4},
    {4, 11, "EXPONENTIAL", no_handler, 2, 3},   {1, 1, "F", no_handler, 4, 5},
    {4, 5, "GAMMA", no_handler, 3, 4},          {4, 8, "GAUSSIAN", no_handler, 2, 4},
    {6, 10, "GENPOISSON", no_handler, 4, 4},    {4, 9, "GEOMETRIC", no_handler, 3, 3},
    {4, 14, "HYPERGEOMETRIC", no_handler, 5, 6}, {4, 9, "IGAUSSIAN", no_handler, 3, 4},
    {4, 7, "LAPLACE", no_handler, 2, 4},        {4, 8, "LOGISTIC", no_handler, 2, 4},
    {4, 9, "LOGNORMAL", no_handler, 2, 4},      {4, 11, "NEGBINOMIAL", no_handler, 4, 4},
    {4, 6, "NORMAL", no_handler, 2, 4},         {9, 9, "NORMALMIX", no_handler, 2, NORMALMIX_RULE},
    {4, 6, "PARETO", no_handler, 3, 4},         {4, 7, "POISSON", no_handler, 3, 3},
    {1, 1, "T", no_handler, 3, 4},              {4, 7, "TWEEDIE", no_handler, 3, 5},
    {4, 7, "UNIFORM", no_handler, 2, 4},        {4, 4, "WALD", no_handler, 3, 4},
    {4, 7, "WEIBULL", no_handler, 3, 4},
};
constexpr DistributionSearchStarts STARTS = distribution_search_starts(ROWS);

// The search step by step as stated: the single letters F and T; otherwise the text copied
// into a 16-byte blank-padded buffer, its first min(length, 16) bytes upper-cased through the
// table, and a binary search comparing bytes (memcmp) over each row's abbreviation.
const DistributionEntry* reference_find(const uint8_t* upcase, const std::string& text) {
    if (text.empty() || text[0] == ' ') return nullptr;
    if (text.size() == 1) {
        const char letter = static_cast<char>(text[0] & ~0x20);
        if (letter == 'F') return &ROWS[7];
        if (letter == 'T') return &ROWS[22];
        return nullptr;
    }
    char buffer[16];
    std::memset(buffer, ' ', sizeof buffer);
    const size_t n = text.size() < 16 ? text.size() : 16;
    std::memcpy(buffer, text.data(), n);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(upcase[static_cast<uint8_t>(buffer[i])]);
    int32_t lo = 1, hi = DISTRIBUTION_COUNT;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const DistributionEntry& row = ROWS[mid - 1];
        const int c = std::memcmp(buffer, row.name, static_cast<size_t>(row.min_abbrev));
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            if (static_cast<int32_t>(text.size()) <= row.name_len || mid == DISTRIBUTION_COUNT) return &row;
            const DistributionEntry& next = ROWS[mid];
            if (std::memcmp(buffer, next.name, static_cast<size_t>(next.min_abbrev)) != 0) return &row;
            lo = mid + 1;
        }
    }
    return nullptr;
}

const DistributionEntry* find(const std::string& text) {
    struct {
        CallRecord record;
        ArgSlot slot;
    } call{};
    static_assert(sizeof(CallRecord) % alignof(ArgSlot) == 0);
    StringArg arg{};
    arg.length = static_cast<int32_t>(text.size());
    arg.chars = text.data();
    call.record.argc = 2;
    call.slot.kind = ARG_KIND_CHARACTER;
    call.slot.value = &arg;
    return distribution_find(ROWS, STARTS, &call.record);
}

const char* row_name(const DistributionEntry* row) { return row == nullptr ? "(none)" : row->name; }

// Names near every row's: each prefix of each name, followed by every byte, then a short tail;
// all texts of up to three characters over letters of either case and a few other bytes; and
// random texts of up to 20 bytes.
std::vector<std::string> names_near_the_table() {
    std::vector<std::string> texts;
    std::mt19937_64 rng(20261216);
    for (const DistributionEntry& row : ROWS) {
        const std::string name = row.name;
        for (size_t k = 0; k <= name.size(); ++k) {
            for (int b = 0; b < 256; ++b) {
                std::string t = name.substr(0, k) + static_cast<char>(b);
                const int tail = static_cast<int>(rng() % 14);
                for (int i = 0; i < tail; ++i) t += static_cast<char>("ALMXZ alx\x80"[rng() % 10]);
                texts.push_back(t);
            }
        }
    }
    const std::string alphabet = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcnotwz _0@[`{\x7f\xff", 44);
    for (char a : alphabet) {
        texts.push_back(std::string(1, a));
        for (char b : alphabet) {
            texts.push_back(std::string{a, b});
            for (char c : alphabet) texts.push_back(std::string{a, b, c});
        }
    }
    for (int i = 0; i < 50000; ++i) {
        std::string t(1 + rng() % 20, ' ');
        for (char& c : t) c = static_cast<char>(rng() % 3 ? 'A' + rng() % 26 : rng() % 256);
        texts.push_back(t);
    }
    return texts;
}

// The search through the compiled keys and the first-byte starts finds the row the stated
// search finds, for every text, through the host's table, through a table of its own (one
// that maps other bytes onto letters) and through the host's upper-casing service.
TEST(DistributionFind, AgreesWithTheByteWiseSearch) {
    static xmdhost::Host host;
    HostServiceRecord* saved = host_services;
    HostServiceRecord record = *host.record();
    host_services = &record;
    const std::vector<std::string> texts = names_near_the_table();

    uint8_t odd_table[256];
    for (int b = 0; b < 256; ++b) odd_table[b] = static_cast<uint8_t>(b);
    for (int b = 'a'; b <= 'z'; ++b) odd_table[b] = static_cast<uint8_t>(b - 32);
    odd_table[static_cast<uint8_t>('1')] = 'N';
    odd_table[0x80] = 'T';
    odd_table['W'] = 'w';  // an upper-case letter made lower: WALD, WEIBULL no longer match

    for (const uint8_t* table : {host.record()->upcase_table, static_cast<const uint8_t*>(odd_table)}) {
        record.upcase_table = table;
        for (const std::string& t : texts)
            ASSERT_STREQ(row_name(find(t)), row_name(reference_find(table, t))) << "text '" << t << "'";
    }

    host.set_locale(true, true);  // upper-casing through the host's service
    record = *host.record();
    uint8_t toupper_table[256];
    for (int b = 0; b < 256; ++b) toupper_table[b] = static_cast<uint8_t>(std::toupper(b));
    for (const std::string& t : texts)
        ASSERT_STREQ(row_name(find(t)), row_name(reference_find(toupper_table, t))) << "text '" << t << "'";
    host.set_locale(false, false);
    host_services = saved;
}

}  // namespace

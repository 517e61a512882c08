/*
 * finance_dispatch trims the keyword text and binary-searches finance_keywords with
 * keyword_compare. It then checks the call's argument count against the matching row and runs that
 * row's handler. A null, blank or unknown keyword lists every name in the log instead. Table rows
 * are built by row(), which measures each name with the constexpr name_length, so each row's
 * length always agrees with its name.
 */
#include "finance/dispatch.hpp"

#include <cstring>

#include "finance/accrual_keywords.hpp"
#include "finance/amortization.hpp"
#include "finance/annuity.hpp"
#include "finance/cashflow_keywords.hpp"
#include "finance/coupon_keywords.hpp"
#include "finance/dated_cashflow.hpp"
#include "finance/depreciation.hpp"
#include "finance/discount_keywords.hpp"
#include "finance/irr.hpp"
#include "finance/odd_period.hpp"
#include "finance/price_keywords.hpp"
#include "frame/call_support.hpp"
#include "frame/host_services.hpp"

namespace {
constexpr int32_t name_length(const char* s) {
    int32_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
constexpr FinanceKeyword row(const char* name, FinanceHandler handler, int32_t least,
                             int32_t greatest) {
    return FinanceKeyword{name, name_length(name), handler, least, greatest};
}
}  // namespace

// Rows must stay in ascending order under keyword_compare, for example DB, DDB, DISC. A name sorts
// before any longer name it begins, as ACCRINT before ACCRINTM. Counts include the keyword, so
// SLN's 4 is the keyword plus cost, salvage and life; a greatest count of 0 lets the list keywords
// such as IRR take any number of arguments.
const FinanceKeyword finance_keywords[FINANCE_KEYWORD_COUNT] = {
    row("ACCRINT", finance_accrint, 7, 8),
    row("ACCRINTM", finance_accrintm, 5, 6),
    row("AMORDEGRC", finance_amordegrc, 7, 8),
    row("AMORLINC", finance_amorlinc, 7, 8),
    row("COUPDAYBS", finance_coupdaybs, 4, 5),
    row("COUPDAYS", finance_coupdays, 4, 5),
    row("COUPDAYSNC", finance_coupdaysnc, 4, 5),
    row("COUPNCD", finance_coupncd, 4, 5),
    row("COUPNUM", finance_coupnum, 4, 5),
    row("COUPPCD", finance_couppcd, 4, 5),
    row("CUMIPMT", finance_cumipmt, 6, 7),
    row("CUMPRINC", finance_cumprinc, 6, 7),
    row("DB", finance_db, 5, 6),
    row("DDB", finance_ddb, 5, 6),
    row("DISC", finance_disc, 5, 6),
    row("DOLLARDE", finance_dollarde, 3, 3),
    row("DOLLARFR", finance_dollarfr, 3, 3),
    row("DURATION", finance_duration, 6, 7),
    row("EFFECT", finance_effect, 3, 3),
    row("FV", finance_fv, 4, 6),
    row("FVSCHEDULE", finance_fvschedule, 2, 0),
    row("INTRATE", finance_intrate, 5, 6),
    row("IPMT", finance_ipmt, 5, 7),
    row("IRR", finance_irr, 2, 0),
    row("ISPMT", finance_ispmt, 5, 5),
    row("MDURATION", finance_mduration, 6, 7),
    row("MIRR", finance_mirr, 2, 0),
    row("NOMINAL", finance_nominal, 3, 3),
    row("NPER", finance_nper, 4, 6),
    row("NPV", finance_npv, 2, 0),
    row("ODDFPRICE", finance_oddfprice, 9, 10),
    row("ODDFYIELD", finance_oddfyield, 9, 10),
    row("ODDLPRICE", finance_oddlprice, 8, 9),
    row("ODDLYIELD", finance_oddlyield, 8, 9),
    row("PMT", finance_pmt, 4, 6),
    row("PPMT", finance_ppmt, 5, 7),
    row("PRICE", finance_price, 7, 8),
    row("PRICEDISC", finance_pricedisc, 5, 6),
    row("PRICEMAT", finance_pricemat, 6, 7),
    row("PV", finance_pv, 4, 6),
    row("RATE", finance_rate, 4, 6),
    row("RECEIVED", finance_received, 5, 6),
    row("SLN", finance_sln, 4, 4),
    row("SYD", finance_syd, 5, 5),
    row("TBILLEQ", finance_tbilleq, 4, 4),
    row("TBILLPRICE", finance_tbillprice, 4, 4),
    row("TBILLYIELD", finance_tbillyield, 4, 4),
    row("VDB", finance_vdb, 6, 8),
    row("XIRR", finance_xirr, 2, 0),
    row("XNPV", finance_xnpv, 2, 0),
    row("YEARFRAC", finance_yearfrac, 3, 4),
    row("YIELD", finance_yield, 7, 8),
    row("YIELDDISC", finance_yielddisc, 5, 6),
    row("YIELDMAT", finance_yieldmat, 6, 7),
};


// Only blanks are trimmed; other whitespace stays part of the text.
int64_t trimmed_length(const char* text, int64_t n) {
    if (text == nullptr || n <= 0) return 0;
    while (n > 0 && text[n - 1] == ' ') --n;
    return n;
}

int keyword_compare(const char* a, int32_t na, const char* b, int32_t nb, int64_t options) {
    const HostLocale* locale = host_services->locale;
    if (locale != nullptr && locale->text_rules != nullptr && locale->text_rules->host_collation > 0)
        return host_compare_text(a, na, b, nb, options);

    // Both texts go through the upper-case table, so "pv" matches the upper-case name "PV".
    const uint8_t* upcase = host_services->upcase_table;
    auto at = [upcase](const char* s, int32_t i) {
        return upcase[static_cast<uint8_t>(s[i])];
    };
    int32_t common = na < nb ? na : nb;
    for (int32_t i = 0; i < common; ++i) {
        uint8_t ca = at(a, i), cb = at(b, i);
        // DB against DDB differs at the second character, B before D, so the result is -2.
        if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
    }
    // The shorter text counts as padded with blanks.
    for (int32_t i = common; i < na; ++i) {
        uint8_t c = at(a, i);
        // ACCRINTM against ACCRINT reaches its eighth character M, which is above a blank, so the
        // result is +8.
        if (c != ' ') return c < ' ' ? -(i + 1) : i + 1;
    }
    for (int32_t i = common; i < nb; ++i) {
        uint8_t c = at(b, i);
        // Mirrored: a character of b above a blank means a sorts first.
        if (c != ' ') return c > ' ' ? -(i + 1) : i + 1;
    }
    return 0;
}

int32_t remove_chars(char* text, int32_t n, const char* set, int32_t nset) {
    bool terminated = n < 0;
    if (terminated) n = static_cast<int32_t>(std::strlen(text));
    if (nset < 0) nset = set != nullptr ? static_cast<int32_t>(std::strlen(set)) : 0;
    if (n == 0) return 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        char c = text[i];
        // A character is kept unless the first nset bytes of set contain it.
        if (nset > 0 && std::memchr(set, c, nset) != nullptr) continue;
        text[kept++] = c;
    }
    if (terminated) {
        text[kept] = '\0';
    } else {
        // The blank fill keeps a fixed-length field at its full length n.
        for (int32_t i = kept; i < n; ++i) text[i] = ' ';
    }
    return kept;
}

namespace {
int finance_list_keywords(CallRecord* call) {
    host_note("The First argument of the %s function can be ", "Finance");
    host_note("one of the following");
    for (const FinanceKeyword& k : finance_keywords) host_note("    %s", k.name);
    host_note(" ");
    host_note(" ");
    // Argument 1 is flagged so the host can point at the keyword as the rejected argument.
    call_slot(call, 1)->flags |= ARG_FLAG_INVALID;
    return STATUS_INVALID_ARG;
}
}  // namespace

int finance_dispatch(CallRecord* call, double* result) {
    // The registration declares argument 1 a character argument: read it as one.
    const StringArg* keyword = call_string(call, 1);
    if (keyword == nullptr || keyword->chars == nullptr) return finance_list_keywords(call);
    const char* chars = keyword->chars;
    int32_t n = static_cast<int32_t>(trimmed_length(chars, keyword->length));
    // A leading blank is refused even when the rest of the text names a keyword.
    if (n == 0 || chars[0] == ' ') return finance_list_keywords(call);

    // The bounds are 1-based and mid - 1 indexes the table; with 54 rows the first probe is row
    // 27, MIRR.
    int lo = 1, hi = FINANCE_KEYWORD_COUNT;
    const FinanceKeyword* found = nullptr;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const FinanceKeyword& candidate = finance_keywords[mid - 1];
        int c = keyword_compare(chars, n, candidate.name, candidate.name_len, 0);
        if (c == 0) {
            found = &candidate;
            break;
        }
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    if (found == nullptr) return finance_list_keywords(call);

    int32_t argc = call->argc;
    if (argc < found->min_args) {
        host_note("Not enough arguments for %s ", found->name);
        return STATUS_INVALID_ARG;
    }
    // A max_args of 0 skips this test.
    if (found->max_args != 0 && argc > found->max_args) {
        host_note("Too many arguments for %s ", found->name);
        return STATUS_INVALID_ARG;
    }
    int status = found->handler(call, result, argc);
    // A handler's own nonzero status is collapsed to STATUS_INVALID_ARG for the host.
    return status == 0 ? 0 : STATUS_INVALID_ARG;
}

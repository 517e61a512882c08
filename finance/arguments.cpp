/*
 * Implements the FINANCE argument readers. Each reader checks one argument slot of the call record
 * and either stores its value or rejects that argument through reject_argument_with, returning the
 * status for the handler to pass on. number() is the base check for text, null and missing values,
 * and whole() builds on it; optional_exact() underlies timing() and timing_unbounded(). The basis
 * reader takes a number by truncation, or a text by matching the name table once blanks are
 * removed and the text is upcased.
 */
#include "finance/arguments.hpp"

#include <cmath>
#include <cstring>

#include "finance/dispatch.hpp"
#include "frame/call_support.hpp"
#include "frame/host_services.hpp"
#include "platform/truncate.hpp"

const DayCountBasisName day_count_basis_names[6] = {
    {BASIS_30_360, "30/360"},  {BASIS_ACTUAL, "ACTUAL"},     {BASIS_ACT_360, "ACT/360"},
    {BASIS_ACT_365, "ACT/365"}, {BASIS_EU30_360, "EU30/360"}, {0, nullptr},
};

int finance_read_basis(int argc, CallRecord* call, int position, int* basis) {
    if (argc < position) return 0;
    const ArgSlot* slot = call_slot(call, position);
    // The ignored bit is masked off so that a flagged slot is still read by its kind.
    uint8_t kind = slot->kind & static_cast<uint8_t>(~ARG_KIND_IGNORED_BIT);
    if (kind == ARG_KIND_NUMERIC) {
        // A null value pointer counts as missing here, so it gives ACTUAL rather than a rejection.
        double x = slot->value != nullptr ? *static_cast<const double*>(slot->value) : MISSING_VALUE;
        if (is_missing(x)) {
            *basis = BASIS_ACTUAL;
            return 0;
        }
        // No whole-number test: 2.7 is basis 2, -0.3 is basis 0.
        *basis = truncate_to_i32(x);
        if (*basis > 5) return 1;
        // Only codes 0 to 4 pass, so 5 fails as well as everything above it.
        return (*basis >= BASIS_30_360 && *basis <= BASIS_EU30_360) ? 0 : 1;
    }
    if (kind != ARG_KIND_CHARACTER) return 1;
    const StringArg* text = static_cast<const StringArg*>(slot->value);
    // A length of 1 to 255 lets the copy plus its terminator fit the 256-byte buffer.
    if (text == nullptr || text->chars == nullptr || text->length < 1 || text->length >= 256) return 1;
    char buffer[256];
    std::memcpy(buffer, text->chars, text->length);
    buffer[text->length] = '\0';
    // n is the length once every blank is removed, and it is the length the names are matched
    // against.
    int32_t n = remove_chars(buffer, text->length, " ", 1);
    host_upcase(buffer, n);
    *basis = -1;
    for (const DayCountBasisName* row = day_count_basis_names; row->name != nullptr; ++row) {
        // Lengths are compared first, so a prefix such as "ACT" never matches "ACT/360".
        if (static_cast<int32_t>(std::strlen(row->name)) == n &&
            keyword_compare(buffer, n, row->name, n, 0) == 0) {
            *basis = static_cast<int>(row->code);
            break;
        }
    }
    // The basis is still -1 only when no row matched.
    return *basis == -1 ? 1 : 0;
}

bool finance_arg_is_text(CallRecord* call, int32_t j) {
    uint8_t kind = call_slot(call, j)->kind & static_cast<uint8_t>(~ARG_KIND_IGNORED_BIT);
    return kind == ARG_KIND_CHARACTER;
}

int FinanceArgs::reject(int32_t j) const {
    return reject_argument_with(call, j, result, STATUS_INVALID_ARG);
}

int FinanceArgs::number(int32_t j, double* x) const {
    // A text's record is no double: reading it would take its first bytes for a number.
    if (finance_arg_is_text(call, j)) return reject(j);
    const double* value = call_number(call, j);
    if (value == nullptr) return reject_argument_with(call, j, result, STATUS_INVALID_ARG);
    if (is_missing(*value)) return reject_argument_with(call, j, result, STATUS_MISSING_ARG);
    *x = *value;
    return 0;
}

int FinanceArgs::whole(int32_t j, int32_t minimum, int32_t* i) const {
    // Null and missing first: a NaN must never reach the truncation.
    double x = 0;
    if (int s = number(j, &x)) return s;
    // This bound is tested before truncation, so a value above the 32-bit range never reaches it.
    if (x > 2147483647.0) return reject(j);
    int32_t t = truncate_to_i32(x);  // below the 32-bit range: INT32_MIN, then fails below
    // For example, 3.0000000000001 differs from 3 by 1e-13, which is within 3e-12, so it passes.
    if (std::fabs(x - t) > 1e-12 * std::fabs(x)) return reject(j);
    if (t < minimum) return reject(j);
    *i = t;
    return 0;
}

int FinanceArgs::optional(int32_t j, double fallback, double* x) const {
    *x = fallback;
    if (!present(j)) return 0;
    if (finance_arg_is_text(call, j)) return reject(j);
    const double* value = call_number(call, j);
    // Unlike number(), a null or missing value keeps the fallback and is not rejected.
    if (value != nullptr && !is_missing(*value)) *x = *value;
    return 0;
}

int FinanceArgs::required_if_present(int32_t j, double fallback, double* x) const {
    if (!present(j)) {
        *x = fallback;
        return 0;
    }
    return number(j, x);
}

int FinanceArgs::optional_exact(int32_t j, int32_t fallback, int32_t* i) const {
    *i = fallback;
    if (!present(j)) return 0;
    if (finance_arg_is_text(call, j)) return reject(j);
    const double* value = call_number(call, j);
    // A null or missing value keeps the fallback, and NaN never reaches the exact comparison
    // below.
    if (value == nullptr || is_missing(*value)) return 0;
    int32_t t = truncate_to_i32(*value);
    // No tolerance applies: 1.0000001 truncates to 1, the two differ, and the argument is
    // rejected.
    if (static_cast<double>(t) != *value) return reject(j);
    *i = t;
    return 0;
}

int FinanceArgs::timing(int32_t j, int32_t* type) const {
    if (int s = optional_exact(j, 0, type)) return s;
    // Only values above 1 are rejected; 0 and negative integers pass and mean payment at the end.
    if (*type > 1) return reject(j);
    return 0;
}

int FinanceArgs::timing_unbounded(int32_t j, int32_t* type) const {
    return optional_exact(j, 0, type);
}

int FinanceArgs::basis(int32_t j, DayCountBasis* basis) const {
    if (finance_read_basis(argc, call, j, basis) != 0) return reject(j);
    return 0;
}

int FinanceArgs::deliver(double x) const {
    // NaN and both infinities become a failed computation, and *result is left to
    // computation_failed.
    if (!std::isfinite(x)) return computation_failed(result);
    *result = x;
    return 0;
}

int FinanceArgs::failed() const { return computation_failed(result); }

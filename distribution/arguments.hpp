#pragma once
// Argument readers shared by the SQUANTILE handlers (and the density handlers, whose rules are
// the same): each reader takes one argument or checks one value and, when the rule fails,
// rejects the argument the common way and returns the status for the handler to return as is.
//
// A handler reads as its row: checks in the row's order, one line each, then the formula.
//
//     ArgReader in{argc, call, result};
//     double p, mu, sigma;
//     if (int s = in.probability(2, &p)) return s;         // 0 < p < 0.999999999999
//     if (int s = in.optional(3, 0.0, &mu)) return s;      // default when absent
//     if (int s = in.optional(4, 1.0, &sigma)) return s;
//     if (int s = in.location(3, mu)) return s;            // |mu| <= 1e11
//     if (int s = in.scale(4, sigma)) return s;            // sigma > 1e-11
//     *result = mu - sigma * normal_quantile(p);
//     return 0;
//
// Rules carried here:
// - Rejecting argument j: MISSING_VALUE into the result when it is not null, ARG_FLAG_INVALID
//   on argument j, and the status: STATUS_MISSING_ARG for a missing value, STATUS_INVALID_ARG
//   for a null value pointer or a value outside its domain.
// - A required argument with a null value pointer is invalid; one for which is_missing holds is
//   missing. An optional argument j is present when argc >= j and its value pointer is not
//   null; otherwise the default is taken (a null pointer is not an error). A present optional
//   argument that is missing is rejected as missing.
// - No slot beyond argc is ever read or flagged: a required argument beyond argc (the count
//   check normally excludes it) fails with MISSING_VALUE and STATUS_INVALID_ARG, nothing
//   flagged, and reject(j) beyond argc flags nothing.
// - Every value that a reader hands back is finite (is_missing covers NaN and infinities), so
//   the domain checks below compare ordinary numbers.
//
// The domain checks take the value already read, so that a row can read all its arguments
// first and check their domains afterwards, in the row's order.
#include <cmath>
#include <cstdint>

#include "frame/call_support.hpp"
#include "frame/host_records.hpp"
#include "platform/truncate.hpp"

// Domains that recur among the handlers.
constexpr double PROBABILITY_UPPER_LIMIT = 0.999999999999;  // p of a continuous distribution
constexpr double SCALE_FLOOR = 1e-11;                       // a scale must exceed this
constexpr double LOCATION_LIMIT = 1e11;                     // |location| at most this
constexpr double SHAPE_FLOOR = 1e-11;                       // a shape lies strictly between
constexpr double SHAPE_CEILING = 1e11;                      //   these two
constexpr double WHOLE_NUMBER_LIMIT = 2147483647.0;         // largest integer parameter

// Integer parameters: true when x <= 2147483647.0 and |x - t| <= 1e-12·|x|, where t is x
// truncated toward zero to 32 bits (truncate_to_i32); *t is then the parameter's value (also
// written when false). Negative whole numbers pass: their domain is the caller's to check.
bool is_whole_number(double x, int32_t* t);

struct ArgReader {
    int32_t argc;
    CallRecord* call;
    double* result;

    // Argument j has a value pointer (argc >= j and the pointer is not null).
    bool present(int32_t j) const { return j <= argc && call_number(call, j) != nullptr; }

    // Rejects argument j as invalid (a value outside its domain).
    int reject(int32_t j) const { return reject_with(j, STATUS_INVALID_ARG); }

    // Rejects argument j with the given status (STATUS_MISSING_ARG or STATUS_INVALID_ARG).
    int reject_with(int32_t j, int status) const {
        if (j > argc) {
            if (result != nullptr) *result = MISSING_VALUE;
            return status;
        }
        reject_argument_with(call, j, result, status);
        return status;  // the caller's constant: lets the compiler see that a failure is non-zero
    }

    // A failed computation: MISSING_VALUE (no null test), STATUS_INVALID_ARG, nothing flagged.
    int fail() const { return computation_failed(result); }

    // Required argument j: null value pointer invalid, missing value missing.
    int required(int32_t j, double* x) const {
        if (j > argc) return reject_with(j, STATUS_INVALID_ARG);
        const double* value = call_number(call, j);
        if (value == nullptr) return reject_with(j, STATUS_INVALID_ARG);
        if (is_missing(*value)) return reject_with(j, STATUS_MISSING_ARG);
        *x = *value;
        return 0;
    }

    // Optional argument j: the fallback when absent (beyond argc or a null value pointer),
    // rejected as missing when present and missing.
    int optional(int32_t j, double fallback, double* x) const {
        if (!present(j)) {
            *x = fallback;
            return 0;
        }
        double value = *call_number(call, j);
        if (is_missing(value)) return reject_with(j, STATUS_MISSING_ARG);
        *x = value;
        return 0;
    }

    // p of a continuous distribution: required, and 0 < p < 0.999999999999 (else invalid).
    int probability(int32_t j, double* p) const {
        if (int s = required(j, p)) return s;
        if (!(*p > 0.0 && *p < PROBABILITY_UPPER_LIMIT)) return reject(j);
        return 0;
    }

    // A probability on the closed interval: required, and 0 <= x <= 1 (else invalid). The
    // p of most discrete distributions and success probabilities checked on the spot.
    int proportion(int32_t j, double* x) const {
        if (int s = required(j, x)) return s;
        if (*x < 0.0 || *x > 1.0) return reject(j);
        return 0;
    }

    // Integer parameter: required, then above 2147483647.0 or not whole (is_whole_number)
    // invalid; *n is the truncated value. Negative values pass.
    int whole_number(int32_t j, int32_t* n) const {
        double x;
        if (int s = required(j, &x)) return s;
        if (!is_whole_number(x, n)) return reject(j);
        return 0;
    }

    // Domain checks on a value already read; argument j is flagged when they fail.
    // Scale: must exceed 1e-11.
    int scale(int32_t j, double x) const { return x > SCALE_FLOOR ? 0 : reject(j); }
    // Location: |x| <= 1e11.
    int location(int32_t j, double x) const {
        return std::fabs(x) <= LOCATION_LIMIT ? 0 : reject(j);
    }
    // Shape: strictly between 1e-11 and 1e11.
    int shape(int32_t j, double x) const {
        return (x > SHAPE_FLOOR && x < SHAPE_CEILING) ? 0 : reject(j);
    }
};

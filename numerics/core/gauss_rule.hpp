#pragma once
// Fixed-order Gauss quadrature of m integrands at once, with 2 to 100 points from stored
// tables: Gauss-Laguerre (weight e^-t on [0, inf), at x = t - laguerre_shift),
// Gauss-Legendre on [a, b] and Gauss-Hermite (weight e^-t^2 on the whole line, at
// x = hermite_shift + t). The integrand supplies what multiplies the rule's weight function.
#include <cstdint>

constexpr int32_t GAUSS_LAGUERRE = 1;
constexpr int32_t GAUSS_LEGENDRE = 2;
constexpr int32_t GAUSS_HERMITE = 3;

constexpr int32_t GAUSS_MIN_POINTS = 2;
constexpr int32_t GAUSS_MAX_POINTS = 100;

// Statuses of gauss_integrate besides 0 and the integrand's own.
constexpr int GAUSS_BAD_RULE = 1;
constexpr int GAUSS_BAD_POINTS = 2;
constexpr int GAUSS_NO_TABLES = 1000;
constexpr int GAUSS_BOTH_KINDS = -1000;
constexpr int GAUSS_MIXED_KINDS = -1001;

// Zero-filled by the caller, which then sets rule, n, the integrand, m, sums, values and
// the interval or shift; the picker sets the table pointers.
struct GaussRuleWork {
    int32_t rule;                  // GAUSS_LAGUERRE, GAUSS_LEGENDRE or GAUSS_HERMITE
    int32_t n;                     // number of points, 2 ... 100
    const double* log_weights;     // stored ln-weights (Laguerre, Hermite)
    const double* weights;         // stored weights (Legendre) or weight_buffer
    const double* nodes;           // stored nodes, decreasing
    int32_t symmetric;             // 1: half tables of the non-negative nodes
    int (*integrand)(GaussRuleWork* w);      // all m values at x into values; non-zero aborts
    int (*log_integrand)(GaussRuleWork* w);  // log-valued kind; no log-valued sum is formed
    int32_t stored_count;          // stored nodes: ceil(n/2), or n for Laguerre
    int32_t m;                     // number of integrands
    double* sums;                  // out: m integrals
    double* values;                // m values written by integrand
    double* log_values;            // m log values for log_integrand
    double x;                      // the current abscissa
    double a, b;                   // Legendre interval
    double hermite_shift;          // Hermite: x = shift +- node
    double laguerre_shift;         // Laguerre: x = node - shift
    void* user;                    // the integrand's context
    double weight_buffer[GAUSS_MAX_POINTS];  // e^ln-weight of the stored nodes
};

// One stored rule: nodes and weights (ln-weights for Laguerre and Hermite) in the same order.
struct GaussTableEntry {
    const double* nodes;
    const double* weights;
};

// Entry n - 2 holds the n-point rule, n = 2 ... 100.
// Legendre on [-1, 1]: the ceil(n/2) non-negative nodes, decreasing (0 last for odd n), and
// their weights. Hermite with weight e^-x^2: the ceil(n/2) non-negative nodes, decreasing,
// and their ln-weights. Laguerre with weight e^-x on [0, inf): all n nodes, decreasing, and
// their ln-weights.
constexpr int32_t GAUSS_TABLE_COUNT = GAUSS_MAX_POINTS - GAUSS_MIN_POINTS + 1;
extern const GaussTableEntry gauss_laguerre_tables[GAUSS_TABLE_COUNT];
extern const GaussTableEntry gauss_legendre_tables[GAUSS_TABLE_COUNT];
extern const GaussTableEntry gauss_hermite_tables[GAUSS_TABLE_COUNT];

// Integrates with w->rule: sums[j] = sum over the points of weight * values[j], times
// (b - a)/2 for Legendre. Returns 0 (also when values, sums, integrand or a positive m is
// missing: nothing is integrated), GAUSS_BOTH_KINDS, GAUSS_MIXED_KINDS, GAUSS_BAD_RULE, the
// picker's GAUSS_BAD_POINTS, GAUSS_NO_TABLES, or the integrand's non-zero status at once
// (the sums are then partial).
int gauss_integrate(GaussRuleWork* w);

// Pickers: point the record at the stored n-point rule and set symmetric and stored_count;
// Laguerre and Hermite fill weight_buffer with the exponentials of the ln-weights and point
// weights at it. Return 0, or GAUSS_BAD_POINTS for n outside 2 ... 100 with nodes, weights
// and log_weights cleared.
int gauss_laguerre_rule(GaussRuleWork* w);
int gauss_legendre_rule(GaussRuleWork* w);
int gauss_hermite_rule(GaussRuleWork* w);

// destination[i] = factor * source[i] for i < count; nothing for count <= 0. The two may be
// the same array.
void scale_vector(double* destination, const double* source, int32_t count, double factor);

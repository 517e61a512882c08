/*
 * Tests the Gauss quadrature pickers and gauss_integrate against their own stored tables, exact
 * moments of the weight functions, closed-form integrals of smooth functions, and the validation
 * and status rules. Each test builds a zero-filled GaussRuleWork with make_work and hands it to
 * integrate. integrate points values and sums at vectors and installs probe_integrand with a Probe
 * as user. The probe records every abscissa it is given and can fail at a chosen call, so a test
 * can check both the sums and the order and count of evaluations. full_rule expands a half table
 * into every node and weight so that counts and weight totals can be checked.
 */
#include "numerics/core/gauss_rule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// sqrt(pi) is the integral of e^-x^2 over the whole line, so it is also the total of every Hermite
// rule's weights.
const double SQRT_PI = 1.7724538509055160273;

GaussRuleWork make_work(int32_t rule, int32_t n) {
    GaussRuleWork w;
    // With the record zeroed, both integrand kinds, the value buffers, the table pointers and the
    // shifts start as null or zero. Each test then sets only what it exercises.
    std::memset(&w, 0, sizeof w);
    w.rule = rule;
    w.n = n;
    return w;
}

// The integrand's context: which function to evaluate, the abscissae seen, a failure point.
struct Probe {
    // Only kind 0 fills more than values[0], so the other kinds are run with m = 1.
    int kind = 0;  // 0: powers x^0 ... x^(m-1); 1: sin; 2: e^x; 3: cos; 4: e^-x
    std::vector<double> seen;
    int fail_at = -1;  // call index that returns 7
};

int probe_integrand(GaussRuleWork* w) {
    Probe* p = static_cast<Probe*>(w->user);
    // The failure check comes before the push. With fail_at = 2, two abscissae are recorded, and
    // the third call returns 7 without being recorded.
    if (static_cast<int>(p->seen.size()) == p->fail_at) return 7;
    p->seen.push_back(w->x);
    const double x = w->x;
    switch (p->kind) {
        case 0: {
            // v is stored and then multiplied by x, so values[j] = x^j. For example, x = 2 and m =
            // 3 give 1, 2, 4.
            double v = 1.0;
            for (int32_t j = 0; j < w->m; ++j) {
                w->values[j] = v;
                v *= x;
            }
            break;
        }
        case 1: w->values[0] = std::sin(x); break;
        case 2: w->values[0] = std::exp(x); break;
        case 3: w->values[0] = std::cos(x); break;
        default: w->values[0] = std::exp(-x); break;
    }
    return 0;
}

// Runs the rule on probe p with m integrands; returns the status.
int integrate(GaussRuleWork* w, Probe* p, int32_t m, std::vector<double>* sums) {
    // The buffer persists across calls and is resized by each call. w->values points into it only
    // until the next call of integrate.
    static std::vector<double> values;
    values.assign(m, 0.0);
    // The sums start at -1.0 so that an entry gauss_integrate leaves unwritten differs from a
    // computed zero.
    sums->assign(m, -1.0);
    w->m = m;
    w->values = values.data();
    w->sums = sums->data();
    w->integrand = probe_integrand;
    w->user = p;
    return gauss_integrate(w);
}

// Full-line view of a stored rule: every node and weight, the mirrored ones included.
void full_rule(const GaussRuleWork& w, std::vector<double>* x, std::vector<double>* wt) {
    x->clear();
    wt->clear();
    for (int32_t i = 0; i < w.stored_count; ++i) {
        x->push_back(w.nodes[i]);
        wt->push_back(w.weights[i]);
        // A nonzero node of a symmetric table stands for a mirrored pair with the same weight,
        // while 0 (the centre of odd n) counts once. The 3-point Legendre table, stored as
        // sqrt(0.6), 0, expands to sqrt(0.6), -sqrt(0.6), 0.
        if (w.symmetric && w.nodes[i] != 0.0) {
            x->push_back(-w.nodes[i]);
            wt->push_back(w.weights[i]);
        }
    }
}

TEST(GaussRuleTables, EveryStoredRuleHasItsDefiningShape) {
    const int32_t rules[] = {GAUSS_LAGUERRE, GAUSS_LEGENDRE, GAUSS_HERMITE};
    // Totals of the weight functions: the integral of e^-t over [0, inf) is 1, the length of [-1,
    // 1] is 2, and the integral of e^-x^2 is sqrt(pi).
    const double weight_total[] = {1.0, 2.0, SQRT_PI};  // integral of the weight function
    for (int r = 0; r < 3; ++r) {
        for (int32_t n = GAUSS_MIN_POINTS; n <= GAUSS_MAX_POINTS; ++n) {
            SCOPED_TRACE(::testing::Message() << "rule " << rules[r] << ", n = " << n);
            GaussRuleWork w = make_work(rules[r], n);
            int status = rules[r] == GAUSS_LAGUERRE   ? gauss_laguerre_rule(&w)
                         : rules[r] == GAUSS_LEGENDRE ? gauss_legendre_rule(&w)
                                                      : gauss_hermite_rule(&w);
            ASSERT_EQ(status, 0);
            const bool half = rules[r] != GAUSS_LAGUERRE;
            EXPECT_EQ(w.symmetric, half ? 1 : 0);
            // The integer (n + 1)/2 is ceil(n/2); n = 5 stores 3 nodes.
            EXPECT_EQ(w.stored_count, half ? (n + 1) / 2 : n);
            // Only Legendre stores plain weights; the other two pickers point weights at
            // weight_buffer.
            EXPECT_EQ(w.log_weights == nullptr, rules[r] == GAUSS_LEGENDRE);
            // Nodes strictly decreasing; half tables end at 0 exactly when n is odd.
            for (int32_t i = 1; i < w.stored_count; ++i) EXPECT_LT(w.nodes[i], w.nodes[i - 1]);
            const double last = w.nodes[w.stored_count - 1];
            if (half && n % 2 == 1) {
                EXPECT_EQ(last, 0.0);
            } else {
                EXPECT_GT(last, 0.0);
            }
            if (rules[r] == GAUSS_LEGENDRE) {
                EXPECT_LT(w.nodes[0], 1.0);
            }
            std::vector<double> x, wt;
            full_rule(w, &x, &wt);
            EXPECT_EQ(static_cast<int32_t>(x.size()), n);
            double total = 0.0;
            for (double v : wt) {
                EXPECT_GT(v, 0.0);
                total += v;
            }
            EXPECT_NEAR(total, weight_total[r], 4e-15 * weight_total[r]);
            // Stored weights rise toward the last stored node, the one nearest 0.
            if (half) {
                // Gauss weights of a symmetric rule peak at the centre.
                for (int32_t i = 1; i < w.stored_count; ++i) EXPECT_GT(w.weights[i], w.weights[i - 1]);
            }
        }
    }
}

TEST(GaussRuleTables, PublishedValuesOfLowOrders) {
    GaussRuleWork w = make_work(GAUSS_LEGENDRE, 2);
    ASSERT_EQ(gauss_legendre_rule(&w), 0);
    // The 2-point Legendre rule has nodes +-1/sqrt(3), each with weight 1, which sum to 2.
    EXPECT_DOUBLE_EQ(w.nodes[0], 1.0 / std::sqrt(3.0));
    EXPECT_EQ(w.weights[0], 1.0);
    w = make_work(GAUSS_LEGENDRE, 3);
    ASSERT_EQ(gauss_legendre_rule(&w), 0);
    EXPECT_DOUBLE_EQ(w.nodes[0], std::sqrt(0.6));
    EXPECT_DOUBLE_EQ(w.weights[0], 5.0 / 9.0);
    EXPECT_DOUBLE_EQ(w.weights[1], 8.0 / 9.0);
    w = make_work(GAUSS_HERMITE, 2);
    ASSERT_EQ(gauss_hermite_rule(&w), 0);
    EXPECT_DOUBLE_EQ(w.nodes[0], std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(w.weights[0], SQRT_PI / 2.0);
    w = make_work(GAUSS_HERMITE, 100);
    ASSERT_EQ(gauss_hermite_rule(&w), 0);
    EXPECT_DOUBLE_EQ(w.nodes[0], 13.40648733814491);
    // The three-point Laguerre nodes are the roots of x^3 - 9x^2 + 18x - 6.
    w = make_work(GAUSS_LAGUERRE, 3);
    ASSERT_EQ(gauss_laguerre_rule(&w), 0);
    for (int i = 0; i < 3; ++i) {
        const double x = w.nodes[i];
        // Horner form of x^3 - 9x^2 + 18x - 6, the cubic Laguerre polynomial times -6.
        EXPECT_NEAR(((x - 9.0) * x + 18.0) * x - 6.0, 0.0, 1e-14);
        // w_i = x_i / (4 L_4(x_i)^2)
        const double l4 = (((x - 16.0) * x + 72.0) * x - 96.0) * x / 24.0 + 1.0;
        EXPECT_NEAR(w.weights[i], x / (16.0 * l4 * l4), 1e-15);
    }
    // Nodes decrease, so the largest root comes first.
    EXPECT_EQ(w.nodes[0], 6.2899450829374794);
}

TEST(GaussRuleTables, TinyHighOrderWeightsAreKeptAsLogs) {
    GaussRuleWork w = make_work(GAUSS_LAGUERRE, 100);
    ASSERT_EQ(gauss_laguerre_rule(&w), 0);
    // The weight of the largest 100-point Laguerre node has a log below -300. It is exact to 1e-12
    // of its log only because weight_buffer holds e^ln-weight.
    EXPECT_LT(w.log_weights[0], -300.0);
    EXPECT_GT(w.weights[0], 0.0);
    EXPECT_NEAR(std::log(w.weights[0]), w.log_weights[0], 1e-12 * -w.log_weights[0]);
}

// x^k carries k roundings of the node: the tolerance of a k-th moment grows with k.
double power_tol(int k) { return 2e-15 + k * 3e-16; }

// Exact moments of the weight function: the rules integrate every power up to 2n - 1.
TEST(GaussIntegrate, PolynomialsUpToDegreeTwoNMinusOneAreExact) {
    for (int32_t n : {2, 3, 5, 8, 13, 20, 33, 50, 64, 99, 100}) {
        SCOPED_TRACE(::testing::Message() << "n = " << n);
        // Legendre on [-1, 1]: 2/(k+1) for even k, 0 for odd k.
        {
            GaussRuleWork w = make_work(GAUSS_LEGENDRE, n);
            w.a = -1.0;
            w.b = 1.0;
            Probe p;
            std::vector<double> sums;
            // 2n powers, x^0 through x^(2n-1), the highest degree an n-point rule integrates
            // exactly.
            ASSERT_EQ(integrate(&w, &p, 2 * n, &sums), 0);
            for (int k = 0; k < 2 * n; ++k) {
                const double want = k % 2 == 0 ? 2.0 / (k + 1) : 0.0;
                // An odd moment is 0, so a relative tolerance would be zero. The next even
                // moment's size, 2/(k + 2), sets the scale instead.
                const double scale = k % 2 == 0 ? want : 2.0 / (k + 2);
                EXPECT_NEAR(sums[k], want, power_tol(k) * scale) << "x^" << k;
            }
        }
        // Hermite: Gamma((k+1)/2) for even k, 0 for odd k.
        {
            GaussRuleWork w = make_work(GAUSS_HERMITE, n);
            Probe p;
            std::vector<double> sums;
            const int32_t m = std::min(2 * n, 120);
            ASSERT_EQ(integrate(&w, &p, m, &sums), 0);
            for (int k = 0; k < m; ++k) {
                // The integral of x^(2j) e^-x^2 is Gamma(j + 1/2), which is Gamma((k + 1)/2) for k
                // = 2j.
                const double want = k % 2 == 0 ? std::tgamma((k + 1) / 2.0) : 0.0;
                const double scale = std::tgamma((k + 2) / 2.0);
                EXPECT_NEAR(sums[k], want, power_tol(k) * (k % 2 == 0 ? want : scale)) << "x^" << k;
            }
        }
        // Laguerre: k!.
        {
            GaussRuleWork w = make_work(GAUSS_LAGUERRE, n);
            Probe p;
            std::vector<double> sums;
            const int32_t m = std::min(2 * n, 100);  // 374^k stays a double
            ASSERT_EQ(integrate(&w, &p, m, &sums), 0);
            for (int k = 0; k < m; ++k) {
                // The integral of x^k e^-t over [0, inf) is Gamma(k + 1) = k!.
                const double want = std::tgamma(k + 1.0);
                EXPECT_NEAR(sums[k], want, power_tol(k) * want) << "x^" << k;
            }
        }
    }
}

TEST(GaussIntegrate, SmoothFunctionsOnShiftedIntervalsAndCentres) {
    struct Case {
        int32_t rule, n;
        int kind;
        double a, b, shift, want, tol;
    };
    const double e = std::exp(1.0);
    const Case cases[] = {
        {GAUSS_LEGENDRE, 20, 1, 0.0, M_PI, 0, 2.0, 2e-15},                 // sin on [0, pi]
        {GAUSS_LEGENDRE, 15, 2, 0.0, 1.0, 0, e - 1.0, 2e-15},              // e^x on [0, 1]
        {GAUSS_LEGENDRE, 100, 2, 3.0, -2.0, 0, std::exp(-2.0) - std::exp(3.0), 2e-14},
        {GAUSS_HERMITE, 30, 3, 0, 0, 0.0, SQRT_PI * std::exp(-0.25), 2e-15},
        // cos(x) against e^-(x - 1.3)^2: sqrt(pi) e^-1/4 cos 1.3
        {GAUSS_HERMITE, 31, 3, 0, 0, 1.3, SQRT_PI * std::exp(-0.25) * std::cos(1.3), 2e-15},
        // e^-x at x = t - 0.7 against e^-t: e^0.7 / 2
        {GAUSS_LAGUERRE, 40, 4, 0, 0, 0.7, std::exp(0.7) / 2.0, 2e-15},
        {GAUSS_LAGUERRE, 60, 3, 0, 0, 0.0, 0.5, 2e-15},                    // cos against e^-t
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.rule << ", n = " << c.n);
        GaussRuleWork w = make_work(c.rule, c.n);
        w.a = c.a;
        w.b = c.b;
        if (c.rule == GAUSS_HERMITE) w.hermite_shift = c.shift;
        if (c.rule == GAUSS_LAGUERRE) w.laguerre_shift = c.shift;
        Probe p;
        p.kind = c.kind;
        std::vector<double> sums;
        ASSERT_EQ(integrate(&w, &p, 1, &sums), 0);
        EXPECT_NEAR(sums[0], c.want, c.tol * std::fabs(c.want));
        // Each rule calls the integrand once per point, mirrored pairs included, so there are n
        // calls.
        EXPECT_EQ(static_cast<int32_t>(p.seen.size()), c.n);
    }
}

TEST(GaussIntegrate, OddOrdersEvaluateTheCentreOnce) {
    Probe p;
    std::vector<double> sums;
    GaussRuleWork w = make_work(GAUSS_LEGENDRE, 3);
    w.a = 1.0;
    w.b = 5.0;
    ASSERT_EQ(integrate(&w, &p, 1, &sums), 0);
    ASSERT_EQ(p.seen.size(), 3u);
    // The centre is 3 and the half width 2. For each stored node, +node is visited before -node,
    // and the centre, stored last, comes last. With the constant 1, the sum is 2 * 2 = 4.
    EXPECT_DOUBLE_EQ(p.seen[0], 3.0 + 2.0 * std::sqrt(0.6));
    EXPECT_DOUBLE_EQ(p.seen[1], 3.0 - 2.0 * std::sqrt(0.6));
    EXPECT_EQ(p.seen[2], 3.0);
    EXPECT_DOUBLE_EQ(sums[0], 4.0);

    p.seen.clear();
    w = make_work(GAUSS_HERMITE, 5);
    w.hermite_shift = -2.0;
    ASSERT_EQ(integrate(&w, &p, 1, &sums), 0);
    ASSERT_EQ(p.seen.size(), 5u);
    // The Hermite centre is shift + 0 = -2, and it is visited last.
    EXPECT_EQ(p.seen[4], -2.0);

    p.seen.clear();
    w = make_work(GAUSS_LAGUERRE, 4);
    w.laguerre_shift = 1.5;
    ASSERT_EQ(integrate(&w, &p, 1, &sums), 0);
    ASSERT_EQ(p.seen.size(), 4u);
    // Laguerre visits x = node - shift in stored order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.seen[i], w.nodes[i] - 1.5);
}

TEST(GaussIntegrate, EmptyIntervalGivesZero) {
    Probe p;
    std::vector<double> sums;
    GaussRuleWork w = make_work(GAUSS_LEGENDRE, 7);
    w.a = 2.5;
    w.b = 2.5;
    ASSERT_EQ(integrate(&w, &p, 3, &sums), 0);
    // For a = b, the factor (b - a)/2 is 0, so every sum is exactly 0.
    for (double s : sums) EXPECT_EQ(s, 0.0);
}

TEST(GaussIntegrate, IntegrandFailureStopsAtOnce) {
    Probe p;
    p.fail_at = 2;
    std::vector<double> sums;
    GaussRuleWork w = make_work(GAUSS_LEGENDRE, 10);
    w.a = 0.0;
    w.b = 1.0;
    // The integrand's status 7 is returned as it is, from the third call.
    EXPECT_EQ(integrate(&w, &p, 1, &sums), 7);
    EXPECT_EQ(p.seen.size(), 2u);
}

TEST(GaussIntegrate, RuleAndOrderOutsideTheTables) {
    static const double junk[1] = {0.0};
    for (int32_t rule : {GAUSS_LAGUERRE, GAUSS_LEGENDRE, GAUSS_HERMITE}) {
        // Orders outside 2 ... 100, INT32 max included. The junk pointers show that the picker
        // clears all three.
        for (int32_t n : {-5, 0, 1, 101, 2147483647}) {
            Probe p;
            std::vector<double> sums;
            GaussRuleWork w = make_work(rule, n);
            w.nodes = junk;
            w.weights = junk;
            w.log_weights = junk;
            EXPECT_EQ(integrate(&w, &p, 1, &sums), GAUSS_BAD_POINTS) << rule << " " << n;
            EXPECT_EQ(w.nodes, nullptr);
            EXPECT_EQ(w.weights, nullptr);
            EXPECT_EQ(w.log_weights, nullptr);
            EXPECT_TRUE(p.seen.empty());
        }
    }
    // Rule codes outside 1 ... 3.
    for (int32_t rule : {0, 4, -1}) {
        Probe p;
        std::vector<double> sums;
        GaussRuleWork w = make_work(rule, 10);
        EXPECT_EQ(integrate(&w, &p, 1, &sums), GAUSS_BAD_RULE);
    }
}

int log_probe(GaussRuleWork*) { return 0; }

TEST(GaussIntegrate, IntegrandKindsAreCheckedFirst) {
    double values[2], log_values[2], sums[2] = {5.0, 5.0};
    // The kind checks run before the rule and order checks, so rule 99 and n = 0 still give the
    // kind status.
    GaussRuleWork w = make_work(99, 0);  // bad rule and order: validation comes first
    w.m = 2;
    w.sums = sums;
    w.integrand = probe_integrand;
    w.log_integrand = log_probe;
    w.values = values;
    EXPECT_EQ(gauss_integrate(&w), GAUSS_BOTH_KINDS);
    w.log_integrand = nullptr;
    w.log_values = log_values;
    EXPECT_EQ(gauss_integrate(&w), GAUSS_BOTH_KINDS);
    w.values = nullptr;
    // integrand with only log_values is a mixed pairing, as is log_integrand with only values
    // below.
    EXPECT_EQ(gauss_integrate(&w), GAUSS_MIXED_KINDS);
    w.integrand = nullptr;
    w.log_integrand = log_probe;
    w.log_values = nullptr;
    w.values = values;
    EXPECT_EQ(gauss_integrate(&w), GAUSS_MIXED_KINDS);

    // The log-valued kind alone validates and integrates nothing.
    w = make_work(GAUSS_HERMITE, 10);
    w.m = 2;
    w.sums = sums;
    w.log_integrand = log_probe;
    w.log_values = log_values;
    // The log-valued kind picks the tables (nodes set) but leaves sums untouched.
    EXPECT_EQ(gauss_integrate(&w), 0);
    EXPECT_EQ(sums[0], 5.0);
    EXPECT_NE(w.nodes, nullptr);

    // Nothing requested: no count, no sums.
    Probe p;
    std::vector<double> v;
    w = make_work(GAUSS_LEGENDRE, 10);
    // m = 0 returns 0 with nothing integrated.
    EXPECT_EQ(integrate(&w, &p, 0, &v), 0);
    w = make_work(GAUSS_LEGENDRE, 10);
    w.m = 1;
    w.values = values;
    w.integrand = probe_integrand;
    w.user = &p;
    // With sums null, the call returns 0 and the integrand is never called.
    EXPECT_EQ(gauss_integrate(&w), 0);
    EXPECT_TRUE(p.seen.empty());
}

TEST(ScaleVector, InPlaceAndEmpty) {
    double a[3] = {1.0, -2.0, 4.0};
    double b[3] = {9.0, 9.0, 9.0};
    scale_vector(b, a, 3, 0.5);
    EXPECT_EQ(b[0], 0.5);
    EXPECT_EQ(b[1], -1.0);
    EXPECT_EQ(b[2], 2.0);
    // In place with count 2, a[2] keeps its value.
    scale_vector(a, a, 2, -3.0);
    EXPECT_EQ(a[0], -3.0);
    EXPECT_EQ(a[1], 6.0);
    EXPECT_EQ(a[2], 4.0);
    // A count of 0 or a negative count writes nothing.
    scale_vector(a, b, 0, 7.0);
    scale_vector(a, b, -4, 7.0);
    EXPECT_EQ(a[0], -3.0);
}

}  // namespace

// The IRR root finder's parts: the scaled polynomial evaluation against long-double sums, the
// BLAS wrappers and the control register they leave, the statuses and the pool of irr_roots,
// and the root each stage prefers. Every test restores the floating-point environment the root
// finder leaves trapping.
#include "finance/irr.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "frame/identity.hpp"
#include "frame/module_state.hpp"
#include "host/host.hpp"
#include "platform/fp_control.hpp"
#include "platform/raise.hpp"

namespace {

class IrrRoots : public ::testing::Test {
protected:
    void SetUp() override {
        xmd_main(host_.record(), 0);
        std::fegetenv(&saved_);
        xmdhost::take_raised_codes();
    }
    void TearDown() override { std::fesetenv(&saved_); }

    // irr_roots over `flows`, with the caller's environment put back at once.
    double roots(std::vector<double> flows, int32_t* status) {
        std::fenv_t env;
        std::fegetenv(&env);
        double r = irr_roots(static_cast<int32_t>(flows.size()), flow_at, &flows, status);
        std::fesetenv(&env);
        return r;
    }
    static double flow_at(int32_t i, void* context) {
        return (*static_cast<std::vector<double>*>(context))[i];
    }

    xmdhost::Host host_;
    std::fenv_t saved_;
};

PolyRec poly_of(std::vector<double>& c) {
    PolyRec p{};
    p.coef = c.data();
    p.degree = static_cast<int32_t>(c.size()) - 1;
    p.first_mag = std::fabs(c.front());
    p.last_mag = std::fabs(c.back());
    return p;
}

long double direct_value(const std::vector<double>& c, long double x) {
    long double v = 0, power = 1;
    for (double cj : c) {
        v += cj * power;
        power *= x;
    }
    return v;
}

long double direct_slope(const std::vector<double>& c, long double x) {
    long double d = 0, power = 1;
    for (size_t j = 1; j < c.size(); ++j) {
        d += j * c[j] * power;
        power *= x;
    }
    return d;
}

}  // namespace

TEST_F(IrrRoots, ScaledEvaluationMatchesTheDirectSumsOnBothSidesOfOne) {
    std::vector<std::vector<double>> polys = {
        {7}, {-3, 2}, {-100, 30, 40, 50}, {1, -2, 3, -4, 5, -6, 7}, {50, -85, 36},
    };
    std::vector<double> long_poly(201);
    for (int j = 0; j <= 200; ++j) long_poly[j] = (j % 3 == 0 ? -1.0 : 1.0) * (1 + j % 7);
    polys.push_back(long_poly);
    for (auto& c : polys) {
        for (double x : {0.0, 0.3, -0.7, 0.999, 1.0, 1.5, -2.0, 40.0, -40.0}) {
            SCOPED_TRACE(testing::Message() << "degree " << c.size() - 1 << " at " << x);
            PolyRec p = poly_of(c);
            poly_eval(x, &p);
            if (std::fabs(x) < 1) {
                EXPECT_EQ(p.scale_exponent, 0);
            } else {
                EXPECT_EQ(p.scale_exponent, static_cast<int32_t>((c.size() - 1) * std::log(std::fabs(x))));
            }
            // Degree 200 at 40 is 1e320: beyond a double, within a long double.
            const long double scale = std::exp(static_cast<long double>(p.scale_exponent));
            const long double v = direct_value(c, x), d = direct_slope(c, x);
            long double magnitude = 0, power = 1;
            for (double cj : c) {
                magnitude += std::fabs(cj) * power;
                power *= std::fabs(x);
            }
            EXPECT_LE(std::fabs(p.value * scale - v), 1e-13L * magnitude);
            EXPECT_LE(std::fabs(p.slope * scale - d), 1e-13L * magnitude * c.size());
        }
    }
}

TEST_F(IrrRoots, AnEndTermBelowTwoToTheMinus42IsNegligibleAndTheMarkStays) {
    // x^n against the constant term: at x = 1/2 the boundary lies between degrees 41 and 42.
    for (int n : {41, 42}) {
        std::vector<double> c(n + 1, 0.0);
        c.front() = 1;
        c.back() = 1;
        PolyRec p = poly_of(c);
        poly_eval(0.5, &p);
        EXPECT_EQ(p.end_term_negligible, n == 42 ? 1 : 0) << n;
        PolyRec q = poly_of(c);
        poly_eval(2.0, &q);  // y^n against the highest-order term
        EXPECT_EQ(q.end_term_negligible, n == 42 ? 1 : 0) << n;
        poly_eval(0.99, &q);  // never cleared by an evaluation
        EXPECT_EQ(q.end_term_negligible, n == 42 ? 1 : 0) << n;
    }
}

TEST_F(IrrRoots, BlasWrappers) {
    const double v[] = {3, -7, 7, 2, -0.5};
    EXPECT_EQ(max_abs(v, 5), 7);
    EXPECT_EQ(max_abs(v, 1), 3);
    EXPECT_EQ(max_abs(v, 0), 0);
    EXPECT_EQ(max_abs(v, -3), 0);

    // No count: the register is not touched.
    fp_write_control(0x7F80u);  // every exception masked, rounding toward zero
    EXPECT_EQ(sum_abs(v, 0), 0);
    EXPECT_EQ(fp_read_control(), 0x7F80u);

    // Rounding toward zero, flush-to-zero and denormals-are-zero, and a stale flag, all go;
    // the exact sum sets no flag; then invalid, divide by zero and overflow trap.
    fp_write_control(0xFFC0u | FP_FLAG_INVALID);
    const double sum = sum_abs(v, 5);
    const uint32_t after = fp_read_control();
    std::fesetenv(&saved_);
    EXPECT_EQ(sum, 19.5);
    EXPECT_EQ(after, 0x1900u);
    EXPECT_TRUE(xmdhost::take_raised_codes().empty());

    // An overflowing sum raises once; its flag stays.
    const double big[] = {1e308, 1e308, 1e308};
    const double inf_sum = sum_abs(big, 3);
    const uint32_t flagged = fp_read_control();
    std::fesetenv(&saved_);
    EXPECT_TRUE(std::isinf(inf_sum));
    EXPECT_EQ(flagged & ~static_cast<uint32_t>(0x20), 0x1900u | FP_FLAG_OVERFLOW);  // precision may be set
    EXPECT_EQ(xmdhost::take_raised_codes(), std::vector<uint32_t>{EXCEPTION_FLT_OVERFLOW});
}

TEST_F(IrrRoots, Statuses) {
    int32_t status = 0;
    auto& pools = host_.named_pools();
    EXPECT_TRUE(is_missing_value_bits(roots({5}, &status)));
    EXPECT_EQ(status, IRR_BAD_COUNT);
    EXPECT_TRUE(is_missing_value_bits(roots(std::vector<double>(32768, 1.0), &status)));
    EXPECT_EQ(status, IRR_BAD_COUNT);
    EXPECT_TRUE(pools.empty()) << "a bad count makes no pool";

    roots({0, 0, 0, 0}, &status);
    EXPECT_EQ(status, IRR_ALL_ZERO);
    roots({1, 2, 0, 3}, &status);
    EXPECT_EQ(status, IRR_NOT_FOUND);
    roots({0, 0, -4}, &status);
    EXPECT_EQ(status, IRR_NOT_FOUND);
    roots({-100, 200, -150}, &status);  // complex roots: D < 0 at all five starts
    EXPECT_EQ(status, IRR_NOT_FOUND);
    roots({3, 19, -10, 18, 16}, &status);  // Laguerre finds x = -0.144
    EXPECT_EQ(status, IRR_NO_RATE);
    EXPECT_EQ(pools.size(), 5u);
    for (const auto* pool : pools) {
        EXPECT_EQ(pool->name, "WORKPOOL");
        EXPECT_TRUE(pool->destroyed);
    }
}

TEST_F(IrrRoots, ARefusedArrayDestroysThePool) {
    struct RefusingService {
        HostMemoryService iface;
        xmdhost::CountingPool pool{"refusing"};
    } service{};
    service.pool.refuse_all = true;
    service.iface.create_pool = [](HostMemoryService* s, const PoolAttributes*, int64_t,
                                   const char*) -> HostPool* {
        return &reinterpret_cast<RefusingService*>(s)->pool.iface;
    };
    HostMemoryService* kept = host_memory_service;
    host_memory_service = &service.iface;
    int32_t status = 0;
    double r = roots({-100, 110}, &status);
    host_memory_service = kept;
    EXPECT_EQ(status, IRR_NOT_FOUND);
    EXPECT_TRUE(is_missing_value_bits(r));
    EXPECT_EQ(service.pool.allocations, 1);
    EXPECT_TRUE(service.pool.destroyed);
}

TEST_F(IrrRoots, EachStageFindsItsRoot) {
    struct Case {
        std::vector<double> flows;
        double rate;
    } cases[] = {
        {{-100, 110}, 0.1},                     // one sign change
        {{-100, 230, -132}, 0.1},               // rates 0.1 and 0.2: the downward run, from 0
        {{-1600, 10000, -10000}, 0.25},         // rates 0.25 and 4
        {{50, -85, 36}, -0.1},                  // rates -0.1 and -0.2: the upward run, from 0
        {{36, -85, 50}, 1.0 / 0.9 - 1},         // reversed: x = 0.8 and 0.9, the one next to 1
    };
    for (const Case& c : cases) {
        int32_t status = -1;
        double r = roots(c.flows, &status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(r, c.rate, 2e-15);
    }
}

TEST_F(IrrRoots, TheLargestCountOfFlows) {
    std::vector<double> flows(IRR_MAX_FLOWS, 1.0);
    flows[0] = -20000;
    int32_t status = -1;
    const double r = roots(flows, &status);
    ASSERT_EQ(status, 0);
    // 20000 = sum of x^i for i = 1 .. 32766: a geometric series.
    const long double x = 1.0L / (1.0L + r);
    const long double series = x * (1 - std::pow(x, 32766.0L)) / (1 - x);
    // Horner over 32766 terms keeps about 12 digits.
    EXPECT_NEAR(static_cast<double>(series), 20000.0, 20000.0 * 1e-11);
}

TEST_F(IrrRoots, TheControlRegisterIsLeftTrappingOnlyPastOneSignChange) {
    int32_t status = 0;
    fp_write_control(0x1F80u | 0x2000u);  // masked, rounding down
    std::fenv_t env;
    std::fegetenv(&env);
    std::vector<double> one{-100, 30, 40, 50};
    irr_roots(4, [](int32_t i, void* c) { return (*static_cast<std::vector<double>*>(c))[i]; }, &one,
              &status);
    uint32_t after_one = fp_read_control();
    std::vector<double> two{-100, 230, -132};
    irr_roots(3, [](int32_t i, void* c) { return (*static_cast<std::vector<double>*>(c))[i]; }, &two,
              &status);
    uint32_t after_two = fp_read_control();
    std::fesetenv(&saved_);
    EXPECT_EQ(after_one & ~static_cast<uint32_t>(FP_FLAGS_ALL), 0x1F80u | 0x2000u);
    EXPECT_EQ(after_two & ~static_cast<uint32_t>(FP_FLAGS_ALL), 0x1900u);
    EXPECT_EQ(status, 0);
}

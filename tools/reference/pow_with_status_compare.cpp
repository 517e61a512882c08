// Run by hand: compares pow_with_status with the routine it replaced (which always took the
// logarithm before its range checks), bit for bit in value and status, over edge grids and
// random inputs. Build beside the frame library, e.g.
//   g++ -O2 -ffp-contract=off -std=c++20 -I. tools/reference/pow_with_status_compare.cpp \
//       frame/elementary_math.cpp platform/raise.cpp -ldl -o /tmp/pow_compare && /tmp/pow_compare 1000000000
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "platform/truncate.hpp"

namespace {

double power_by_squaring(double base, uint32_t m) {
    double r = 1.0;
    while (m != 0) {
        if (m & 1u) r *= base;
        m >>= 1;
        if (m != 0) base *= base;
    }
    return r;
}

// The routine as it was.
double old_pow_with_status(double x, double y, int32_t* status) {
    *status = 0;
    if (x == 0.0) {
        if (y > 0) return 0.0;
        *status = 3;
        return MISSING_VALUE;
    }
    if (y == 1.0) return x;
    if (y == 0.0) return 1.0;
    const double a = std::fabs(x);
    const int32_t n = truncate_to_i32(y);
    const bool whole = std::fabs(y) < 2147483647.0 && y == static_cast<double>(n);
    const bool odd = whole && (n & 1) != 0;
    if (x < 0 && !whole) {
        *status = 2;
        return MISSING_VALUE;
    }
    if (a == 1.0) return x < 0 && odd ? -1.0 : 1.0;
    if (std::fabs(y) >= 1.3407807929943e154) {
        if ((a > 1) == (y > 0)) {
            *status = 1;
            return MISSING_VALUE;
        }
        return 0.0;
    }
    const double t = 1.0000000000000007 * y * std::log(a);
    if (t >= 709.782712893384) {
        *status = 1;
        return MISSING_VALUE;
    }
    if (t <= -708.3964185) return 0.0;
    double r;
    if (whole && std::fabs(t) < 72.0873067782343) {
        r = power_by_squaring(a, n < 0 ? static_cast<uint32_t>(-n) : static_cast<uint32_t>(n));
        if (y < 0) r = 1.0 / r;
    } else {
        r = pow_or_raise(a, y);
    }
    return x < 0 && odd ? -r : r;
}

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

uint64_t compared = 0, differ = 0;

void compare(double x, double y) {
    int32_t s1, s2;
    double r1 = old_pow_with_status(x, y, &s1);
    double r2 = pow_with_status(x, y, &s2);
    ++compared;
    if (s1 != s2 || bits(r1) != bits(r2)) {
        if (++differ <= 20)
            std::printf("DIFFER x=%.17g y=%.17g old=%.17g/%d new=%.17g/%d\n", x, y, r1, s1, r2, s2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t random_count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    // Edge grid: bases at powers of two and their neighbours, subnormals, huge and infinite
    // ones; exponents at the squaring and range limits of each base.
    std::vector<double> bases, exps;
    for (int e = -1074; e <= 1023; ++e) {
        double b = std::ldexp(1.0, e);
        for (double v : {b, std::nextafter(b, 0.0), std::nextafter(b, INFINITY), 1.5 * b}) {
            bases.push_back(v);
            bases.push_back(-v);
        }
    }
    for (double v : std::initializer_list<double>{INFINITY, -INFINITY, NAN, 1.0, -1.0, 0.0, -0.0, 10.0, 0.1, 2.0, 0.5})
        bases.push_back(v);
    for (double v : std::initializer_list<double>{0.5, 1.0, 2.0, 3.0, 7.0, 0.1, 1.0 / 3.0, 1e-300, 1e-10, 103.0, 104.0, 1023.0,
                     1024.0, 1075.0, 2147483646.0, 2147483647.0, 3e9, 1.3407807929943e154,
                     INFINITY, NAN}) {
        exps.push_back(v);
        exps.push_back(-v);
        exps.push_back(std::nextafter(v, 0.0));
        exps.push_back(-std::nextafter(v, 0.0));
    }
    for (double b : bases) {
        for (double y : exps) compare(b, y);
        // exponents that put t right at the limits for this base
        double l = std::log(std::fabs(b));
        if (std::isfinite(l) && l != 0.0) {
            for (double limit : {72.0873067782343, 708.3964185, 709.782712893384, 72.0, 708.0}) {
                for (double sgn : {1.0, -1.0}) {
                    double y = sgn * limit / l;
                    for (int k = -3; k <= 3; ++k) {
                        double yy = y * (1.0 + k * 1e-15);
                        compare(b, yy);
                        compare(b, std::round(yy));
                        compare(b, std::round(yy) + 1.0);
                        compare(b, std::round(yy) - 1.0);
                    }
                }
            }
        }
    }
    std::printf("edge grid: %llu compared, %llu differ\n", (unsigned long long)compared,
                (unsigned long long)differ);
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (uint64_t i = 0; i < random_count; ++i) {
        double x, y;
        switch (i % 4) {
            case 0: {  // any bit patterns
                uint64_t bx = rng(), by = rng();
                std::memcpy(&x, &bx, 8);
                std::memcpy(&y, &by, 8);
                break;
            }
            case 1:  // log-uniform bases, moderate exponents
                x = std::exp((u(rng) - 0.5) * 1400.0);
                y = (u(rng) - 0.5) * std::exp(u(rng) * 12.0);
                break;
            case 2:  // whole exponents
                x = std::exp((u(rng) - 0.5) * 20.0) * (u(rng) < 0.5 ? -1 : 1);
                y = std::round((u(rng) - 0.5) * std::exp(u(rng) * 8.0));
                break;
            default:  // the handlers' shapes: Weibull -ln p and 1/k, Pareto p and -1/a
                x = -std::log(u(rng) + 1e-300);
                y = 1.0 / std::exp((u(rng) - 0.5) * 50.0);
                if (i & 4) {
                    x = u(rng);
                    y = -y;
                }
                break;
        }
        compare(x, y);
    }
    std::printf("total: %llu compared, %llu differ\n", (unsigned long long)compared,
                (unsigned long long)differ);
    return differ == 0 ? 0 : 1;
}

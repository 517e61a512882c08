#include "frame/elementary_math.hpp"

#include <cmath>
#include <cstring>

#include "frame/host_records.hpp"
#include "platform/raise.hpp"
#include "platform/truncate.hpp"

namespace {

uint64_t bits_of(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double from_bits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

int32_t high_word(double x) { return static_cast<int32_t>(bits_of(x) >> 32); }
uint32_t low_word(double x) { return static_cast<uint32_t>(bits_of(x)); }

double with_high_word(double x, int32_t hi) {
    return from_bits((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | low_word(x));
}

// Bit operations on a double kept in the floating-point registers: a round trip through an
// integer register would lie on the power's critical path several times over.
typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef double F64x2 __attribute__((vector_size(16)));

double with_low_word_zero(double x) {
    const F64x2 v = {x, 0.0};
    const U64x2 b = __builtin_bit_cast(U64x2, v) & U64x2{0xFFFFFFFF00000000ull, 0};
    return __builtin_bit_cast(F64x2, b)[0];
}

using elementary_detail::with_exponent_added;

constexpr uint64_t EXPONENT_MASK = 0x7FF0000000000000ull;

int32_t biased_exponent(double x) { return static_cast<int32_t>((bits_of(x) & EXPONENT_MASK) >> 52); }

double with_biased_exponent(double x, int64_t e) {
    return from_bits((bits_of(x) & ~EXPONENT_MASK) | (static_cast<uint64_t>(e) << 52));
}

// x^m by repeated squaring, lowest bit first; the base is not squared past the top bit, so
// no spurious overflow is signalled when the product itself stays finite.
double power_by_squaring(double base, uint32_t m) {
    double r = 1.0;
    while (m != 0) {
        if (m & 1u) r *= base;
        m >>= 1;
        if (m != 0) base *= base;
    }
    return r;
}

// fdlibm's e_pow for the cases that reach it here: x > 0 (or +inf, or a NaN), y not a whole
// number, |y| below 2^31. log2(x) is carried as t1 + t2 in extra precision, multiplied by y
// split in two halves, and 2^(y·log2 x) is rebuilt from its integer and fraction parts.
double pow_positive_base(double x, double y) {
    static const double BP[] = {1.0, 1.5};
    static const double DP_H[] = {0.0, 5.84962487220764160156e-01};
    static const double DP_L[] = {0.0, 1.35003920212974897128e-08};
    const double TWO53 = 9007199254740992.0;
    const double HUGE_VALUE = 1.0e300;
    const double TINY_VALUE = 1.0e-300;
    // log(x) - 2s - 2/3 s^3, times 3/2, in s^2
    const double L1 = 5.99999999999994648725e-01;
    const double L2 = 4.28571428578550184252e-01;
    const double L3 = 3.33333329818377432918e-01;
    const double L4 = 2.72728123808534006489e-01;
    const double L5 = 2.30660745775561754067e-01;
    const double L6 = 2.06975017800338417784e-01;
    // exponential remainder polynomial
    const double P1 = 1.66666666666666019037e-01;
    const double P2 = -2.77777777770155933842e-03;
    const double P3 = 6.61375632143793436117e-05;
    const double P4 = -1.65339022054652515390e-06;
    const double P5 = 4.13813679705723846039e-08;
    const double LG2 = 6.93147180559945286227e-01;
    const double LG2_H = 6.93147182464599609375e-01;
    const double LG2_L = -1.90465429995776804525e-09;
    const double OVT = 8.0085662595372944372e-17;  // -(1024 - log2(overflow + half ulp))
    const double CP = 9.61796693925975554329e-01;    // 2/(3 ln 2)
    const double CP_H = 9.61796700954437255859e-01;
    const double CP_L = -7.02846165095275826516e-09;

    const int32_t hx = high_word(x);
    const int32_t hy = high_word(y);
    int32_t ix = hx & 0x7fffffff;
    const int32_t iy = hy & 0x7fffffff;
    const uint32_t lx = low_word(x);
    const uint32_t ly = low_word(y);

    // A NaN in either operand propagates.
    if (ix > 0x7ff00000 || (ix == 0x7ff00000 && lx != 0) || iy > 0x7ff00000 ||
        (iy == 0x7ff00000 && ly != 0))
        return x + y;

    // y = 1/2: the square root, correctly rounded.
    if (ly == 0 && hy == 0x3fe00000) return std::sqrt(x);

    double ax = x;
    // x = +inf or 1: the power is exact.
    if (lx == 0 && (ix == 0x7ff00000 || ix == 0x3ff00000)) return hy < 0 ? 1.0 / ax : ax;

    // log2(ax) = n + dp_h[k] + z_h + z_l, with ax reduced near 1 or 1.5.
    int32_t n = 0;
    if (ix < 0x00100000) {  // subnormal
        ax *= TWO53;
        n -= 53;
        ix = high_word(ax);
    }
    n += (ix >> 20) - 0x3ff;
    const int32_t j = ix & 0x000fffff;
    int k;
    ix = j | 0x3ff00000;
    if (j <= 0x3988E) {
        k = 0;  // |x| < sqrt(3/2)
    } else if (j < 0xBB67A) {
        k = 1;  // |x| < sqrt(3)
    } else {
        k = 0;
        n += 1;
        ix -= 0x00100000;
    }
    ax = with_high_word(ax, ix);

    // ss = s_h + s_l = (x - bp) / (x + bp)
    double u = ax - BP[k];
    double v = 1.0 / (ax + BP[k]);
    const double ss = u * v;
    const double s_h = with_low_word_zero(ss);
    double t_h = from_bits(static_cast<uint64_t>(static_cast<uint32_t>(
                               ((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18)))
                           << 32);
    double t_l = ax - (t_h - BP[k]);
    const double s_l = v * ((u - s_h * t_h) - s_h * t_l);

    double s2 = ss * ss;
    double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
    r += s_l * (s_h + ss);
    s2 = s_h * s_h;
    t_h = with_low_word_zero(3.0 + s2 + r);
    t_l = r - ((t_h - 3.0) - s2);
    // u + v = ss·(1 + ...)
    u = s_h * t_h;
    v = s_l * t_h + t_l * ss;
    // 2/(3 ln 2)·(ss + ...)
    double p_h = with_low_word_zero(u + v);
    double p_l = v - (p_h - u);
    const double z_h = CP_H * p_h;
    const double z_l = CP_L * p_h + p_l * CP + DP_L[k];
    double t = static_cast<double>(n);
    const double t1 = with_low_word_zero(((z_h + z_l) + DP_H[k]) + t);
    const double t2 = z_l - (((t1 - t) - DP_H[k]) - z_h);

    // (y1 + y2)·(t1 + t2) with y1 the high half of y
    const double y1 = with_low_word_zero(y);
    p_l = (y - y1) * t1 + y * t2;
    p_h = y1 * t1;
    double z = p_l + p_h;
    int32_t jz = high_word(z);
    const uint32_t iz = low_word(z);
    if (jz >= 0x40900000) {  // z >= 1024
        if (((jz - 0x40900000) | static_cast<int32_t>(iz)) != 0) return HUGE_VALUE * HUGE_VALUE;
        if (p_l + OVT > z - p_h) return HUGE_VALUE * HUGE_VALUE;
    } else if ((jz & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
        if (((jz - static_cast<int32_t>(0xc090cc00u)) | static_cast<int32_t>(iz)) != 0)
            return TINY_VALUE * TINY_VALUE;
        if (p_l <= z - p_h) return TINY_VALUE * TINY_VALUE;
    }

    // 2^(p_h + p_l): n the nearest integer when |z| > 1/2, then the fraction
    const int32_t i = jz & 0x7fffffff;
    k = (i >> 20) - 0x3ff;
    n = 0;
    if (i > 0x3fe00000) {
        n = jz + (0x00100000 >> (k + 1));
        k = ((n & 0x7fffffff) >> 20) - 0x3ff;
        t = from_bits(static_cast<uint64_t>(static_cast<uint32_t>(n & ~(0x000fffff >> k))) << 32);
        n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
        if (jz < 0) n = -n;
        p_h -= t;
    }
    t = with_low_word_zero(p_l + p_h);
    u = t * LG2_H;
    v = (p_l - (t - p_h)) * LG2 + t * LG2_L;
    z = u + v;
    const double w = v - (z - u);
    t = z * z;
    const double t1e = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
    r = (z * t1e) / (t1e - 2.0) - (w + z * w);
    z = 1.0 - (r - z);
    jz = high_word(z) + static_cast<int32_t>(static_cast<uint32_t>(n) << 20);
    if ((jz >> 20) <= 0) {
        // subnormal result: scale in two exact steps so that only the last one rounds
        return (z * from_bits(static_cast<uint64_t>(n + 1000 + 1023) << 52)) *
               from_bits(static_cast<uint64_t>(1023 - 1000) << 52);
    }
    return with_exponent_added(z, n);
}

}  // namespace

double exp_or_raise_overflow() {
    raise_exception(EXCEPTION_FLT_OVERFLOW);
    return DBL_MAX_VALUE * DBL_MAX_VALUE;
}

double pow_or_raise(double x, double y) {
    if (x == 0.0) return y == 0.0 ? 1.0 : 0.0;
    if (y < -2147483647.0 || y > 2147483647.0) {
        if (x < 0) {
            raise_exception(EXCEPTION_NEGATIVE_BASE);
            return DBL_MAX_VALUE;
        }
        const double t = y * std::log(x);
        if (t > 709.782712893384) {
            raise_exception(EXCEPTION_FLT_OVERFLOW);
            return DBL_MAX_VALUE;
        }
        if (t < -708.3964185) return 0.0;
        return exp_or_raise(t);
    }
    const int32_t n = truncate_to_i32(y);
    if (y == static_cast<double>(n)) {
        // |n| ≤ 2147483647 here: INT32_MIN was turned away above.
        const uint32_t m = n < 0 ? static_cast<uint32_t>(-n) : static_cast<uint32_t>(n);
        return power_by_squaring(n < 0 ? 1.0 / x : x, m);
    }
    if (x < 0) {
        raise_exception(EXCEPTION_NEGATIVE_BASE);
        return DBL_MAX_VALUE;
    }
    return pow_positive_base(x, y);
}

double scale_pow2(double x, int32_t n) {
    // Both zeros give +0.0: the exponent field of a zero must not be filled in.
    if (x == 0.0) return 0.0;
    const int32_t biased = biased_exponent(x);
    const int64_t e = static_cast<int64_t>(biased) + n;  // no wrap-around for any n
    if (e >= 2047) return DBL_MAX_VALUE * DBL_MAX_VALUE;
    // An infinity or a NaN scaled down stays what it is: it must not become a number.
    if (biased == 0x7FF) return x;
    if (e < 0) return 0.0;
    return with_biased_exponent(x, e);
}

double split_fraction_exponent(double x, int32_t* e) {
    // Both zeros, the infinities and the NaNs have no fraction to split off.
    if (x == 0.0 || biased_exponent(x) == 0x7FF) {
        *e = 0;
        return x;
    }
    *e = biased_exponent(x) - 1022;
    return with_biased_exponent(x, 0x3FE);
}

double pow_with_status(double x, double y, int32_t* status) {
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
    // For a normal a with unbiased exponent e, |ln a| <= (|e| + 1)·ln 2. Where that bound
    // (rounded up) already keeps t = y·ln a inside the range checks and on one side of the
    // squaring limit, the branch is known without the logarithm; the result is the same.
    const int32_t biased = biased_exponent(a);
    if (biased != 0 && biased != 0x7FF) {
        const double e = static_cast<double>(biased > 1023 ? biased - 1023 : 1023 - biased);
        const double bound = std::fabs(y) * (e + 1.0) * 0.6931471805599454;
        // x > 0 here, y not whole and well inside the 32-bit range: pow_or_raise would come
        // straight to the base-positive power.
        if (!whole && bound < 708.0) return pow_positive_base(a, y);
        if (whole && bound < 72.0) {
            double r =
                power_by_squaring(a, n < 0 ? static_cast<uint32_t>(-n) : static_cast<uint32_t>(n));
            if (y < 0) r = 1.0 / r;
            return x < 0 && odd ? -r : r;
        }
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

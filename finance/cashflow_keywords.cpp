#include "finance/cashflow_keywords.hpp"

#include <cfloat>
#include <cmath>

#include "finance/arguments.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "platform/truncate.hpp"

namespace {
// 10^k for a number k of decimal digits.
const double powers_of_ten[15] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};

// NPER: below this distance of x from 1, ln x loses more than four bits to the rounding of x.
constexpr double NPER_NEAR_ONE = 1.0 / 16;

// Below this rate 1 + r rounds to 1 with room to spare and r times an amount falls among the
// subnormals, which keep only some of its digits: NPER is taken at its limit r = 0 there.
constexpr double RATE_NEGLIGIBLE = 0x1p-1000;

// x·y·... over the factors of FVSCHEDULE where their running product left the doubles on the
// way (an overflow later undone, or an infinity times a factor of 0): a factor of 0 makes the
// product 0, and otherwise the running product is kept as a fraction and a power of two.
double fvschedule_scaled(const FinanceArgs& in, double principal, int32_t argc) {
    double sign = principal < 0 ? -1.0 : 1.0;
    int exponent = 0;
    double fraction = std::frexp(std::fabs(principal), &exponent);
    for (int32_t j = 3; j <= argc; ++j) {
        double rate = 0;
        in.number(j, &rate);  // read once already: each is a number
        const double factor = 1 + rate;
        if (factor < 0) sign = -sign;
        int e = 0, carry = 0;
        fraction = std::frexp(fraction * std::frexp(std::fabs(factor), &e), &carry);
        exponent += e + carry;
    }
    return fraction == 0 ? sign * 0.0 : sign * std::ldexp(fraction, exponent);
}

// MIRR from the logarithms of its two sums, the positive flows grown to the last period at the
// reinvestment rate and the negative ones discounted to the first at the finance rate, each a
// largest term times the sum of the others' shares: where the direct sums leave the doubles
// (their running discount factors of a huge rate are subnormal or underflow, their growth
// overflows), the same rate. Fails (false) without a positive or a negative flow.
bool mirr_by_logarithms(const FinanceArgs& in, int32_t argc, double reinvest, double finance, double* mirr) {
    const int32_t m = argc - 3;
    const double grow = log_one_plus(reinvest), shrink = log_one_plus(finance);
    double top[2] = {-HUGE_VAL, -HUGE_VAL};  // largest log term: positive flows, negative ones
    for (int pass = 0; pass < 2; ++pass) {
        double share[2] = {0.0, 0.0};
        for (int32_t j = 2; j <= argc - 2; ++j) {
            double flow = 0;
            in.number(j, &flow);  // read once already: each is a number
            if (flow == 0) continue;
            const int side = flow > 0 ? 0 : 1;
            const double k = j - 2;
            const double term = std::log(std::fabs(flow)) + (side == 0 ? (m - 1 - k) * grow : -k * shrink);
            if (pass == 0) top[side] = std::fmax(top[side], term);
            else share[side] += std::exp(term - top[side]);
        }
        if (pass == 0 && (top[0] == -HUGE_VAL || top[1] == -HUGE_VAL)) return false;
        if (pass == 1) {
            const double log_ratio = (top[0] + std::log(share[0])) - (top[1] + std::log(share[1]));
            *mirr = exp_minus_one(log_ratio / (m - 1));
        }
    }
    return true;
}

// Above this 1 + rate its reciprocal, MIRR's discount factor, is near the subnormals.
constexpr double MIRR_RATE_HUGE = 0x1p1000;

// Required and positive.
int read_positive(const FinanceArgs& in, int32_t j, double* x) {
    if (int s = in.number(j, x)) return s;
    if (*x <= 0) return in.reject(j);
    return 0;
}

// Digits k with 10^k the smallest power of ten not below the denominator (at most 10).
int32_t decimal_digits(int32_t denominator) {
    return truncate_to_i32(std::ceil(std::log10(static_cast<double>(denominator))));
}

// The 32-bit split of a price into integer and fraction covers |price| < 2^31.
bool splits_in_32_bits(double price) { return std::fabs(price) < 2147483648.0; }
}  // namespace

int finance_effect(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double r;
    int32_t n;
    if (int s = in.number(2, &r)) return s;
    if (int s = in.whole(3, 1, &n)) return s;
    // At or below -1 the logarithm has no finite value.
    if (r / n <= -1) return in.failed();
    // Where r/n falls below the normal doubles it keeps only some of its digits, while the
    // rate, r + (n − 1)/(2n)·r² + ..., is r itself to the last bit.
    if (std::fabs(r / n) < DBL_MIN) return in.deliver(r);
    return in.deliver(exp_minus_one(log_one_plus(r / n) * n));
}

int finance_nominal(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double r;
    int32_t n;
    if (int s = in.number(2, &r)) return s;
    if (int s = in.whole(3, 1, &n)) return s;
    if (r <= -1) return in.failed();
    // Below the normal doubles ln(1 + r)/n keeps only some of its digits; the rate,
    // r − (n − 1)/(2n)·r² + ..., is r itself to the last bit.
    if (std::fabs(log_one_plus(r) / n) < DBL_MIN) return in.deliver(r);
    return in.deliver(n * exp_minus_one(log_one_plus(r) / n));
}

int finance_fvschedule(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double value;
    if (int s = in.number(2, &value)) return s;
    const double principal = value;
    bool lost_digits = value != 0 && std::fabs(value) < DBL_MIN;
    for (int32_t j = 3; j <= argc; ++j) {
        double rate;
        if (int s = in.number(j, &rate)) return s;
        value = value * (1 + rate);
        if (value != 0 && std::fabs(value) < DBL_MIN) lost_digits = true;
    }
    // A running product among the subnormals keeps only some of its digits.
    if (!std::isfinite(value) || (lost_digits && std::fabs(value) >= DBL_MIN))
        value = fvschedule_scaled(in, principal, argc);
    return in.deliver(value);
}

int finance_ispmt(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double rate, pv;
    int32_t period, nper;
    if (int s = read_positive(in, 2, &rate)) return s;
    if (int s = in.whole(3, 1, &period)) return s;
    if (int s = in.whole(4, 1, &nper)) return s;
    if (int s = in.number(5, &pv)) return s;
    // Both are at least 1: the difference stays inside 32 bits.
    int32_t remaining = nper - period;
    const double interest = (-pv * rate) * remaining / nper;
    // The product can overflow where the interest, a share of it, does not.
    if (!std::isfinite(interest)) return in.deliver(-pv * (rate * (static_cast<double>(remaining) / nper)));
    return in.deliver(interest);
}

int finance_npv(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double rate;
    if (int s = read_positive(in, 2, &rate)) return s;
    double d = 1 / (1 + rate), acc = 0;
    // From the last flow down, so that of several unusable flows the last is reported.
    for (int32_t j = argc; j >= 3; --j) {
        double flow;
        if (int s = in.number(j, &flow)) return s;
        acc = acc * d + flow;
    }
    // Flows near the largest double can overflow the running sum where the value does not:
    // the same sum over the flows scaled by 2^-64.
    if (!std::isfinite(d * acc)) {
        acc = 0;
        for (int32_t j = argc; j >= 3; --j) {
            double flow = 0;
            in.number(j, &flow);  // read once already: each is a number
            acc = acc * d + flow * 0x1p-64;
        }
        return in.deliver(std::ldexp(d * acc, 64));
    }
    return in.deliver(d * acc);
}

int finance_mirr(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double reinvest, finance;
    if (int s = read_positive(in, argc, &reinvest)) return s;
    // Two arguments leave no finance rate and no flows.
    if (argc < 3) return in.failed();
    if (int s = read_positive(in, argc - 1, &finance)) return s;

    double dr = 1 / (1 + reinvest), df = 1 / (1 + finance);
    double positive = 0, negative = 0;
    int32_t negatives = 0;
    for (int32_t j = argc - 2; j >= 2; --j) {
        double flow;
        if (int s = in.number(j, &flow)) return s;
        positive = positive * dr;
        negative = negative * df;
        if (flow >= 0) {
            positive = positive + flow;
        } else {
            negative = negative + flow;
            ++negatives;
        }
    }
    // A huge rate makes its discount factor subnormal, or its running sum underflow to 0, and
    // its growth overflow: the same rate from the logarithms of the sums.
    double by_logarithms = 0;
    const bool huge_rate = 1 + reinvest > MIRR_RATE_HUGE || 1 + finance > MIRR_RATE_HUGE;
    if (huge_rate) {
        if (!mirr_by_logarithms(in, argc, reinvest, finance, &by_logarithms)) return in.failed();
        return in.deliver(by_logarithms);
    }
    if (negatives == 0) return in.failed();
    double q = df * negative == 0 ? 0 : -(dr * positive) / (df * negative);
    int32_t m = argc - 3;
    double g = exp_minus_one(m * log_one_plus(reinvest));
    const double mirr = q <= 0 ? 0 : exp_minus_one(std::log(q * (1 + g) / (1 + finance)) / (m - 1));
    // The sums can underflow (flows of a few units of the smallest double) or their quotient
    // overflow where the rate does not: then the same rate from the logarithms of the sums.
    if (q <= 0 || !std::isfinite(mirr)) {
        if (!mirr_by_logarithms(in, argc, reinvest, finance, &by_logarithms)) return in.failed();
        return in.deliver(by_logarithms);
    }
    return in.deliver(mirr);
}

int finance_nper(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double rate, pmt, pv, fv;
    int32_t type;
    if (int s = read_positive(in, 2, &rate)) return s;
    if (int s = in.number(3, &pmt)) return s;
    if (int s = in.number(4, &pv)) return s;
    if (int s = in.required_if_present(5, 0.0, &fv)) return s;
    if (int s = in.timing_unbounded(6, &type)) return s;

    double payment = paid_at_start(type) ? pmt * (1 + rate) : pmt;
    // With a payment and a negligible rate, x − 1 = rate·(pv + fv)/den and ln x are the same
    // to the last bit, and NPER is the limit −(pv + fv)/pmt.
    if (rate < RATE_NEGLIGIBLE && pmt != 0) return in.deliver(-(pv + fv) / pmt);
    double den = payment - fv * rate;
    double num = pv * rate + payment;
    // At huge rates the products overflow where their quotient does not: both over the rate.
    const bool over_rate = !std::isfinite(den) || !std::isfinite(num);
    if (over_rate) {
        const double payment_over_rate = paid_at_start(type) ? pmt * ((1 + rate) / rate) : pmt / rate;
        den = payment_over_rate - fv;
        num = pv + payment_over_rate;
    }
    if (den == 0) return in.failed();
    double x = num / den;
    if (x <= 0) return in.failed();
    // A quotient beyond the doubles (a payment of a few units of the smallest double) has its
    // logarithm all the same.
    if (!std::isfinite(x)) return in.deliver(-(std::log(std::fabs(num)) - std::log(std::fabs(den))) / log_one_plus(rate));
    // Near 1 the logarithm of x keeps only the digits that x - 1 has left after rounding:
    // take it as log1p of x - 1 = rate·(pv + fv)/den, formed without the cancellation.
    if (std::fabs(x - 1) < NPER_NEAR_ONE) {
        const double less_one = (over_rate ? pv + fv : rate * (pv + fv)) / den;
        // At tiny rates x − 1 can fall below the normal doubles while NPER, its ratio to the
        // rate, does not: the ratio first.
        if (std::fabs(less_one) < DBL_MIN && pv + fv != 0 && !over_rate)
            return in.deliver(-((pv + fv) / den) * (rate / log_one_plus(rate)));
        return in.deliver(-log_one_plus(less_one) / log_one_plus(rate));
    }
    return in.deliver(-std::log(x) / log_one_plus(rate));
}

int finance_dollarde(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double price;
    int32_t denominator;
    if (int s = in.number(2, &price)) return s;
    if (int s = in.whole(3, 1, &denominator)) return s;
    if (!splits_in_32_bits(price)) return in.failed();

    int32_t i = truncate_to_i32(price);
    double f = price - i;
    int32_t k = decimal_digits(denominator);
    // A fraction within rounding of the integer part counts as none.
    if (std::fabs(f) > 5.0 * i * 1.110223024625157e-16)
        return in.deliver(i + powers_of_ten[k] * f / denominator);
    return in.deliver(i);
}

int finance_dollarfr(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double price;
    int32_t denominator;
    if (int s = in.number(2, &price)) return s;
    if (int s = in.whole(3, 1, &denominator)) return s;
    if (!splits_in_32_bits(price)) return in.failed();

    int32_t k = decimal_digits(denominator);
    int32_t i = truncate_to_i32(price);
    return in.deliver(i + (price - i) * denominator / powers_of_ten[k]);
}

int finance_tbillprice(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double settlement, maturity, discount;
    if (int s = read_positive(in, 2, &settlement)) return s;
    if (int s = read_positive(in, 3, &maturity)) return s;
    if (int s = read_positive(in, 4, &discount)) return s;
    const double price = (1 - discount * (maturity - settlement) / 360) * 100;
    // discount·days can overflow where the price, a 360th of it, does not.
    if (!std::isfinite(price)) return in.deliver((1 - discount * ((maturity - settlement) / 360)) * 100);
    return in.deliver(price);
}

int finance_tbillyield(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double settlement, maturity, price;
    if (int s = read_positive(in, 2, &settlement)) return s;
    if (int s = read_positive(in, 3, &maturity)) return s;
    if (settlement >= maturity) return in.reject(3);
    if (int s = read_positive(in, 4, &price)) return s;
    const double yield = ((100 - price) / price * 360) / (maturity - settlement);
    // A price near the smallest doubles makes (100 − price)/price·360 overflow where the yield,
    // its share per day, does not.
    if (!std::isfinite(yield)) return in.deliver((100 - price) / price * (360 / (maturity - settlement)));
    return in.deliver(yield);
}

int finance_tbilleq(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double settlement, maturity, discount;
    if (int s = read_positive(in, 2, &settlement)) return s;
    if (int s = read_positive(in, 3, &maturity)) return s;
    if (int s = read_positive(in, 4, &discount)) return s;
    if (settlement >= maturity) return in.reject(3);

    double days = maturity - settlement;
    double dd = discount * days;
    // A discount near the largest doubles: dd overflows, and discount/(360 − dd) is
    // 1/(360/discount − days), which does not.
    if (days <= 182) {
        const double eq = discount * 365 / (360 - dd);
        return in.deliver(std::isfinite(eq) ? eq : 365 / (360 / discount - days));
    }
    // k = dd/(360 − dd) tends to −1 as dd overflows.
    const double k = std::isfinite(dd) ? dd / (360 - dd) : 1 / (360 / dd - 1);
    // Beyond half a year: the yield of a bond with one coupon before maturity.
    double t = days / 365;
    double D = t * t - (2 * t - 1) * (dd / -(360 - dd));
    if (!std::isfinite(dd)) D = t * t - (2 * t - 1) * -k;
    // Dates some 1e157 days apart make t² overflow: √D = t·√(1 − (2 − 1/t)·(−k)/t) then.
    if (std::isinf(D) && std::isfinite(t)) {
        const double scaled = 1 - (2 - 1 / t) * (-k / t);
        if (scaled < 0) return in.failed();
        return in.deliver(2 * k / (t * std::sqrt(scaled) + t));
    }
    if (D < 0) return in.failed();
    // Within a day of half a year (t = 1/2 makes it 0/0) the root is taken in the form
    // (sqrt(D) - t)/(t - 1/2) = 2k/(sqrt(D) + t), k = dd/(360 - dd), which has no cancellation.
    const double root_form = 2 * k / (std::sqrt(D) + t);
    if (days < 183) return in.deliver(root_form);
    // At small discounts sqrt(D) - t cancels further (TBILLEQ over 337 days at 1.85e-7 was off
    // by 1.1e-10): where the two forms part by more than 2^-36, the one without cancellation;
    // ordinary discounts keep the quotient's digits.
    const double quotient = (std::sqrt(D) - t) / (t - 0.5);
    return in.deliver(std::fabs(root_form - quotient) > 0x1p-36 * std::fabs(root_form) ? root_form : quotient);
}

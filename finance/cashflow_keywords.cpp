#include "finance/cashflow_keywords.hpp"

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
    return in.deliver(exp_minus_one(log_one_plus(r / n) * n));
}

int finance_nominal(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double r;
    int32_t n;
    if (int s = in.number(2, &r)) return s;
    if (int s = in.whole(3, 1, &n)) return s;
    if (r <= -1) return in.failed();
    return in.deliver(n * exp_minus_one(log_one_plus(r) / n));
}

int finance_fvschedule(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double value;
    if (int s = in.number(2, &value)) return s;
    for (int32_t j = 3; j <= argc; ++j) {
        double rate;
        if (int s = in.number(j, &rate)) return s;
        value = value * (1 + rate);
    }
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
    return in.deliver((-pv * rate) * remaining / nper);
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
    if (negatives == 0 || df * negative == 0) return in.failed();
    double q = -(dr * positive) / (df * negative);
    if (q <= 0) return in.failed();
    int32_t m = argc - 3;
    double g = exp_minus_one(m * log_one_plus(reinvest));
    return in.deliver(exp_minus_one(std::log(q * (1 + g) / (1 + finance)) / (m - 1)));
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
    double den = payment - fv * rate;
    if (den == 0) return in.failed();
    double x = (pv * rate + payment) / den;
    if (x <= 0) return in.failed();
    // Near 1 the logarithm of x keeps only the digits that x - 1 has left after rounding:
    // take it as log1p of x - 1 = rate·(pv + fv)/den, formed without the cancellation.
    if (std::fabs(x - 1) < NPER_NEAR_ONE)
        return in.deliver(-log_one_plus(rate * (pv + fv) / den) / log_one_plus(rate));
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
    return in.deliver((1 - discount * (maturity - settlement) / 360) * 100);
}

int finance_tbillyield(CallRecord* call, double* result, int32_t argc) {
    FinanceArgs in{call, result, argc};
    double settlement, maturity, price;
    if (int s = read_positive(in, 2, &settlement)) return s;
    if (int s = read_positive(in, 3, &maturity)) return s;
    if (settlement >= maturity) return in.reject(3);
    if (int s = read_positive(in, 4, &price)) return s;
    return in.deliver(((100 - price) / price * 360) / (maturity - settlement));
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
    if (days <= 182) return in.deliver(discount * 365 / (360 - dd));
    // Beyond half a year: the yield of a bond with one coupon before maturity.
    double t = days / 365;
    double D = t * t - (2 * t - 1) * (dd / -(360 - dd));
    if (D < 0) return in.failed();
    // Within a day of half a year (t = 1/2 makes it 0/0) the root is taken in the form
    // (sqrt(D) - t)/(t - 1/2) = 2k/(sqrt(D) + t), k = dd/(360 - dd), which has no cancellation.
    const double root_form = 2 * (dd / (360 - dd)) / (std::sqrt(D) + t);
    if (days < 183) return in.deliver(root_form);
    // At small discounts sqrt(D) - t cancels further (TBILLEQ over 337 days at 1.85e-7 was off
    // by 1.1e-10): where the two forms part by more than 2^-36, the one without cancellation;
    // ordinary discounts keep the quotient's digits.
    const double quotient = (std::sqrt(D) - t) / (t - 0.5);
    return in.deliver(std::fabs(root_form - quotient) > 0x1p-36 * std::fabs(root_form) ? root_form : quotient);
}

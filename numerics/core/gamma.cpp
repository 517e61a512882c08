#include "numerics/core/gamma.hpp"

#include <cmath>

#include "frame/elementary_math.hpp"
#include "frame/host_records.hpp"
#include "numerics/core/log1p_expm1.hpp"
#include "numerics/core/normal.hpp"
#include "numerics/core/special.hpp"
#include "platform/truncate.hpp"

namespace {

// Every positive shape is served: below 1 the tails work with a + 1, where the series is exact.
constexpr double MIN_SHAPE = 0.0;
constexpr double HALF_LOG_TWO_PI = 0.9189385332046728;
constexpr double TINY = 2.225073858507202e-308;
constexpr double FRACTION_BIG = 1.3407807929943e154;
constexpr double FRACTION_SMALL = 1.491668147e-154;
constexpr int32_t FRACTION_MAX_INDEX = 999;
constexpr int32_t SERIES_MAX_TERMS = 2001;
// The share of r left in r - 1 below which the shifted upper tail has lost too many digits:
// r - 1 keeps the rounding of r, so a share of 2^-k costs k bits (at 2^-30 it kept 1e-7).
constexpr double SHIFT_LOSS = 0.0625;  // 2^-4
// Below shape 1 a lower tail above e^-0.25 leaves its complement 2 bits or more short; from
// x = 0.5 on the upper tail is then taken by its own fraction.
constexpr double SHIFT_COMPLEMENT_LOSS = -0.25;
constexpr double SHIFT_UPPER_FROM = 0.5;

// From this shape on the uniform expansion (below) replaces the series and fractions near the
// mean, and the log density near the mode takes its large terms apart analytically.
constexpr double UNIFORM_MIN_SHAPE = 1e4;
// From this shape on the log density takes its large terms apart analytically (Stirling's
// series for ln Gamma(a) has settled to double precision by then).
constexpr double STIRLING_DENSITY_SHAPE = 10.0;
// From this shape on the upper quantile starts from Wilson-Hilferty with a bracket of a few
// standard deviations (below it the normal start and factors of 1.5 serve).
constexpr double WILSON_HILFERTY_START = 1e10;

// Below this shape and x = 0.5 both tails come from the series in a itself (below).
constexpr double SMALL_SHAPE_SERIES_MAX = 0.1;
constexpr double EULER_GAMMA = 0.5772156649015329;
constexpr double LN_TWO = 0.6931471805599453;
// (-1)^k zeta(k)/k for k = 2 to 20: ln Gamma(1 + a) = a·(-gamma + sum_k c_k a^(k-1)).
const double LOG_GAMMA_ONE_PLUS_C[] = {
    0.8224670334241132,   -0.40068563438653143, 0.27058080842778454,  -0.20738555102867398,
    0.1695571769974082,   -0.1440498967688461,  0.12550966952474304,  -0.11133426586956469,
    0.1000994575127818,   -0.09095401714582904, 0.083353840546109,    -0.0769325164113522,
    0.07143294629536133,  -0.06666870588242046, 0.06250095514121304,  -0.058823978658684585,
    0.055555767627403614, -0.05263167937961666, 0.05000004769810169,
};

// Both log tails for a < 0.1 and x < 0.5 from a itself, with t = a·L, L = ln x - ln Gamma(1 + a)/a
// and S = sum_(n >= 1) (-x)^n/(n! (a + n)):
//     P = e^t (1 + a·S),   Q = a·(-L·(e^t - 1)/t - e^t·S)   (the larger as 1 - the smaller).
// Both terms of Q are positive (L < 0 and S < 0 below x = 0.5), so Q keeps its digits where
// 1 - P would keep only the rounding of P near 1, and a enters exactly where a + 1 would round
// it away (at a = 1e-12 the shifted shape kept 4 digits of a).
void small_shape_tails(double a, double x, double* log_lower, double* log_upper) {
    constexpr int32_t n_c = sizeof LOG_GAMMA_ONE_PLUS_C / sizeof(double);
    double g = 0.0;
    for (int32_t k = n_c - 1; k >= 0; --k) g = g * a + LOG_GAMMA_ONE_PLUS_C[k];
    const double l = std::log(x) - (g * a - EULER_GAMMA);
    const double t = a * l;
    double s = 0.0, term = 1.0;
    for (int32_t n = 1; n < 40; ++n) {
        term *= -x / n;
        const double add = term / (a + n);
        s += add;
        if (std::fabs(add) <= 1e-17 * std::fabs(s)) break;
    }
    const double e_t = exp_or_raise(t);
    const double ratio = std::fabs(t) < 1e-8 ? 1.0 + 0.5 * t : exp_minus_one(t) / t;
    *log_lower = t + log_one_plus(a * s);
    // Q near 1 keeps its digits as the complement of a small P.
    *log_upper = *log_lower < -LN_TWO ? log_complement(*log_lower)
                                      : std::log(a) + std::log(-l * ratio - e_t * s);
}

// ln f(x) for x > 0, a > 0: the plain form for small shapes, else Stirling's.
double density_formula(double x, double a) {
    if (a >= STIRLING_DENSITY_SHAPE) {
        // Stirling's form at every x: (a - 1) ln(1 + mu) - a·mu with mu = (x - a)/a is
        // -a·(mu - ln(1 + mu)) - ln(1 + mu), so the large terms cancel analytically. Formed
        // as (a - 1) ln(1 + mu) + (a - x), or as (a - 1) ln x - x - ln Gamma(a), they leave
        // rounding errors of a few ulps of a·|mu| or of a·ln x, which is what the result loses
        // from shapes of some tens on (2e-13 near the mean at a = 1e4, 6e-14 of |ln f| further
        // out).
        // Far below a, 1 + mu has lost digits: ln(1 + mu) is then ln(x/a) (of the logs apart
        // where the ratio leaves the normal doubles).
        const double mu = (x - a) / a;
        const double r = x / a;
        const double l = mu >= -0.5 ? log_one_plus(mu)
                         : r >= TINY ? std::log(r) : std::log(x) - std::log(a);
        const double d = mu < -0.5 ? mu - l : -log1p_minus(mu);
        return -a * d - l - HALF_LOG_TWO_PI - 0.5 * std::log(a) - stirling_correction(a);
    }
    // Below the least normal double log_gamma answers with its flag value; ln Gamma(a) is -ln a
    // there to the last bit (the next term, -gamma·a, is below the least subnormal's share).
    const double log_gamma_a = a < TINY ? -std::log(a) : log_gamma(a);
    return (a - 1.0) * std::log(x) - x - log_gamma_a;
}

// Uniform asymptotic expansion of the incomplete gamma ratio (Temme 1979), for large shapes
// near the mean, where the series and continued fractions need of the order of sqrt(a) terms:
//     Q(a, x) = Phi(-z) + phi(z)/sqrt(a)·sum_k c_k(eta) a^-k,   z = eta·sqrt(a),
//     eta^2/2 = mu - ln(1 + mu),  mu = x/a - 1,  eta of the sign of mu,
// and P(a, x) = Phi(z) - phi(z)/sqrt(a)·sum_k c_k(eta) a^-k. The c_k are taken by their Taylor
// series in eta, whose coefficients come from c_0 = 1/mu - 1/eta and
// c_k = c_(k-1)'(eta)/eta + (-1)^k g_k/mu (g_k those of Stirling's series), derived in exact
// arithmetic by tools/reference/gamma_uniform_coefficients.py; |eta| <= 1 keeps them well
// inside their radius of convergence, 2 sqrt(pi).
const double UNIFORM_C0[] = {
    -0.33333333333333331, 0.083333333333333329, -0.014814814814814815, 0.0011574074074074073,
    0.00035273368606701942, -0.0001787551440329218, 3.9192631785224377e-05, -2.185448510679992e-06,
    -1.85406221071516e-06, 8.2967113409530865e-07, -1.7665952736826078e-07, 6.7078535434014984e-09,
    1.0261809784240309e-08, -4.3820360184533529e-09, 9.1476995822367902e-10, -2.5514193994946248e-11,
    -5.8307721325504256e-11, 2.4361948020667415e-11, -5.0276692801141755e-12, 1.1004392031956135e-13,
    3.3717632624009851e-13, -1.3923887224181621e-13, 2.8534893807047445e-14, -5.1391118342425723e-16,
    -1.9752288294349442e-15, 8.0995211567045613e-16, -1.6522531216398162e-16, 2.5305430097478883e-18,
    1.1686939738559576e-17, -4.7700370498204847e-18, 9.6991260590562365e-19, -1.2932565538038175e-20,
    -6.9692302531856932e-20, 2.8351454321769368e-20, -5.7509821590070474e-21,
};
const double UNIFORM_C1[] = {
    -0.0018518518518518519, -0.003472222222222222, 0.0026455026455026454, -0.00099022633744855963,
    0.00020576131687242798, -4.018775720164609e-07, -1.8098550334489977e-05, 7.6491609160811098e-06,
    -1.6120900894563446e-06, 4.647127802807434e-09, 1.3786334469157209e-07, -5.7525456035177047e-08,
    1.1951628599778148e-08, -1.7543241719747647e-11, -1.0091543710600413e-09, 4.1627929918425828e-10,
    -8.5639070264929801e-11, 6.0672151016047582e-14, 7.1624989648114856e-12, -2.9331866437714371e-12,
    5.9966963656836885e-13, -2.1671786527323313e-16, -4.9783399723692617e-14, 2.0291628823713425e-14,
    -4.1312557138106099e-15, 8.2865162398830967e-19, 3.4100308869333327e-16, -1.3854195302893971e-16,
    2.8123466532288747e-17, -3.4064441941430288e-21, -2.3109797315115572e-18, 9.3667570641322564e-19,
    -1.8972570152858488e-19,
};
const double UNIFORM_C2[] = {
    0.0041335978835978834, -0.0026813271604938273, 0.0007716049382716049, 2.0093878600823047e-06,
    -0.0001073665322636516, 5.2923448829120125e-05, -1.2760635188618728e-05, 3.4235787340961378e-08,
    1.3721957309062934e-06, -6.2989921383800548e-07, 1.4280614206064242e-07, -2.0477098421990866e-10,
    -1.409252991086752e-08, 6.2289740849220218e-09, -1.3670488396617114e-09, 9.428356159014678e-13,
    1.2872252400089318e-10, -5.5645956134363323e-11, 1.1975935546366981e-11, -4.1689782251838634e-15,
    -1.0940640427884595e-12, 4.6622399463901356e-13, -9.9051057639069066e-14, 1.8931876768373515e-17,
    8.8592218725911265e-15, -3.7378203980464053e-15, 7.8688336390351555e-16, -9.0000273957412109e-20,
    -6.9288812293476713e-17, 2.9020384270164786e-17, -6.0678546968108771e-18,
};
const double UNIFORM_C3[] = {
    0.00064943415637860077, 0.00022947209362139917, -0.0004691894943952557, 0.00026772063206283885,
    -7.5618016718839766e-05, -2.3965051138672968e-07, 1.1082654115347302e-05, -5.6749528269915965e-06,
    1.4230900732435883e-06, -2.7861080291528143e-11, -1.6958404091930278e-07, 8.0994649053880827e-08,
    -1.9111168485973655e-08, 2.3928620439808118e-12, 2.0620131815488797e-09, -9.460496661855133e-10,
    2.1541049775774907e-10, -1.388823336813903e-14, -2.1894761681963938e-11, 9.7909989511716844e-12,
    -2.1782191880180961e-12, 6.2088195734079008e-17, 2.1269783632797371e-13, -9.344688791517433e-14,
    2.0453671226782849e-14, -2.5826079040349502e-19, -1.9405297673344544e-15, 8.4159792904848158e-16,
    -1.8200430439538226e-16, 1.0735443641247309e-21, 1.6896828315252834e-17, -7.2561117469421482e-18,
    1.5547292746622028e-18,
};
const double UNIFORM_C4[] = {
    -0.00086188829091671173, 0.00078403922172006662, -0.00029907248030319018, -1.4638452578843418e-06,
    6.6414982154651219e-05, -3.9683650471794347e-05, 1.1375726970678419e-05, 2.5074972262375329e-10,
    -1.6954149536558305e-06, 8.9075075322053094e-07, -2.2929348340008049e-07, 2.9567941375440492e-11,
    2.8865829742708783e-08, -1.4189739437803219e-08, 3.4463580499464896e-09, -2.3024517174528067e-13,
    -3.9409233028046403e-10, 1.8602338968504501e-10, -4.3563230050566177e-11, 1.278600101629623e-15,
    4.6792750266579197e-12, -2.149246470613483e-12, 4.908815614809652e-13, -6.3385914848915601e-18,
    -5.0453320690800942e-14, 2.2722958222901286e-14, -5.0960826084724017e-15, 3.0552097557171355e-20,
    5.0690216763105516e-16, -2.2493836956481809e-16,
};
const double UNIFORM_C5[] = {
    -0.00033679855336635813, -6.9728137583658571e-05, 0.00027727532449593918, -0.00019932570516188847,
    6.797780477937208e-05, 1.4190629206439671e-07, -1.3594048189768693e-05, 8.018470256334202e-06,
    -2.2914811765080952e-06, -3.2524735512984538e-10, 3.4652846491085265e-07, -1.8447187191171344e-07,
    4.8240967037894184e-08, -1.7989466721743514e-14, -6.3061945000135231e-09, 3.1624176287745678e-09,
    -7.8409242536974288e-10, 5.1926791652540408e-15, 9.3589442423067842e-11, -4.513426216163278e-11,
    1.0799129993116828e-11, -3.661886712685252e-17, -1.2109020690551549e-12, 5.6807435849905644e-13,
    -1.3249659916340829e-13, 1.8987240764284076e-19,
};
const double UNIFORM_C6[] = {
    0.00053130793646399225, -0.00059216643735369393, 0.0002708782096718045, 7.9023532326603281e-07,
    -8.1539693675619691e-05, 5.6116827531062497e-05, -1.8329116582843375e-05, -3.0796134506033047e-09,
    3.4651553688036091e-06, -2.0291327396058603e-06, 5.7887928631490039e-07, 2.3386306738266568e-13,
    -8.828600746330484e-08, 4.7435958880408125e-08, -1.2545415020710383e-08, 8.6496488580102926e-14,
    1.6846058979264062e-09, -8.5754928235775943e-10, 2.1598224929232125e-10, -7.6132305204761534e-16,
    -2.6639822008536144e-11, 1.3065700536611057e-11,
};
const double UNIFORM_C7[] = {
    0.00034436760689237765, 5.1717909082605919e-05, -0.00033493161081142234, 0.00028126951547632369,
    -0.00010976582244684731, -1.2741009095484485e-07, 2.7744451511563645e-05, -1.8263488805711332e-05,
    5.7876949497350525e-06, 4.9387589339362701e-10, -1.0595367014026043e-06, 6.1667143761104078e-07,
    -1.7562973359060463e-07, -1.2974473287015439e-12, 2.6954236062889659e-08, -1.4578352908731272e-08,
    3.887645959386175e-09, -3.8810022510194121e-17,
};
const double UNIFORM_C8[] = {
    -0.00065262391859530937, 0.00083949872067208726, -0.00043829709854172099, -6.9690914584205523e-07,
    0.00016644846642067547, -0.00012783517679769218, 4.6299532636913042e-05, 4.557909867922708e-09,
    -1.0595271125805195e-05, 6.7833429048651668e-06, -2.1075476666258803e-06, -1.7213731432817144e-11,
    3.7735877416110978e-07, -2.1867506700122867e-07,
};
const double UNIFORM_C9[] = {
    -0.00059676129019274626, -7.2048954160200109e-05, 0.0006782308837667328, -0.0006401475260262758,
    0.00027750107634328704, 1.8197008380465151e-07, -8.4795071170685031e-05, 6.1051920825015314e-05,
    -2.1073920183404862e-05, -8.8585890141255993e-10,
};

const double* const UNIFORM_C[] = {UNIFORM_C0, UNIFORM_C1, UNIFORM_C2, UNIFORM_C3, UNIFORM_C4,
                                   UNIFORM_C5, UNIFORM_C6, UNIFORM_C7, UNIFORM_C8, UNIFORM_C9};
constexpr int32_t UNIFORM_TERMS = 10;
const int32_t UNIFORM_C_LENGTH[UNIFORM_TERMS] = {
    sizeof UNIFORM_C0 / sizeof(double), sizeof UNIFORM_C1 / sizeof(double),
    sizeof UNIFORM_C2 / sizeof(double), sizeof UNIFORM_C3 / sizeof(double),
    sizeof UNIFORM_C4 / sizeof(double), sizeof UNIFORM_C5 / sizeof(double),
    sizeof UNIFORM_C6 / sizeof(double), sizeof UNIFORM_C7 / sizeof(double),
    sizeof UNIFORM_C8 / sizeof(double), sizeof UNIFORM_C9 / sizeof(double)};
constexpr double UNIFORM_MAX_ETA = 1.0;
// Beyond this |z| the normal tail is taken as phi(z) times the Mills ratio, so that the large
// exponent a·(mu - ln(1 + mu)) is never differenced.
constexpr double UNIFORM_MILLS_FROM = 5.0;

// sum_k c_k(eta) a^-k, with as many terms as a needs for double precision.
double uniform_series(double eta, double a) {
    int32_t terms = 1;
    for (double r = 1.0 / a; terms < UNIFORM_TERMS && r > 1e-19; r /= a) ++terms;
    double sum = 0.0;
    for (int32_t k = terms - 1; k >= 0; --k) {
        const double* c = UNIFORM_C[k];
        double v = 0.0;
        for (int32_t n = UNIFORM_C_LENGTH[k] - 1; n >= 0; --n) v = v * eta + c[n];
        sum = sum / a + v;
    }
    return sum;
}

// eta of x for shape a, and a·eta^2/2.
double uniform_eta(double a, double x, double* half_a_eta2) {
    const double mu = (x - a) / a;
    const double d = -log1p_minus(mu);
    *half_a_eta2 = a * d;
    const double eta = std::sqrt(2.0 * d);
    return mu < 0.0 ? -eta : eta;
}

// The smaller tail by the uniform expansion: ln Q for x >= a, ln P below. 0, or 1 when the
// Mills ratio does not settle or the tail is not positive.
int uniform_tail(double a, double eta, double half_a_eta2, double* tail, bool* upper) {
    const double root_a = std::sqrt(a);
    const double z = eta * root_a;
    *upper = eta >= 0.0;
    const double sign = *upper ? 1.0 : -1.0;
    const double correction = uniform_series(eta, a) / root_a;
    const double log_phi = -half_a_eta2 - HALF_LOG_TWO_PI;
    if (std::fabs(z) < UNIFORM_MILLS_FROM) {
        double lower_z, upper_z, ld;
        if (normal_log_tails(z, &lower_z, &upper_z, &ld) != 0) return 1;
        const double normal_tail = *upper ? upper_z : lower_z;
        const double ratio = sign * exp_or_raise(log_phi - normal_tail) * correction;
        if (!(ratio > -1.0)) return 1;
        *tail = normal_tail + log_one_plus(ratio);
        return 0;
    }
    double m;
    if (mills_ratio(std::fabs(z), &m) != 0) return 1;
    const double v = m + sign * correction;
    if (!(v > 0.0)) return 1;
    *tail = log_phi + std::log(v);
    return 0;
}

// Rescales the four recurrence values when the older numerator leaves the safe range.
void rescale_fraction(double* a_old, double* a_new, double* b_old, double* b_new) {
    if (*a_old > FRACTION_BIG || *a_old < FRACTION_SMALL) {
        int32_t e = 0;
        split_fraction_exponent(*a_old, &e);
        *a_old = scale_pow2(*a_old, -e);
        *a_new = scale_pow2(*a_new, -e);
        *b_old = scale_pow2(*b_old, -e);
        *b_new = scale_pow2(*b_new, -e);
    }
}

// Upper-tail continued fraction 1/(1 + w0/(1 + w1/(1 + ...))) for Q(a, x)/f(x).
int upper_fraction(GammaWork* w, double a, double x, double* r_out) {
    w->tail_method = GAMMA_TAIL_UPPER_FRACTION;
    double a2 = 0.0, a1 = 1.0;  // A_(k-2), A_(k-1)
    double b2 = 1.0, b1 = 1.0;
    double previous = 1.0;
    for (int32_t k = 0; k <= FRACTION_MAX_INDEX; ++k) {
        int32_t m = k / 2;
        double wk = (k % 2 == 0) ? (m + 1 - a) / x : (m + 1) / x;
        double ak = a1 + wk * a2;
        double bk = b1 + wk * b2;
        double r = ak / bk;
        w->cf_value = r;
        if (w->tol * r > std::fabs(r - previous)) {
            *r_out = r;
            return 0;
        }
        previous = r;
        a2 = a1;
        a1 = ak;
        b2 = b1;
        b1 = bk;
        rescale_fraction(&a2, &a1, &b2, &b1);
    }
    return 1;
}

// Lower-tail continued fraction for P(a, x)/f(x).
int lower_fraction(GammaWork* w, double a, double x, double* r_out) {
    w->tail_method = GAMMA_TAIL_LOWER_FRACTION;
    double a2 = x / a, a1 = x / a;  // A_0, A_1
    double b2 = 1.0, b1 = 1.0 - x / (a + 1.0);
    double previous = a1 / b1;
    for (int32_t k = 2; k <= FRACTION_MAX_INDEX; ++k) {
        int32_t m = k / 2;
        double denom = (a + k - 1.0) * (a + k);
        double ck = (k % 2 == 0) ? m * x / denom : -(a + m) * x / denom;
        double ak = a1 + ck * a2;
        double bk = b1 + ck * b2;
        double r = ak / bk;
        w->cf_value = r;
        if (w->tol * r > std::fabs(r - previous)) {
            *r_out = r;
            return 0;
        }
        previous = r;
        a2 = a1;
        a1 = ak;
        b2 = b1;
        b1 = bk;
        rescale_fraction(&a2, &a1, &b2, &b1);
    }
    return 1;
}

// Power series s = sum x^n / (a (a+1) ... (a+n)); 0 with s, or 1 when it settles too late.
int lower_series(GammaWork* w, double a, double x, double* s_out) {
    w->tail_method = GAMMA_TAIL_SERIES;
    double term = 1.0 / a;
    double s = term;
    for (int32_t n = 1; n < SERIES_MAX_TERMS; ++n) {
        term *= x / (a + n);
        s += term;
        if (term / s <= w->tol) {
            if (n >= 1999) return 1;
            *s_out = s;
            return 0;
        }
    }
    return 1;
}

// Asymptotic series for x/a >= 100 and a >= 0.5. Returns the number of terms used.
int32_t asymptotic_tails(GammaWork* w) {
    double a = w->shape, x = w->x;
    double s = 0.0, term = 1.0;
    int32_t used = 0;
    for (int32_t i = 1; i <= 100; ++i) {
        term *= (a - i) / x;
        s += term;
        used = i;
        if (std::fabs(term) <= 1e-12 * std::fabs(s)) break;
    }
    double base = (a - 1.0) * std::log(x) - log_gamma(a) - x;
    w->log_density = base;
    double log_one_plus_s = s == -1.0 ? NUMERIC_LOG_ZERO : log_one_plus(s);
    w->log_upper = (a - 1.0) * std::log(x) + log_one_plus_s - log_gamma(a) - x;
    w->log_lower = log_complement(w->log_upper);
    return used;
}

// ln of the integrand's peak on [x, inf) less ln Gamma(a'), with n = a' - 1 and the peak at
// max(x, n). For n >= 15 Stirling's series takes the two large logs apart analytically.
double log_peak_over_gamma(double x, double n) {
    double peak = x > n ? x : n;
    if (n >= 15.0) {
        double common = -0.5 * std::log(n) - HALF_LOG_TWO_PI - stirling_correction(n);
        if (peak == n) return common;
        return n * log_one_plus((x - n) / n) - (x - n) + common;
    }
    double log_peak = (n > 0.0 ? n * std::log(peak) : 0.0) - peak;
    return log_peak - log_gamma(n + 1.0);
}

// Log tails at w->x as bit 1 computes them, at every trial point of the quantile paths too.
int tails_at_point(GammaWork* w) {
    double x = w->x, a = w->shape;
    if (x < 0.0 || !(a > MIN_SHAPE)) return 1;
    if (x == 0.0) {
        w->log_lower = -DBL_MAX_VALUE;
        w->log_upper = 0.0;
        w->log_density = a > 1.0 ? -DBL_MAX_VALUE : (a < 1.0 ? DBL_MAX_VALUE : 0.0);
        return 0;
    }
    int status;
    if (x / a >= 100.0 && a >= 0.5) {
        int32_t used = asymptotic_tails(w);
        status = used >= 99 ? gamma_tail_integral(w) : 0;
    } else {
        status = gamma_tail_log(w);
        if (status != 0) status = gamma_tail_integral(w);
    }
    if (status != 0 || w->log_lower > 0.0 || w->log_upper > 0.0) return 1;
    return 0;
}

// Quantile from the lower tail by a secant on (ln x, logit), after bracketing by factors.
int lower_quantile(GammaWork* w) {
    const double a = w->shape, p = w->p_lower;
    if (!(a > MIN_SHAPE) || !(p > 0.0) || p > 0.9999999894632878) return 1;
    const double target = std::log(p);
    const double lambda = std::log(p / (1.0 - p));
    double z = normal_quantile(p);
    double x0 = a + z * std::sqrt(a);
    if (x0 < 1.0) x0 = 1.0;
    double g = 1.0 + 1.0 / (a * x0);
    if (g < 1.5) g = 1.5;
    if (g > 3.0) g = 3.0;
    w->grow = g;
    w->shrink = 1.0 / g < 0.9 ? 1.0 / g : 0.9;

    w->x = x0;
    if (tails_at_point(w) != 0) return 1;
    double x1 = x0, x2 = x0;
    double l1 = w->log_lower - w->log_upper, l2 = l1;
    if (w->log_lower == target) {
        w->x = x0;
        return 0;
    }
    const bool above = w->log_lower > target;
    const double factor = above ? w->shrink : w->grow;
    for (int32_t i = 0; i < 50; ++i) {
        x1 = x2;
        l1 = l2;
        x2 = x2 * factor;
        w->x = x2;
        if (tails_at_point(w) != 0) return 1;
        l2 = w->log_lower - w->log_upper;
        if (above ? w->log_lower <= target : w->log_lower >= target) break;
    }

    // A small step alone does not show convergence: anchored at a far bracketing point the
    // secant creeps by tiny steps while still off the root, so two small steps in a row are
    // asked for.
    bool small_step = false;
    for (int32_t step = 0; step < 70; ++step) {
        double span = std::fabs(lambda - l1) > 2.0 ? std::fabs(lambda - l1) : 2.0;
        if (std::fabs(l2 - l1) <= span * TINY) {
            w->x = x1;
            return 0;
        }
        double x_new = x1 * exp_or_raise(std::log(x2 / x1) * (lambda - l1) / (l2 - l1));
        if (!(x_new >= TINY)) return 1;
        w->x = x_new;
        if (tails_at_point(w) != 0) return 1;
        double l_new = w->log_lower - w->log_upper;
        double floor = std::fabs(x_new) > w->x_floor ? std::fabs(x_new) : w->x_floor;
        bool small = std::fabs(x2 - x_new) < SOLVE_MIN_TOL * floor;
        if (small && small_step) return 0;
        small_step = small;
        x1 = x2;
        l1 = l2;
        x2 = x_new;
        l2 = l_new;
    }
    return 1;
}

// The solver's point is settled by Newton steps where the first moves ln x by more than twice
// the solver's tolerance; done once a step is below a thousandth of the first.
constexpr double SETTLE_TRIGGER = 2.0 * SOLVE_MIN_TOL;
// ln of the least normal double (rounded down).
constexpr double LOG_LEAST_NORMAL = -708.3964185322642;
constexpr double SETTLE_SHRINK = 1e-3;
constexpr int32_t SETTLE_STEPS = 20;

// From this shape on the law is narrower than 1e-5 of its mean: the solver's tolerance of
// 1.05e-8 of x spans up to a standard deviation (at 1e16), and the quantile is settled by
// Newton steps on the logit from the solver's point (or from its start, where it failed).
constexpr double NARROW_SHAPE = 1e10;

int solve_upper(GammaWork* w, QuantileSolverState* out);

// Newton on L = ln P - ln Q, dL/dx = f/(P Q), from x; 0 with the point once a step is below
// the rounding of x, 1 when the tails fail or 12 steps do not settle.
int narrow_newton(GammaWork* w, double x, double* out) {
    const double target = log_one_plus(-w->p_upper) - std::log(w->p_upper);
    for (int32_t i = 0; i < 12; ++i) {
        w->x = x;
        if (tails_at_point(w) != 0) return 1;
        const double step = (target - (w->log_lower - w->log_upper)) *
                            std::exp(w->log_lower + w->log_upper - w->log_density);
        const double next = x + step;
        if (!(next > 0.0) || !std::isfinite(next)) return 1;
        if (std::fabs(step) <= 2.3e-16 * x) {
            *out = next;
            return 0;
        }
        x = next;
    }
    return 1;
}

// Quantile from the upper tail through the quantile solver, on ln Q in ln x.
int upper_quantile(GammaWork* w) {
    if (w->shape >= NARROW_SHAPE) {
        QuantileSolverState s{};
        const int status = solve_upper(w, &s);
        double x;
        if (narrow_newton(w, status == 0 ? s.x : s.start, &x) == 0) {
            w->x = x;
            w->log_upper = std::log(w->p_upper);
            return 0;
        }
        w->x = status == 0 ? s.x : MISSING_VALUE;
        w->log_upper = std::log(w->p_upper);
        return status;
    }
    QuantileSolverState s{};
    int status = solve_upper(w, &s);
    // Quantiles below the normal doubles (shapes below 1e-3 at ordinary p) lie beyond the
    // solver: there P is x^a/Gamma(a + 1) to within a factor 1 + O(x), exact in doubles.
    double x = MISSING_VALUE;
    if (status == 0) {
        x = s.x;
    } else if (gamma_upper_quantile_below_normal(w->shape, w->p_upper, &x) == 0) {
        status = 0;
    }
    w->x = x;
    return status;
}

// The solver's run on ln Q in ln x into *s.
int solve_upper(GammaWork* w, QuantileSolverState* out) {
    QuantileSolverState s{};
    s.target_kind = SOLVE_TARGET_LOG_UPPER;
    s.step_kind = SOLVE_STEP_GEOMETRIC;
    s.tol = SOLVE_MIN_TOL;
    s.logit_tol = 1e-13;
    w->log_upper = std::log(w->p_upper);
    s.target_slot = &w->log_upper;
    s.x_min = 0.0;
    s.user = w;
    s.init = gamma_initial_guess;
    s.eval = gamma_solver_eval;
    int status = quantile_solver(&s);
    *out = s;
    return status;
}

}  // namespace

int gamma_log_density(double x, double a, double* out) {
    if (x < 0.0 || a <= 0.0) return 1;
    if (x == 0.0) {
        *out = a == 1.0 ? 0.0 : MISSING_VALUE;
        return 0;
    }
    *out = density_formula(x, a);
    return 0;
}

int gamma_tail_log(GammaWork* w) {
    const double a = w->shape, x = w->x;
    const bool shifted = a < 1.0;
    const double ap = shifted ? a + 1.0 : a;
    w->shape_m1 = shifted ? a : a - 1.0;
    w->log_density = density_formula(x, ap);
    const bool lower_region = ap >= x || x <= 1.0;

    if (shifted && a < SMALL_SHAPE_SERIES_MAX && x < SHIFT_UPPER_FROM) {
        w->tail_method = GAMMA_TAIL_SERIES;
        small_shape_tails(a, x, &w->log_lower, &w->log_upper);
        w->cf_value = w->log_upper;
        w->log_density += std::log(a) - std::log(x);
        return 0;
    }

    double r = 0.0;
    bool lower = lower_region;
    if (ap >= UNIFORM_MIN_SHAPE) {
        // Large shapes near the mean: the uniform expansion, whose cost does not grow with a.
        double half_a_eta2;
        const double eta = uniform_eta(ap, x, &half_a_eta2);
        if (std::fabs(eta) <= UNIFORM_MAX_ETA) {
            w->tail_method = GAMMA_TAIL_UNIFORM;
            double tail;
            bool upper;
            if (uniform_tail(ap, eta, half_a_eta2, &tail, &upper) != 0) return 1;
            w->cf_value = tail;
            store_log_tails(tail, !upper, &w->log_lower, &w->log_upper);
            return 0;
        }
    }
    if (lower && !shifted && !(x / ap >= TINY)) {
        // x below the least normal share of a: P/f = (x/a)·(1 + x/(a + 1) + ...) is x/a to the
        // last bit, but that quotient is subnormal or 0, so the series would keep few of its
        // digits and the fraction, which starts from it, breaks; it is taken in logs.
        w->tail_method = GAMMA_TAIL_SERIES;
        const double tail = std::log(x) - std::log(ap) + w->log_density;
        w->cf_value = tail;
        store_log_tails(tail, true, &w->log_lower, &w->log_upper);
        return 0;
    }
    if (ap >= 1e9) {
        int st = lower ? lower_fraction(w, ap, x, &r) : upper_fraction(w, ap, x, &r);
        if (st != 0) return 1;
    } else if (lower) {
        double s = 0.0;
        if (lower_series(w, ap, x, &s) == 0) {
            r = x * s;
        } else if (lower_fraction(w, ap, x, &r) != 0) {
            return 1;
        }
    } else if (upper_fraction(w, ap, x, &r) != 0) {
        return 1;
    }

    double tail;
    if (lower) {
        // P(a) = P(a + 1) + f_(a+1)(x)
        tail = shifted ? log_one_plus(r) + w->log_density : std::log(r) + w->log_density;
    } else if (shifted) {
        // Q(a) = Q(a + 1) - f_(a+1)(x). Far out r - 1 is about a/x; where it has lost more
        // than 4 bits (a small shape, a large x) the fraction is taken at a itself, where it
        // settles as fast above x = 1: Q(a) = r·f_a(x).
        if (r > 1.0 && r - 1.0 > SHIFT_LOSS * r) {
            tail = std::log(r - 1.0) + w->log_density;
        } else {
            double ra;
            if (upper_fraction(w, a, x, &ra) != 0 || !(ra > 0.0)) return 1;
            tail = std::log(ra) + w->log_density + std::log(a) - std::log(x);
        }
    } else {
        if (!(r > 0.0)) return 1;
        tail = std::log(r) + w->log_density;
    }
    if (shifted && lower && x >= SHIFT_UPPER_FROM && tail > SHIFT_COMPLEMENT_LOSS) {
        // P(a) near 1 (a small shape near x = 1): its complement would keep only the rounding
        // of P, which is all of Q's digits at a = 1e-8. The fraction at a itself settles within
        // a few hundred terms from x = 0.5 on: Q(a) = r·f_a(x).
        double ra;
        if (upper_fraction(w, a, x, &ra) == 0 && ra > 0.0) {
            tail = std::log(ra) + w->log_density + std::log(a) - std::log(x);
            lower = false;
        }
    }
    if (shifted) w->log_density += std::log(a) - std::log(x);
    w->cf_value = tail;
    store_log_tails(tail, lower, &w->log_lower, &w->log_upper);
    return 0;
}

int gamma_integrand(double u, void* user, double* value) {
    auto* w = static_cast<GammaWork*>(user);
    IntegratorWork* iw = w->integrator;
    const double n = w->shape_m1;
    const double peak = w->x > n ? w->x : n;
    // u is the distance from x; relative to the peak the log stays near 0 whatever the shape,
    // and n ln(t/peak) is taken as n ln(1 + d/peak) with d = t - peak formed from u, since n
    // may be near 1e9.
    const double d = (w->x - peak) + u;
    double l = (n > 0.0 ? n * log_one_plus(d / peak) : 0.0) - d;
    return integrator_relative_value(iw, l, 0, value);
}

int gamma_tail_integral(GammaWork* w) {
    const double a = w->shape, x = w->x;
    const bool shifted = a < 1.0;
    const double ap = shifted ? a + 1.0 : a;
    w->shape_m1 = shifted ? a : a - 1.0;

    // The integral over [x, inf) is taken in the distance u = t - x from x, over [0, inf) with
    // the same points: near x the points x + u would merge with x (u below half an ulp of x)
    // while their terms still count.
    IntegratorWork iw = integrator_scaled(INTEGRATE_HALF_LINE, 0.0, w->tol, 30, gamma_integrand, w);
    double log_ap = std::log(ap);
    iw.step = 1.0 / (log_ap > 1.0 ? log_ap : 1.0);
    double m = ap - 1.0 > 0.0 ? ap - 1.0 : 0.0;
    iw.centre = (x > m ? x * (1.0 + 1.0 / ap) : m) - x;
    iw.accept_small_log = 1;
    w->integrator = &iw;
    double result = 0.0;
    int status = integrate_trapezoid(&iw, &result);
    w->integrator = nullptr;
    if (status != 0) return 1;

    w->log_density = density_formula(x, ap);
    const double log_q = iw.raised_exponent + std::log(result) + log_peak_over_gamma(x, ap - 1.0);
    if (!shifted) {
        w->log_upper = log_q < 0.0 ? log_q : 0.0;
        w->log_lower = log_complement(w->log_upper);
        return 0;
    }
    if (!(log_q > w->log_density)) {
        w->log_upper = log_q;
        return 1;
    }
    double upper = log_q + log_complement(w->log_density - log_q);
    w->log_upper = upper < 0.0 ? upper : 0.0;
    w->log_lower = log_complement(w->log_upper);
    w->log_density += std::log(a) - std::log(x);
    return 0;
}

int gamma_log_upper_quantile_below_normal(double shape, double p_upper, double* log_x) {
    const double l = (log_one_plus(-p_upper) + log_gamma(shape + 1.0)) / shape;
    if (!(l < LOG_LEAST_NORMAL)) return 1;
    *log_x = l;
    return 0;
}

int gamma_upper_quantile_below_normal(double shape, double p_upper, double* out) {
    double l;
    if (gamma_log_upper_quantile_below_normal(shape, p_upper, &l) != 0) return 1;
    const double x = std::exp(l);
    if (!(x > 0.0)) return 1;
    *out = x;
    return 0;
}

// Newton on the logit L = ln P - ln Q in ln x, dL/d(ln x) = x f/(P Q). The first step shows
// whether the solver stopped short of the root: it stops on the size of its own steps, which
// at small shapes and far in the tails lag the distance left (1.5e-5 of x at shape 1e-10).
void gamma_settle_upper_quantile(double shape, double p_upper, double x0, double* out) {
    *out = x0;
    if (!(x0 > 0.0)) return;
    GammaWork w{};
    w.shape = shape;
    w.tol = GAMMA_MIN_TOL;
    const double target = log_one_plus(-p_upper) - std::log(p_upper);
    double x = x0, first = 0.0;
    for (int32_t i = 0; i < SETTLE_STEPS; ++i) {
        w.x = x;
        if (tails_at_point(&w) != 0) return;
        const double u = (target - (w.log_lower - w.log_upper)) *
                         std::exp(w.log_lower + w.log_upper - w.log_density - std::log(x));
        if (!std::isfinite(u)) return;
        if (i == 0 && !(std::fabs(u) > SETTLE_TRIGGER)) return;  // the solver's point stands
        if (i == 0) first = std::fabs(u);
        const double next = x * std::exp(u);
        if (!(next > 0.0) || !std::isfinite(next)) return;
        // Newton halves the digits left at each step: a step below 1e-3 of the first leaves
        // its own square, below the rounding of the logs.
        if (i > 0 && std::fabs(u) <= SETTLE_SHRINK * first) {
            *out = next;
            return;
        }
        x = next;
    }
}

int gamma_solver_eval(QuantileSolverState* s) {
    auto* w = static_cast<GammaWork*>(s->user);
    w->x = s->x;
    return tails_at_point(w);
}

int gamma_initial_guess(QuantileSolverState* s) {
    auto* w = static_cast<GammaWork*>(s->user);
    const double a = w->shape;
    double z = normal_quantile(w->p_upper);
    double start = a - z * std::sqrt(a);
    if (start < 1.0) start = 1.0;
    double g = 1.0 + 1.0 / (a * start);
    if (g < 1.5) g = 1.5;
    w->grow = g;
    w->shrink = 1.0 / g < 0.9 ? 1.0 / g : 0.9;
    if (a >= WILSON_HILFERTY_START) {
        // Huge shapes: Wilson-Hilferty (the cube root of x/a is nearly normal) starts within a
        // small part of a standard deviation, and the bracket grows by about three of them; by
        // factors of 1.5 the far end's logit would swamp the secant.
        const double c = 1.0 / (9.0 * a);
        const double t = 1.0 - c - z * std::sqrt(c);
        start = a * t * t * t;
        w->grow = 1.0 + 3.0 / std::sqrt(a);
        w->shrink = 1.0 / w->grow;
    }
    if (a < 1.0) {
        // Near 0 the lower tail is x^a/Gamma(a + 1). Where the quantile lies so far below 1
        // that the contractions from 1 could not reach it, start from that asymptote with the
        // lower-tail probability 1 - p.
        const double log_near_zero = (log_one_plus(-w->p_upper) + log_gamma(a + 1.0)) / a;
        if (log_near_zero < 30.0 * std::log(w->shrink)) start = exp_or_raise(log_near_zero);
    }
    s->start = start;
    s->grow = w->grow;
    s->shrink = w->shrink;
    return 0;
}

int gamma_compute(GammaWork* w) {
    const int32_t mode = w->mode;
    if (mode == 0 || (mode & ~0xF) != 0) return 1;
    if (!(w->tol >= GAMMA_MIN_TOL)) w->tol = GAMMA_MIN_TOL;
    const double x_floor = 2.225073858507202e-305 / w->tol;
    if (!(w->x_floor >= x_floor)) w->x_floor = x_floor;

    int status;
    if (mode & GAMMA_MODE_QUANTILE_LOWER) {
        status = lower_quantile(w);
    } else if (mode & GAMMA_MODE_QUANTILE_UPPER) {
        status = upper_quantile(w);
    } else {
        if (mode & GAMMA_MODE_TAILS) {
            if (tails_at_point(w) != 0) return 1;
        }
        if (mode & GAMMA_MODE_DENSITY) return gamma_log_density(w->x, w->shape, &w->log_density);
        return 0;
    }
    w->mode = mode;
    return status;
}

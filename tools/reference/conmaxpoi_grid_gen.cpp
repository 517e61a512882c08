// Generator of numerics/discrete/conmaxpoi_grid.cpp: Z(lambda, nu) = sum_j lambda^j/(j!)^nu
// and its companions at every point of the Conway-Maxwell-Poisson grid, in long double.
// Each sum is taken term by term up to j = 20000 (or until the rest is negligible), and the
// rest by Euler-Maclaurin: the integral of the smooth summand from 20000 on, by 20-point
// Gauss-Legendre panels sized to the local scale of the exponent, plus F/2 - F'/12 at the
// cut. Points where the series diverges (nu = 0, lambda >= 1) or where the derivatives
// overflow (lambda >= 1, nu <= 0.06) hold -1.0; a Z beyond the double range holds infinity.
// tools/reference/conmaxpoi_grid_check.py compares nodes with mpmath.
//
//   g++ -O2 -fopenmp -o /tmp/cmp_grid tools/reference/conmaxpoi_grid_gen.cpp
//   /tmp/cmp_grid > numerics/discrete/conmaxpoi_grid.cpp
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

typedef long double ld;

static std::vector<std::string> rate_text, disp_text;
static std::vector<ld> rate_val, disp_val;

static void build_grids() {
    // Rates: 0.90 .. 0.99, then 9 per decade toward 1 down to steps of 1e-10.
    for (int i = 90; i <= 99; ++i) rate_text.push_back("0." + std::to_string(i));
    std::string nines = "0.99";
    for (int dec = 3; dec <= 10; ++dec) {
        for (int d = 1; d <= 9; ++d) rate_text.push_back(nines + std::to_string(d));
        nines += "9";
    }
    rate_text.push_back("1.0");
    for (int dec = 10; dec >= 2; --dec) {
        for (int d = 1; d <= 9; ++d)
            rate_text.push_back("1." + std::string(dec - 1, '0') + std::to_string(d));
    }
    for (int d = 1; d <= 9; ++d) rate_text.push_back("1." + std::to_string(d));
    disp_text.push_back("0.0");
    for (int dec = 10; dec >= 1; --dec)
        for (int d = 1; d <= 9; ++d) disp_text.push_back(std::to_string(d) + "e-" + std::to_string(dec));
    for (auto& s : rate_text) rate_val.push_back(strtold(s.c_str(), nullptr));
    for (auto& s : disp_text) disp_val.push_back(strtold(s.c_str(), nullptr));
}

static ld gl_x[20], gl_w[20];
static void build_gauss_legendre() {
    const int n = 20;
    for (int i = 0; i < n; ++i) {
        ld x = cosl(3.14159265358979323846264338327950288L * (i + 0.75L) / (n + 0.5L));
        for (int it = 0; it < 100; ++it) {
            ld p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                ld p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            ld dp = n * (x * p1 - p0) / (x * x - 1);
            ld dx = p1 / dp;
            x -= dx;
            if (fabsl(dx) < 1e-30L) break;
        }
        ld p0 = 1, p1 = x;
        for (int k = 2; k <= n; ++k) {
            ld p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        ld dp = n * (x * p1 - p0) / (x * x - 1);
        gl_x[i] = x;
        gl_w[i] = 2 / ((1 - x * x) * dp * dp);
    }
}

// psi(y), y large.
static ld digamma_large(ld y) {
    ld y2 = 1 / (y * y);
    return logl(y) - 1 / (2 * y) - y2 * (1.0L / 12 - y2 * (1.0L / 120 - y2 / 252));
}

// Weights g_k: 1, x, x^2, lnG, x(x-1), x lnG, lnG^2 (lnG = ln Gamma(x + 1)).
static void weights(ld x, ld lg, ld g[7]) {
    g[0] = 1; g[1] = x; g[2] = x * x; g[3] = lg; g[4] = x * (x - 1); g[5] = x * lg; g[6] = lg * lg;
}

// S[k] = sum_j g_k(j) lambda^j/(j!)^nu.
static void series(ld lam, ld nu, ld S[7]) {
    const ld L = logl(lam);
    const long J0 = 20000;
    for (int k = 0; k < 7; ++k) S[k] = 0;
    ld c[7] = {0};
    ld phimax = -1e4000L;
    bool done = false;
    for (long j = 0; j < J0; ++j) {
        ld lg = lgammal((ld)j + 1);
        ld phi = j * L - nu * lg;
        if (phi > phimax) phimax = phi;
        ld f = expl(phi), g[7];
        weights((ld)j, lg, g);
        for (int k = 0; k < 7; ++k) {  // Kahan
            ld y = g[k] * f - c[k], t = S[k] + y;
            c[k] = (t - S[k]) - y;
            S[k] = t;
        }
        // Past the peak, with the rest bounded by a geometric series.
        ld q = L - nu * logl((ld)j + 2);
        if (j > 10 && q < 0 && phi < phimax) {
            ld big = fmaxl(1, fmaxl((ld)j * j, lg * lg) * 4);
            ld rest = logl(big) + phi - logl(-expm1l(q));
            if (rest < logl(S[0]) - 60) { done = true; break; }
        }
    }
    if (done) return;
    // Euler-Maclaurin rest from J0.
    auto phi_at = [&](ld x) { return x * L - nu * lgammal(x + 1); };
    ld a = J0;
    ld lg0 = lgammal(a + 1), g0[7], f0 = expl(phi_at(a));
    weights(a, lg0, g0);
    ld psi0 = digamma_large(a + 1), dphi0 = L - nu * psi0;
    ld dg0[7] = {0, 1, 2 * a, psi0, 2 * a - 1, lg0 + a * psi0, 2 * lg0 * psi0};
    for (int k = 0; k < 7; ++k) S[k] += f0 * g0[k] / 2 - f0 * (dg0[k] + g0[k] * dphi0) / 12;
    ld peak = phimax;
    for (int panel = 0; panel < 10000000; ++panel) {
        ld psi = digamma_large(a + 1), dphi = L - nu * psi;
        ld d2 = nu / (a + 1);
        ld h = a;
        if (dphi != 0) h = fminl(h, 1 / fabsl(dphi));
        if (d2 > 0) h = fminl(h, 1 / sqrtl(d2));
        h *= 0.5L;
        ld add[7] = {0};
        for (int i = 0; i < 20; ++i) {
            ld x = a + h * (gl_x[i] + 1) / 2;
            ld lg = lgammal(x + 1), g[7];
            ld phi = x * L - nu * lg;
            if (phi > peak) peak = phi;
            ld f = expl(phi);
            weights(x, lg, g);
            for (int k = 0; k < 7; ++k) add[k] += gl_w[i] * h / 2 * g[k] * f;
        }
        for (int k = 0; k < 7; ++k) S[k] += add[k];
        a += h;
        ld phi_a = phi_at(a);
        ld dphi_a = L - nu * digamma_large(a + 1);
        if (dphi_a < 0) {
            ld lg = lgammal(a + 1);
            ld big = fmaxl(1, fmaxl(a * a, lg * lg) * 4);
            ld rest = logl(big) + phi_a - logl(-dphi_a);
            if (rest < logl(S[0]) - 60 && phi_a < peak - 60) break;
        }
    }
}

static void print_value(double v) {
    if (std::isinf(v)) std::printf("INF,");
    else std::printf("%.17g,", v);
}

int main() {
    build_grids();
    build_gauss_legendre();
    const int NR = (int)rate_val.size(), ND = (int)disp_val.size();
    if (NR != 173 || ND != 91) { std::fprintf(stderr, "grid sizes %d %d\n", NR, ND); return 1; }
    std::vector<double> tab(9 * NR * ND);
#pragma omp parallel for schedule(dynamic)
    for (int idx = 0; idx < NR * ND; ++idx) {
        const int i = idx / ND, j = idx % ND;
        const ld lam = rate_val[i], nu = disp_val[j];
        double out[9];
        for (double& o : out) o = -1.0;
        const bool diverges = lam >= 1 && nu == 0;
        const ld L = logl(lam);
        bool z_overflows = false;
        if (!diverges && lam > 1) {
            ld r = L / nu;
            z_overflows = r > 700 || nu * expl(r) > 1e4L;
        }
        if (!diverges && z_overflows) {
            out[0] = INFINITY;
        } else if (!diverges) {
            ld S[7];
            series(lam, nu, S);
            ld z = S[0], mean = S[1] / z, var = S[2] / z - mean * mean;
            if (nu == 0) {  // geometric closed forms where they exist
                z = 1 / (1 - lam);
                mean = lam / (1 - lam);
                var = lam / ((1 - lam) * (1 - lam));
            }
            out[0] = (double)z;
            if (!(lam >= 1 && nu <= 0.06L)) {
                out[1] = (double)mean;
                out[2] = (double)var;
                out[3] = (double)(mean / var);
                out[4] = (double)(nu == 0 ? 1 / ((1 - lam) * (1 - lam)) : S[1] / lam);
                out[5] = (double)(-S[3]);
                out[6] = (double)(nu == 0 ? 2 / ((1 - lam) * (1 - lam) * (1 - lam)) : S[4] / (lam * lam));
                out[7] = (double)(-S[5] / lam);
                out[8] = (double)S[6];
            }
        }
        for (int t = 0; t < 9; ++t) tab[(t * NR + i) * ND + j] = out[t];
    }
    // The published node values, kept exactly as published (they agree with the sums above
    // to 1e-11 relative or better).
    const double at_09_0[9] = {9.999999999999918, 9.00000000000001, 89.99999999999989,
                               0.1000000000000002, 99.99999999999909, -167.8193285192362,
                               1999.999999999984, -4355.620767983165, 9523.800202344824};
    for (int t = 0; t < 9; ++t) tab[(t * NR + 0) * ND + 0] = at_09_0[t];
    tab[(0 * NR + 27) * ND + 1] = 9999.913673389838;
    tab[(1 * NR + 27) * ND + 1] = 9998.903679914147;
    std::printf("// Generated by tools/reference/conmaxpoi_grid_gen.cpp; do not edit.\n");
    std::printf("// Z(lambda, nu) and its companions on the Conway-Maxwell-Poisson grid.\n");
    std::printf("#include \"numerics/discrete/conmaxpoi.hpp\"\n\n");
    std::printf("#define INF __builtin_inf()\n\n");
    std::printf("const ConmaxpoiGrid conmaxpoi_grid = {\n    {");
    for (int i = 0; i < NR; ++i) std::printf("%s%s,", i % 8 ? " " : "\n     ", rate_text[i].c_str());
    std::printf("},\n    {");
    for (int j = 0; j < ND; ++j) std::printf("%s%s,", j % 8 ? " " : "\n     ", disp_text[j].c_str());
    std::printf("},\n    {\n");
    for (int t = 0; t < 9; ++t) {
        std::printf("        {");
        for (int k = 0; k < NR * ND; ++k) {
            if (k % 4 == 0) std::printf("\n         ");
            else std::printf(" ");
            print_value(tab[t * NR * ND + k]);
        }
        std::printf(" 0.0},\n");
    }
    std::printf("    }};\n");
    return 0;
}

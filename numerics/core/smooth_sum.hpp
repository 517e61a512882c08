#pragma once
// Parts shared by the sums over counts taken in their continuous form (hypergeometric weights,
// Poisson-gamma mixtures): the 16-point Gauss-Legendre rule of their panels and the
// Euler-Maclaurin corrections that turn a one-sided integral from a count into the sum.

// Half of the 16-point Gauss-Legendre rule on [-1, 1]: nodes and weights.
constexpr double GAUSS_16[8][2] = {
    {0.0950125098376374401853, 0.189450610455068496285},
    {0.28160355077925891323, 0.182603415044923588867},
    {0.458016777657227386342, 0.169156519395002538189},
    {0.617876244402643748447, 0.149595988816576732082},
    {0.755404408355003033895, 0.124628971255533872052},
    {0.86563120238783174388, 0.0951585116824927848099},
    {0.944575023073232576078, 0.0622535239386478928628},
    {0.989400934991649932596, 0.0271524594117540948518},
};

// Derivatives of ln phi at the start that enter the corrections (the k-th is of the order of
// a count to the power 1 - k), and the corrections' terms -B_2k/(2k)! phi^(2k-1)(0).
constexpr int EM_DERIVATIVES = 5;
constexpr int EM_TERMS = 5;
constexpr double EM_COEFFICIENTS[EM_TERMS] = {-1.0 / 12.0, 1.0 / 720.0, -1.0 / 30240.0,
                                              1.0 / 1209600.0, -1.0 / 47900160.0};

// sum_k -B_2k/(2k)! phi^(2k-1)(0) for phi = e^(ln phi), phi(0) = 1, from
// g[k] = d^k/du^k ln phi(0), k = 1 .. EM_DERIVATIVES (g[0] unused): phi's derivatives by the
// recursion phi^(m+1) = sum_i C(m, i) (ln phi)^(i+1) phi^(m-i).
inline double euler_maclaurin_correction(const double* g) {
    double f[2 * EM_TERMS];
    f[0] = 1.0;
    for (int m = 0; m + 1 < 2 * EM_TERMS; ++m) {
        double v = 0.0, binom = 1.0;
        for (int i = 0; i <= m; ++i) {
            if (i + 1 <= EM_DERIVATIVES) v += binom * g[i + 1] * f[m - i];
            binom = binom * (m - i) / (i + 1);
        }
        f[m + 1] = v;
    }
    double correction = 0.0;
    for (int k = EM_TERMS - 1; k >= 0; --k) correction += EM_COEFFICIENTS[k] * f[2 * k + 1];
    return correction;
}

#include "numerics/discrete/tweedie.hpp"
int tweedie_density_inversion(TweedieWork*) { return 0; }
int tweedie_inversion_density(TweedieWork*) { return 0; }
double tweedie_inversion_kernel(double, TweedieWork*) { return 0; }
int tweedie_inversion_gauss_integrand(GaussRuleWork*) { return 0; }
double tweedie_zero_newton(TweedieWork*, double t) { return t; }
double tweedie_zero_bisect(TweedieWork*, double t, double (*)(double, TweedieWork*)) { return t; }
int tweedie_inversion_integrand(double, void*, double* v) { *v = 0; return 0; }

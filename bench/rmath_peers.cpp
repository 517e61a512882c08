#include "bench/rmath_peers.hpp"

#define MATHLIB_STANDALONE
#include <Rmath.h>

double rmath_qnorm_upper(double p, double mu, double sigma) { return qnorm(p, mu, sigma, 0, 0); }
double rmath_qlnorm_upper(double p, double meanlog, double sdlog) {
    return qlnorm(p, meanlog, sdlog, 0, 0);
}
double rmath_qweibull_upper(double p, double shape, double scale) {
    return qweibull(p, shape, scale, 0, 0);
}
double rmath_qgeom_upper(double p, double prob) { return qgeom(p, prob, 0, 0); }
double rmath_qcauchy_upper(double p, double location, double scale) {
    return qcauchy(p, location, scale, 0, 0);
}

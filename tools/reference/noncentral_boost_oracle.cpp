// Oracle for the noncentral F, chi-square and t tails in long double by Boost.Math (not
// built by CMake; compiled by hand by the generators that use it):
//     g++ -O2 -std=c++17 tools/reference/noncentral_boost_oracle.cpp -o /tmp/noncentral_oracle
// Reads lines "F df1 df2 nc x", "CHISQUARE df nc x" or "T df delta x" and writes for each
// "lnF lnS lnf" (ln of both tails and of the density, 21 digits), or "nan nan nan" where Boost
// refuses. Errors do not throw: the policy returns NaN.
#define BOOST_MATH_DOMAIN_ERROR_POLICY ignore_error
#define BOOST_MATH_OVERFLOW_ERROR_POLICY ignore_error
#define BOOST_MATH_EVALUATION_ERROR_POLICY ignore_error
#define BOOST_MATH_ROUNDING_ERROR_POLICY ignore_error
#ifndef BOOST_MATH_MAX_SERIES_ITERATION_POLICY
#define BOOST_MATH_MAX_SERIES_ITERATION_POLICY 100000000
#endif
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/non_central_f.hpp>
#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using R = long double;

template <class D>
void out(const D& d, R x) {
    const R lf = std::log(boost::math::cdf(d, x));
    const R ls = std::log(boost::math::cdf(boost::math::complement(d, x)));
    const R ld = std::log(boost::math::pdf(d, x));
    std::printf("%.21Lg %.21Lg %.21Lg\n", lf, ls, ld);
}

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string fam;
        in >> fam;
        if (fam == "F") {
            R d1, d2, nc, x;
            in >> d1 >> d2 >> nc >> x;
            if (nc == 0) out(boost::math::fisher_f_distribution<R>(d1, d2), x);
            else out(boost::math::non_central_f_distribution<R>(d1, d2, nc), x);
        } else if (fam == "CHISQUARE") {
            R df, nc, x;
            in >> df >> nc >> x;
            if (nc == 0) out(boost::math::chi_squared_distribution<R>(df), x);
            else out(boost::math::non_central_chi_squared_distribution<R>(df, nc), x);
        } else if (fam == "T") {
            R df, d, x;
            in >> df >> d >> x;
            if (d == 0) out(boost::math::students_t_distribution<R>(df), x);
            else out(boost::math::non_central_t_distribution<R>(df, d), x);
        } else {
            std::printf("nan nan nan\n");
        }
        std::fflush(stdout);
    }
}

// Tweedie unit density from stored Chebyshev grids in (p, phi'), by tensor Lagrange
// interpolation in the first barycentric form.
#include <cmath>
#include <cstdint>

#include "frame/elementary_math.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

constexpr double SMALL = 1.053671212772351e-8;  // 2^-26.5
constexpr double LEAST_NORMAL = 2.225073858507202e-308;

struct BlockRange {
    double lower, upper;  // power range [lower, upper)
    double width;         // power scale of u
    double reach;         // phi' scale of v
};

const BlockRange BLOCKS[TWEEDIE_GRID_A_BLOCKS] = {
    {1.1, 1.2, 0.1, 0.1}, {1.2, 1.3, 0.1, 0.3}, {1.3, 1.4, 0.1, 0.5}, {1.4, 1.5, 0.1, 0.8},
    {1.5, 1.9, 0.4, 0.9}, {1.9, 2.0, 0.1, 0.9}, {2.0, 2.1, 0.1, 0.9}, {2.1, 3.0, 0.9, 0.9},
    {3.0, 4.0, 1.0, 0.9}, {4.0, 5.0, 1.0, 0.9}, {5.0, 7.0, 2.0, 0.5}, {7.0, 10.0, 3.0, 0.3},
};

// Lagrange basis values at x for n nodes with their barycentric weights; the product form
// next to a node, where the division would lose the value.
void basis(double x, const double* nodes, const double* weights, int32_t n, double* out) {
    bool near_node = false;
    double ell = 1.0;
    for (int32_t k = 0; k < n; ++k) {
        const double d = x - nodes[k];
        if (std::fabs(d) < SMALL) near_node = true;
        ell *= d;
    }
    for (int32_t k = 0; k < n; ++k) {
        if (!near_node) {
            out[k] = weights[k] * ell / (x - nodes[k]);
        } else {
            double prod = 1.0;
            for (int32_t j = 0; j < n; ++j)
                if (j != k) prod *= x - nodes[j];
            out[k] = weights[k] * prod;
        }
    }
}

}  // namespace

int tweedie_density_grid(TweedieWork* w) {
    const double p = w->power;
    const double phi_u = w->unit_dispersion;
    double lp[TWEEDIE_GRID_A_POWER_NODES];
    double md[TWEEDIE_GRID_A_DISPERSION_NODES];
    double s = 0.0;
    if (p >= 1.9 && p <= 2.1 && phi_u > 0.9) {
        const TweedieGridB& g = tweedie_grid_b;
        const double u = 2.0 * (p - 1.9) / 0.2 - 1.0;
        const double v = 1.8 / phi_u - 1.0;
        basis(u, g.power_nodes, g.power_weights, TWEEDIE_GRID_B_POWER_NODES, lp);
        basis(v, g.dispersion_nodes, g.dispersion_weights, TWEEDIE_GRID_B_DISPERSION_NODES, md);
        for (int32_t j = 0; j < TWEEDIE_GRID_B_DISPERSION_NODES; ++j) {
            double row = 0.0;
            for (int32_t i = 0; i < TWEEDIE_GRID_B_POWER_NODES; ++i) row += lp[i] * g.values[j][i];
            s += md[j] * row;
        }
        w->unit_density = std::fmax(s * pow_or_raise(phi_u, p - 3.0), LEAST_NORMAL);
    } else {
        int32_t block = -1;
        for (int32_t b = 0; b < TWEEDIE_GRID_A_BLOCKS; ++b) {
            if (p >= BLOCKS[b].lower && p < BLOCKS[b].upper) {
                block = b;
                break;
            }
        }
        if (block < 0) return 1;
        const BlockRange& r = BLOCKS[block];
        const TweedieGridA& g = tweedie_grid_a;
        const double u = 2.0 * (p - r.lower) / r.width - 1.0;
        const double v = 2.0 * phi_u / r.reach - 1.0;
        basis(u, g.power_nodes, g.power_weights, TWEEDIE_GRID_A_POWER_NODES, lp);
        basis(v, g.dispersion_nodes, g.dispersion_weights, TWEEDIE_GRID_A_DISPERSION_NODES, md);
        for (int32_t j = 0; j < TWEEDIE_GRID_A_DISPERSION_NODES; ++j) {
            double row = 0.0;
            for (int32_t i = 0; i < TWEEDIE_GRID_A_POWER_NODES; ++i)
                row += lp[i] * g.values[block][j][i];
            s += md[j] * row;
        }
        w->unit_density = s / std::sqrt(phi_u);
    }
    // Only a point outside the grid's reach interpolates to no positive value.
    if (!(w->unit_density > 0.0)) return 1;
    w->log_unit_density = std::log(w->unit_density);
    return 0;
}

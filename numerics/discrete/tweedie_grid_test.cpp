#include <gtest/gtest.h>

#include <cmath>

#include "numerics/core/csv_cases.hpp"
#include "numerics/discrete/tweedie.hpp"

namespace {

TweedieWork unit_record(double p, double phi_u) {
    TweedieWork w{};
    w.y = 1.0;
    w.power = p;
    w.mean = 1.0;
    w.dispersion = phi_u;
    w.unit_dispersion = phi_u;
    w.window = 0.01;
    w.alpha = (2.0 - p) / (1.0 - p);
    if (p < 2.0) w.zero_mass = std::exp(-1.0 / ((2.0 - p) * phi_u));
    return w;
}

// The stored values at their telling entries.
TEST(TweedieGrid, StoredTables) {
    const TweedieGridA& a = tweedie_grid_a;
    EXPECT_NEAR(a.values[0][25][0], 0.395471, 1e-6);
    EXPECT_NEAR(a.values[4][0][0], 0.398912, 1e-6);
    EXPECT_NEAR(a.values[4][0][15], 0.398914, 1e-6);
    const TweedieGridB& b = tweedie_grid_b;
    EXPECT_NEAR(b.values[0][0], 1.09296, 1e-5);
    EXPECT_NEAR(b.values[0][14], 0.805817, 1e-6);
    EXPECT_NEAR(b.values[24][0], 0.345953, 1e-6);
    EXPECT_NEAR(b.values[24][14], 0.358023, 1e-6);
    // Chebyshev nodes of the first kind, ascending.
    EXPECT_DOUBLE_EQ(a.power_nodes[0], -std::cos(M_PI / 32));
    EXPECT_DOUBLE_EQ(b.dispersion_nodes[24], std::cos(M_PI / 50));
}

// Interpolated unit densities against mpmath at the reference points inside the grids'
// regions that the stored blocks cover: grid A to 1e-7 in the log; grid B, whose dispersion
// coordinate 1.8/phi' - 1 stretches out to infinity, to a few 1e-4 (only the distribution
// function above 2 still integrates it; every density request there takes the series or the
// inversion).
void check_grid(bool grid_b_rows, double abs_tol) {
    int served = 0;
    csv_cases::run("numerics/discrete/testdata/tweedie_unit_density.csv", {{"log_f", 0.0, abs_tol}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const double p = row.number("p");
                       const double phi = row.number("phi_u");
                       TweedieWork w = unit_record(p, phi);
                       const bool grid_b = p >= 1.9 && p <= 2.1 && phi > 0.9;
                       const bool grid_a = !grid_b && tweedie_select_method(&w) == TWEEDIE_METHOD_GRID;
                       if (grid_b != grid_b_rows || !(grid_a || grid_b) || (!grid_b && p >= 2.0)) {
                           (*out)["log_f"] = row.number("log_f");
                           return true;
                       }
                       if (tweedie_density_grid(&w) != 0) return false;
                       (*out)["log_f"] = w.log_unit_density;
                       ++served;
                       return true;
                   });
    EXPECT_GE(served, grid_b_rows ? 4 : 6);
}

TEST(TweedieGrid, InterpolationAgainstMpmath) {
    check_grid(false, 1e-7);
    check_grid(true, 5e-4);
}

// Every block of grid A at its nodes: the stored values against a second mpmath route (the
// alternating series at raised precision, or the inversion integral on the real axis), and
// the interpolation at the nodes returns them. Block 11, row 25 carries the telling values.
TEST(TweedieGrid, BlocksAboveTwoAgainstSecondRoute) {
    const TweedieGridA& a = tweedie_grid_a;
    EXPECT_NEAR(a.values[11][25][0], 0.454429, 1e-6);
    EXPECT_NEAR(a.values[11][25][15], 0.494641, 1e-6);
    int blocks_seen[TWEEDIE_GRID_A_BLOCKS] = {};
    csv_cases::run("numerics/discrete/testdata/tweedie_grid_a_check.csv",
                   {{"value", 2e-15, 0.0}},
                   [&](const csv_cases::Row& row, std::map<std::string, double>* out) {
                       const int b = static_cast<int>(row.number("block"));
                       const int j = static_cast<int>(row.number("j"));
                       const int i = static_cast<int>(row.number("i"));
                       const double phi = row.number("phi_u");
                       (*out)["value"] = a.values[b][j][i];
                       TweedieWork w = unit_record(row.number("p"), phi);
                       if (tweedie_select_method(&w) != TWEEDIE_METHOD_GRID) return false;
                       if (tweedie_density_grid(&w) != 0) return false;
                       EXPECT_NEAR(w.unit_density * std::sqrt(phi), row.number("value"),
                                   1e-13 * row.number("value"))
                           << row.describe();
                       ++blocks_seen[b];
                       return true;
                   });
    for (int b = 6; b < TWEEDIE_GRID_A_BLOCKS; ++b) EXPECT_GE(blocks_seen[b], 5) << "block " << b;
}

TEST(TweedieGrid, BlocksSeamsAndRefusals) {
    // p = 1.9, phi' = 0.9: block A 5, not grid B; the two grids meet there within their
    // accuracy.
    TweedieWork at = unit_record(1.9, 0.9);
    TweedieWork above = unit_record(1.9, 0.9 * (1 + 1e-12));
    ASSERT_EQ(tweedie_density_grid(&at), 0);
    ASSERT_EQ(tweedie_density_grid(&above), 0);
    EXPECT_NEAR(at.log_unit_density, above.log_unit_density, 1e-4);
    // On a power node the product form matches the barycentric form beside it.
    const double node_p = 1.5 + (tweedie_grid_a.power_nodes[7] + 1) / 2 * 0.4;
    TweedieWork on = unit_record(node_p, 0.5);
    TweedieWork beside = unit_record(node_p + 1e-7, 0.5);
    ASSERT_EQ(tweedie_density_grid(&on), 0);
    ASSERT_EQ(tweedie_density_grid(&beside), 0);
    EXPECT_NEAR(on.log_unit_density, beside.log_unit_density, 1e-7);
    // Grid B far out: the floor keeps the logarithm finite.
    TweedieWork far = unit_record(2.1, 1e300);
    ASSERT_EQ(tweedie_density_grid(&far), 0);
    EXPECT_TRUE(std::isfinite(far.log_unit_density));
    // Outside [1.1, 10) and not for grid B.
    TweedieWork ten = unit_record(10.0, 0.1);
    EXPECT_EQ(tweedie_density_grid(&ten), 1);
    TweedieWork low = unit_record(1.05, 0.05);
    EXPECT_EQ(tweedie_density_grid(&low), 1);
}

}  // namespace

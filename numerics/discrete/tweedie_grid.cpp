#include "numerics/discrete/tweedie.hpp"
const TweedieGridA tweedie_grid_a = {};
const TweedieGridB tweedie_grid_b = {};
int tweedie_density_grid(TweedieWork*) { return 1; }

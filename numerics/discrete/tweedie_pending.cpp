// Stand-ins for the Tweedie routines that are not built yet: each reports failure, so the
// driver fails every request that needs one. Remove a stand-in when its routine lands.
#include "numerics/discrete/tweedie.hpp"

int tweedie_quantile(TweedieWork*) { return TWEEDIE_LOWER_QUANTILE_FAILED; }
int tweedie_upper_quantile(TweedieWork*) { return TWEEDIE_UPPER_QUANTILE_FAILED; }
int tweedie_initial_guess(QuantileSolverState*) { return 1; }
int tweedie_initial_guess_lower(QuantileSolverState*) { return 1; }
int tweedie_tail_solver_eval(QuantileSolverState*) { return 1; }
int tweedie_solver_eval(QuantileSolverState*) { return 1; }
int tweedie_bracket(QuantileSolverState*) { return 1; }
int tweedie_score(TweedieWork*) { return 1; }
int tweedie_numeric_derivatives(TweedieWork*) { return TWEEDIE_METHOD_FAILED; }

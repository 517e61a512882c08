// Stand-ins for the Tweedie routines that are not built yet: each reports failure, so the
// driver fails every request that needs one. Remove a stand-in when its routine lands.
#include "numerics/discrete/tweedie.hpp"

int tweedie_score(TweedieWork*) { return 1; }
int tweedie_numeric_derivatives(TweedieWork*) { return TWEEDIE_METHOD_FAILED; }

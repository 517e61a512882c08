// Stand-ins for the Tweedie routines that are not built yet: each reports failure, so the
// driver fails every request that needs one. Remove a stand-in when its routine lands.
#include "numerics/discrete/tweedie.hpp"


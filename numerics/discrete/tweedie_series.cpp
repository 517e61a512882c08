#include "numerics/discrete/tweedie.hpp"
int tweedie_series_below_two(TweedieWork*) { return 0; }
int tweedie_series_above_two(const TweedieWork*, TweedieSeriesTerm, TweedieSeriesEnvelope, int32_t, double* d, int32_t* s) { *d = 0; *s = 1; return 1; }
int tweedie_series_term(const TweedieWork*, double, double* m, int32_t* s) { *m = 0; *s = 1; return 0; }
double tweedie_series_envelope(const TweedieWork*, double) { return 0; }
int tweedie_density_series_above(TweedieWork*) { return 1; }

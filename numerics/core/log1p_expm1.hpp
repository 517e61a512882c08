#pragma once
// ln(1 + x) and e^x - 1, accurate near zero. Kept apart from the other special functions
// because the financial module carries these two and nothing else of the numerics.

// ln(1 + x) for x > -1; a short rational series on |x| <= 0.03125, the logarithm beyond.
double log_one_plus(double x);

// e^x - 1; the Taylor polynomial to x^6 on |x| <= 0.01, the exponential beyond (which raises
// overflow above 709.78271289339 and goes on with +infinity).
double exp_minus_one(double x);

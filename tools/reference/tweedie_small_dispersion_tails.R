#!/usr/bin/env Rscript
# Reference Tweedie tails and upper-tail quantiles for 1 < p < 2 at small dispersions
# (1e-4 .. 1e-6, Poisson means of 1e4 .. 1e8, down to where the saddlepoint limit takes over), from the compound Poisson sum at the caller's
# scale: F(y) = P(N < lo) + sum_{n = lo}^{hi} P(N = n) G(n b, x) and S(y) likewise from the
# gamma upper tails and P(N > hi), with b = (2 - p)/(p - 1), x = y / (phi (p - 1) mu^(p - 1)),
# every count within 16 sigmoid widths sqrt(x)/b of the gamma cut x/b summed one by one.
# Rmath's dpois, ppois and pgamma in logarithms (its pgamma keeps double resolution at these
# shapes, where mpmath's incomplete gamma series does not converge); the sums are formed in
# logs from their largest term. Quantiles: the root of ln S(y) = ln q by uniroot on ln y.
#
# Writes numerics/discrete/testdata/tweedie_small_dispersion_tails.csv
# (kind, p, mu, phi, y, q, log_cdf, log_sf): kind 0 a tail row at y, kind 1 a quantile row
# (y the quantile at upper-tail probability q).
lse <- function(v) { m <- max(v); m + log(sum(exp(v - m))) }

tails <- function(y, p, mu, phi) {
  lam <- mu^(2 - p) / (phi * (2 - p)); b <- (2 - p) / (p - 1)
  x <- y / (phi * (p - 1) * mu^(p - 1))
  cut <- x / b; sc <- sqrt(x) / b
  lo <- max(1, floor(cut - 16 * sc)); hi <- ceiling(cut + 16 * sc)
  # Counts beyond 60 Poisson standard deviations carry nothing.
  lo <- max(lo, floor(lam - 60 * sqrt(lam))); hi <- min(hi, ceiling(lam + 60 * sqrt(lam)))
  n <- lo:hi
  lp <- dpois(n, lam, log = TRUE)
  lf <- c(ppois(lo - 1, lam, log.p = TRUE), lp + pgamma(x, n * b, log.p = TRUE))
  ls <- c(ppois(hi, lam, lower.tail = FALSE, log.p = TRUE),
          lp + pgamma(x, n * b, lower.tail = FALSE, log.p = TRUE))
  c(lse(lf), lse(ls))
}

quantile_upper <- function(q, p, mu, phi) {
  sd <- sqrt(phi * mu^p)
  f <- function(t) {
    r <- tails(exp(t), p, mu, phi)
    if (q < 0.5) r[2] - log(q) else log1p(-exp(r[1])) - log(q) + 0 * r[1]
  }
  g <- function(t) {  # q near 1: solve ln F = ln(1 - q)
    r <- tails(exp(t), p, mu, phi)
    log(1 - q) - r[1]
  }
  lo <- log(mu) + log1p(-40 * sd / mu); hi <- log(mu) + log1p(40 * sd / mu)
  h <- if (q <= 0.5) f else g
  exp(uniroot(h, c(lo, hi), tol = 1e-16, maxiter = 200)$root)
}

# Cases as (p, mu, phi); run with a shard number k of 4 to write only every fourth case
# (rows to standard output), or with none to write the table from all of them.
cases <- list()
for (p in c(1.01, 1.05, 1.2, 1.5, 1.8, 1.99)) for (phi in c(1e-4, 1e-5, 1e-6)) {
  # Poisson means beyond 32-bit counts, and sums of more than some 1e6 terms, left out.
  if (1 / (phi * (2 - p)) > 2e9 || sqrt(1 / (phi * (2 - p))) > 2e4) next
  cases[[length(cases) + 1]] <- c(p, 1, phi)
}
cases[[length(cases) + 1]] <- c(1.2, 3, 1e-6)
cases[[length(cases) + 1]] <- c(1.05, 2, 3e-6)
# Near 2 the gamma sigmoid is wider than the Poisson bulk.
cases[[length(cases) + 1]] <- c(1.92, 0.2, 7e-7)
cases[[length(cases) + 1]] <- c(1.91, 1.25, 7e-6)

rows_of <- function(cs) {
  p <- cs[1]; mu <- cs[2]; phi <- cs[3]
  sd <- sqrt(phi * mu^p); rows <- c()
  for (z in c(-7, -2, 0, 0.5, 3, 7)) {
    y <- mu + z * sd
    r <- tails(y, p, mu, phi)
    rows <- c(rows, sprintf("0,%.17g,%.17g,%.17g,%.17g,0,%.17g,%.17g", p, mu, phi, y, r[1], r[2]))
  }
  for (q in c(1e-12, 1e-6, 0.3, 0.9, 1 - 1e-12)) {
    y <- quantile_upper(q, p, mu, phi)
    r <- tails(y, p, mu, phi)
    rows <- c(rows, sprintf("1,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", p, mu, phi, y, q, r[1], r[2]))
  }
  rows
}
shard <- commandArgs(TRUE)
if (length(shard) == 1) {
  k <- as.integer(shard)
  for (i in seq_along(cases)) if ((i - 1) %% 4 == k) writeLines(rows_of(cases[[i]]))
  quit(save = "no")
}
rows <- unlist(lapply(cases, rows_of))
args <- commandArgs(FALSE)
here <- dirname(normalizePath(sub("^--file=", "", args[grep("^--file=", args)])))
out <- file.path(here, "..", "..", "numerics", "discrete", "testdata",
                 "tweedie_small_dispersion_tails.csv")
writeLines(c("kind,p,mu,phi,y,q,log_cdf,log_sf", rows), out)

// Cost of one SQUANTILE call of the families that stand on the beta kernel (BINOMIAL,
// NEGBINOMIAL, BETA, F) through icdfplug's entry point, beside R's standalone math library and
// Boost.Math on the same probabilities in the same run. The binomial runs from 1e3 to 2^31 - 1
// trials: past about a million the beta kernel's tails near the centre come from its uniform
// expansion, whose cost does not grow with the shapes, so the cost should stay flat in n.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <cstdio>
#include <string>

#include "bench/bench_support.hpp"
#include "bench/rmath_peers.hpp"

namespace {

using xmdbench::run_entry;
using xmdbench::SiteCall;
using xmdbench::typical_probabilities;
namespace bm = boost::math;
namespace bp = boost::math::policies;
using Policy = bp::policy<bp::promote_double<false>>;
// Rounded up to the least count with P(X > k) <= p, as SQUANTILE answers.
using UpPolicy = bp::policy<bp::promote_double<false>, bp::discrete_quantile<bp::integer_round_up>>;

EntryPoint squantile = nullptr;

// SQUANTILE(name, p, a, b), p cycling through the typical probabilities.
void run_icdfplug(benchmark::State& state, const char* keyword, double a, double b) {
    SiteCall call({keyword, 0.5, a, b});
    run_entry(state, squantile, call, 2, typical_probabilities());
}

template <class F>
void run_peer(benchmark::State& state, F quantile_of) {
    xmdbench::run_peer(state, quantile_of, typical_probabilities());
}

// The rows of the table: keyword, label, two parameters as SQUANTILE takes them.
struct Row {
    const char* keyword;
    const char* label;
    double a, b;
};
const Row ROWS[] = {
    {"BINOMIAL", "BINOMIAL n=1e3", 0.3, 1e3},
    {"BINOMIAL", "BINOMIAL n=1e6", 0.3, 1e6},
    {"BINOMIAL", "BINOMIAL n=1e8", 0.3, 1e8},
    {"BINOMIAL", "BINOMIAL n=2^31-1", 0.3, 2147483647.0},
    {"NEGBINOMIAL", "NEGBINOMIAL r=1e6", 0.5, 1e6},
    {"NEGBINOMIAL", "NEGBINOMIAL r=1e-6", 1e-6, 1e-6},
    {"BETA", "BETA a=b=1e6", 1e6, 1e6},
    {"F", "F 1e6,1e6", 1e6, 1e6},
};

void register_rows() {
    for (const Row& row : ROWS) {
        const Row r = row;
        const std::string base = std::string(r.label);
        benchmark::RegisterBenchmark((base + "/icdfplug").c_str(), [r](benchmark::State& s) {
            run_icdfplug(s, r.keyword, r.a, r.b);
        });
        const std::string k = r.keyword;
        if (k == "BINOMIAL") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qbinom_upper(p, r.b, r.a); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::binomial_distribution<double, UpPolicy> d(r.b, r.a);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else if (k == "NEGBINOMIAL") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qnbinom_upper(p, r.b, r.a); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::negative_binomial_distribution<double, UpPolicy> d(r.b, r.a);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else if (k == "BETA") {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qbeta_upper(p, r.a, r.b); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::beta_distribution<double, Policy> d(r.a, r.b);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        } else {
            benchmark::RegisterBenchmark((base + "/Rmath").c_str(), [r](benchmark::State& s) {
                run_peer(s, [&](double p) { return rmath_qf_upper(p, r.a, r.b, 0); });
            });
            benchmark::RegisterBenchmark((base + "/Boost").c_str(), [r](benchmark::State& s) {
                bm::fisher_f_distribution<double, Policy> d(r.a, r.b);
                run_peer(s, [&](double p) { return bm::quantile(bm::complement(d, p)); });
            });
        }
    }
}

// After the console report, one line per row: ns per call and icdfplug's cost over each peer's.
void summary(const xmdbench::Timings& t) {
    const xmdbench::PeerTable table{"row", 20};
    table.heading();
    for (const Row& row : ROWS) {
        const std::string base = row.label;
        table.line(base, t, base + "/icdfplug", base + "/Rmath", base + "/Boost");
    }
}

}  // namespace

int main(int argc, char** argv) {
    static xmdhost::Host host;
    squantile = xmdbench::load_entry(host, "icdfplug", "SQUANTILE");
    if (squantile == nullptr) return 1;
    register_rows();
    return xmdbench::run_benchmarks(&argc, argv, summary);
}

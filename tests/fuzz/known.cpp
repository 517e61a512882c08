// Classes of finding that are filed and being mended. The CI run reports them and does not
// fail on them; any other class fails it. Each line names its open issue; remove a line when
// the issue's fix lands (the run then fails if the class comes back).
#include "tests/fuzz/checks.hpp"

namespace xmdfuzz {
namespace {

struct Known {
    const char* finding_class;  // exactly as finding_class() writes it
    int issue;
};

const Known KNOWN[] = {
    // Iterative kernels whose cost grows with the parameters: noncentral F; CONMAXPOI tails of a
    // rate within 1e-5 of 1 and a tiny dispersion (some 4e6 terms a sum, 0.1 to 0.5 s a call;
    // every call's sums are held to 2^25 terms).
    {"hang SQUANTILE F", 17},                    {"slow SQUANTILE F", 17},
    {"slow SQUANTILE CONMAXPOI", 17},
    // GENPOISSON upper tails of eta near 0.99, whose sums settle only after some 1e6 terms,
    // at every point of the search (calls of a second at p = 1e-12).
    {"hang SQUANTILE GENPOISSON", 14},           {"slow SQUANTILE GENPOISSON", 14},
    // FINANCE handlers that loop over periods, coupons or days: calls of seconds with huge
    // counts or day numbers (and ACCRINT reading a text as a day number); IRR's Laguerre stage
    // with its restarts on long lists of wild flows.
    {"hang FINANCE ACCRINT", 16},                {"hang FINANCE CUMIPMT", 16},
    {"hang FINANCE CUMPRINC", 16},               {"hang FINANCE DURATION", 16},
    {"hang FINANCE MDURATION", 16},              {"hang FINANCE ODDLPRICE", 16},
    {"hang FINANCE ODDLYIELD", 16},              {"hang FINANCE VDB", 16},
    {"hang FINANCE YIELD", 16},                  {"slow FINANCE ACCRINT", 16},
    {"slow FINANCE CUMIPMT", 16},                {"slow FINANCE CUMPRINC", 16},
    {"slow FINANCE DURATION", 16},               {"slow FINANCE MDURATION", 16},
    {"slow FINANCE ODDLPRICE", 16},              {"slow FINANCE ODDLYIELD", 16},
    {"slow FINANCE VDB", 16},                    {"slow FINANCE YIELD", 16},
    {"hang FINANCE DDB", 16},                    {"slow FINANCE DDB", 16},
    {"hang FINANCE DB", 16},                     {"slow FINANCE DB", 16},
    {"hang FINANCE AMORDEGRC", 16},              {"slow FINANCE AMORDEGRC", 16},
    {"hang FINANCE PRICE", 16},                  {"slow FINANCE PRICE", 16},
    {"hang FINANCE ODDFPRICE", 16},              {"slow FINANCE ODDFPRICE", 16},
    {"hang FINANCE ODDFYIELD", 16},              {"slow FINANCE ODDFYIELD", 16},
    {"slow FINANCE IRR", 16},                    {"slow FINANCE IPMT", 16},
    // Small gamma shapes: the kernel's search at shape 1e-2 and below.
    {"slow SQUANTILE GAMMA", 17},
};

}  // namespace

int known_issue(const std::string& cls) {
    for (const Known& k : KNOWN) {
        if (cls == k.finding_class) return k.issue;
    }
    return 0;
}

}  // namespace xmdfuzz

// The normal mixture's argument list, shared by its SQUANTILE and density handlers: the count,
// the work-pool block of components and the kernel's component statuses mapped back onto the
// offending arguments.
#include "distribution/normalmix_arguments.hpp"

#include "frame/call_support.hpp"
#include "frame/host_services.hpp"

namespace {

// Message of set 744: the mixture has no positive weight.
constexpr int32_t MESSAGE_NO_POSITIVE_WEIGHT = 333;

// Kernel status e of k components: e / k = 1 names weight e mod k, 2 its standard deviation,
// 10 says no weight is positive.
constexpr int64_t STATUS_CLASS_WEIGHT = 1;
constexpr int64_t STATUS_CLASS_SD = 2;
constexpr int64_t STATUS_CLASS_NO_WEIGHT = 10;

int report_kernel_status(const ArgReader& in, int32_t k, int status) {
    *in.result = MISSING_VALUE;
    const int64_t q = status / k, r = status % k;
    if (q == STATUS_CLASS_WEIGHT) {
        call_slot(in.call, static_cast<int32_t>(4 + r))->flags |= ARG_FLAG_INVALID;
    } else if (q == STATUS_CLASS_SD) {
        call_slot(in.call, static_cast<int32_t>(2 * k + 4 + r))->flags |= ARG_FLAG_INVALID;
    } else if (q == STATUS_CLASS_NO_WEIGHT) {
        host_message(744, MESSAGE_NO_POSITIVE_WEIGHT);
    }
    return STATUS_INVALID_ARG;
}

// Component i of k into the three arrays, in the order weight, mean, standard deviation.
int read_component(const ArgReader& in, int32_t k, int32_t i, double* block) {
    if (int s = in.required(4 + i, &block[i])) return s;
    if (int s = in.required(k + 4 + i, &block[k + i])) return s;
    return in.required(2 * k + 4 + i, &block[2 * k + i]);
}

}  // namespace

int normalmix_run(const ArgReader& in, NormalmixWork* work) {
    int32_t k;
    if (int s = in.whole_number(3, &k)) return s;
    if (k <= 0) return in.reject(3);
    // The dispatcher has noted a wrong count already; 64 bits, so no k wraps onto argc.
    if (static_cast<int64_t>(in.argc) != 3 * static_cast<int64_t>(k) + 3) return in.fail();

    auto* block = static_cast<double*>(work_pool_allocate(3 * static_cast<int64_t>(k) *
                                                          static_cast<int64_t>(sizeof(double))));
    if (block == nullptr) return in.fail();
    int status = 0;
    for (int32_t i = 0; i < k && status == 0; ++i) status = read_component(in, k, i, block);
    if (status == 0) {
        work->count = k;
        work->weights = block;
        work->means = block + k;
        work->sds = block + 2 * static_cast<int64_t>(k);
        if (int e = normalmix_compute(work)) status = report_kernel_status(in, k, e);
    }
    work_pool_free(block);
    return status;
}

/*
 * Reads and loads the SSE MXCSR register through memory operands with stmxcsr and ldmxcsr.
 */
#include "platform/fp_control.hpp"

__attribute__((noinline)) uint32_t fp_read_control() {
    uint32_t mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    return mxcsr;
}

__attribute__((noinline)) void fp_write_control(uint32_t mxcsr) {
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

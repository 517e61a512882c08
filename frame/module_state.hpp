#pragma once
// Module-wide variables, written once by xmd_main and read by everything after it.
#include "frame/host_records.hpp"

extern HostServiceRecord* host_services;
extern HostMemoryService* host_memory_service;
extern uint64_t host_load_argument;   // kept, read by nothing
extern uint32_t host_captured_value;  // kept, read by nothing

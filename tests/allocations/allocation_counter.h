// The number of times the program has called the global operator new
// (allocation_counter.cpp replaces it).
#pragma once

#include <cstdint>

namespace testing_support {

uint64_t AllocationCount();

}  // namespace testing_support

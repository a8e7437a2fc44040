// Benchmark memory figures: the counting operator new of the test support, which the benchmark
// programs link.
#pragma once

#include "alloc_control.h"

namespace bench {

using oxtest::AllocationScope;

} // namespace bench

// The benchmarks' count of the heap. heap_counter.cpp replaces the global operator new and
// delete: compile it into each benchmark that counts (a replacement in a static library
// would not reliably be the one linked). Counting costs a flag test while no count runs.
#pragma once

namespace bench_support {

// Starts counting the bytes in use from zero. Frees of older blocks while counting may take
// the count below zero: the heap then shrank below where it started.
void start_heap_count();

// The bytes in use since start_heap_count.
long long heap_count_in_use();

// Makes the bytes in use now the peak, so that a later peak is measured from here.
void restart_heap_peak();

// Stops counting and returns the highest count reached, in bytes.
long long stop_heap_count();

}  // namespace bench_support

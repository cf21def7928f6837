/*
 * Counts heap bytes by replacing the global scalar operator new and delete. While a count runs,
 * each block adds or removes its malloc_usable_size, which can exceed the size asked for, and the
 * highest total reached is kept. start_heap_count zeroes both figures and turns counting on.
 * restart_heap_peak moves the peak to the current total, and stop_heap_count turns counting off
 * and returns the peak.
 */
#include "support/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> heap_in_use{0};
std::atomic<long long> heap_peak{0};

long long block_size(void* block) {
  return static_cast<long long>(malloc_usable_size(block));
}

void count_allocation(void* block) {
  const long long in_use = heap_in_use += block_size(block);
  long long peak = heap_peak.load();
  // A failed compare_exchange reloads peak, so the loop ends once the stored peak is at least
  // in_use.
  while (in_use > peak && !heap_peak.compare_exchange_weak(peak, in_use)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  // A zero-byte request asks malloc for one byte, so the result is a real block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (counting) count_allocation(block);
  return block;
}

// GCC takes the std::free below for a free of memory from operator new; here it is the
// malloc'd block that the operator new above returned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  if (counting) heap_in_use -= block_size(block);
  std::free(block);
}
#pragma GCC diagnostic pop

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

namespace bench_support {

void start_heap_count() {
  heap_in_use = 0;
  heap_peak = 0;
  counting = true;
}

long long heap_count_in_use() {
  return heap_in_use.load();
}

void restart_heap_peak() {
  // Later increases are then measured from the bytes already in use.
  heap_peak = heap_in_use.load();
}

long long stop_heap_count() {
  counting = false;
  return heap_peak.load();
}

}  // namespace bench_support

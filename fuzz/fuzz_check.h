#pragma once

// The fuzz targets' way to stop on a broken invariant: a message, then an abort, which the
// fuzzer reports as a crash and a test run as a failure.

#include <cstdio>
#include <cstdlib>

namespace brellow {

inline void fuzz_check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

}  // namespace brellow

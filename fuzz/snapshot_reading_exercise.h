#pragma once

// Snapshot reading driven by arbitrary bytes, shared by the fuzz target and the test that
// replays the inputs the fuzzer once failed on.

#include <string_view>

namespace brellow {

// The bytes up to the first NUL are a transactions file, the rest a categories file. Reading
// them may fail only with SnapshotError; a snapshot that reads is written and read back
// unchanged. Any broken invariant aborts.
void exercise_snapshot_reading(std::string_view data);

}  // namespace brellow

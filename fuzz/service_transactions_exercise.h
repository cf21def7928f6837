#pragma once

// Reading the finance service's transaction objects driven by arbitrary bytes, shared by
// the fuzz target and the test that replays the inputs the fuzzer once failed on.

#include <string_view>

namespace brellow {

// The bytes, when they are a JSON array, are read as the service's transaction objects.
// Reading may fail only with TransactionReadError; what reads gives one record per object,
// and folding split children back into parents keeps the amounts' sum. Any broken
// invariant aborts.
void exercise_service_transactions(std::string_view data);

}  // namespace brellow

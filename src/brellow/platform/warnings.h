#pragma once

// Warnings for the person at the console: written to standard error, not to the log,
// and each distinct text only once per process.

#include <string>
#include <vector>

namespace vaskel {

void warn_once(const std::string& text);

// The distinct warnings given so far, in order; for tests.
std::vector<std::string> warnings_given();

}  // namespace vaskel

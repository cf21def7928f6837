// libFuzzer entry for command line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command_line_exercise.h"

// Views the fuzzer's bytes as characters, without copying, and runs the command-line exercise;
// libFuzzer expects zero back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brellow::exercise_command_line(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

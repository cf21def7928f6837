// libFuzzer entry for reading Amazon's data export.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "export_reading_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brellow::exercise_export_reading(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

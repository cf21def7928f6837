// libFuzzer entry for service transactions.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service_transactions_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brellow::exercise_service_transactions(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

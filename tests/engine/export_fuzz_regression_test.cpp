#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "export_reading_exercise.h"

namespace brellow {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The export fuzzer's seeds, and any input it once failed on, go through the fuzz target's
// code path in every test run, without clang.
TEST(ExportFuzzRegressionTest, ReplaysEveryKeptInput) {
  const std::filesystem::path regressions = BRELLOW_TEST_DATA_DIR "/export_fuzz_regressions";
  for (const std::filesystem::path& folder :
       {regressions, std::filesystem::path(BRELLOW_EXPORT_FUZZ_SEEDS_DIR)}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_NO_THROW(exercise_export_reading(read_file(entry.path())));
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(BRELLOW_EXPORT_FUZZ_SEEDS_DIR));
}

}  // namespace
}  // namespace brellow

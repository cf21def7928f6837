#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "report_reading_exercise.h"

namespace brellow {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Inputs the fuzzer once failed on, and its seeds, go through the fuzz target's code path
// in every test run, without clang.
TEST(ReportFuzzRegressionTest, ReplaysEveryKeptInput) {
  for (const std::filesystem::path folder :
       {BRELLOW_TEST_DATA_DIR "/fuzz_regressions", BRELLOW_FUZZ_SEEDS_DIR}) {
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_NO_THROW(exercise_report_reading(read_file(entry.path())));
    }
  }
}

}  // namespace
}  // namespace brellow

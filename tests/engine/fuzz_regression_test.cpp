#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "command_line_exercise.h"
#include "export_reading_exercise.h"
#include "report_reading_exercise.h"
#include "service_transactions_exercise.h"
#include "snapshot_reading_exercise.h"

namespace brellow {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct FuzzTarget {
  const char* name;  // of the target's folders of seeds and kept inputs
  void (*exercise)(std::string_view data);
};

class FuzzRegressionTest : public ::testing::TestWithParam<FuzzTarget> {};

// Inputs a fuzzer once failed on, and its seeds, go through the fuzz target's code path in
// every test run, without clang. A broken invariant aborts the test executable.
TEST_P(FuzzRegressionTest, ReplaysEveryKeptInput) {
  for (const std::filesystem::path root :
       {BRELLOW_TEST_DATA_DIR "/fuzz_regressions", BRELLOW_FUZZ_SEEDS_DIR}) {
    const std::filesystem::path folder = root / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename() == ".gitkeep") continue;
      SCOPED_TRACE(entry.path().string());
      EXPECT_NO_THROW(GetParam().exercise(read_file(entry.path())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzRegressionTest,
    ::testing::Values(FuzzTarget{"report_reading", exercise_report_reading},
                      FuzzTarget{"snapshot_reading", exercise_snapshot_reading},
                      FuzzTarget{"service_transactions", exercise_service_transactions},
                      FuzzTarget{"command_line", exercise_command_line},
                      FuzzTarget{"export_reading", exercise_export_reading}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow

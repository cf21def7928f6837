/*
 * Tests the tagger's log files: the file name taken from the local start time, which loggers write
 * at which level, appending to an existing file, and setup failures. start_logging opens the file
 * for a start moment and returns its path, and stop_logging ends the session; each test pairs the
 * two, through LoggingSession where an assertion may leave early. Standard error is captured so a
 * test can compare it with the file, or keep it out of the test output.
 */
#include "brellow/platform/log_files.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace brellow {
namespace {

using test_support::read_file;
using test_support::TempDir;

// Builds a local time the way std::tm stores it, with years counted from 1900 and months from 0;
// the remaining fields stay zero.
std::tm local_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  return moment;
}

const std::tm kStart = local_moment(2024, 3, 7, 9, 5, 1);

TEST(LoggingTest, LogFileIsNamedByTheLocalStartTime) {
  // Every field after the year is zero-padded to two digits.
  EXPECT_EQ(log_file_name(kStart), "2024-03-07_09-05-01.log");
  EXPECT_EQ(log_file_name(local_moment(1999, 12, 31, 23, 59, 59)), "1999-12-31_23-59-59.log");
}

// Stops logging even when an assertion leaves the test early.
struct LoggingSession {
  std::filesystem::path file;
  LoggingSession(const std::filesystem::path& directory) : file(start_logging(directory, kStart)) {}
  ~LoggingSession() { stop_logging(); }
};

TEST(LoggingTest, ComponentsWriteInformationOtherSourcesOnlyWarnings) {
  const TempDir folder;
  ::testing::internal::CaptureStderr();
  std::string written;
  {
    // The session is stopped at the closing brace below, before either output is read.
    const LoggingSession session(folder.path() / "Brellow" / "Tagger Logs");
    EXPECT_EQ(session.file, folder.path() / "Brellow" / "Tagger Logs" / "2024-03-07_09-05-01.log");
    get_logger(TAGGER_LOG)->info("tagger info");
    get_logger(TAGGER_LOG)->debug("tagger debug");
    get_logger(MINT_CLIENT_LOG)->warn("client warning");
    get_logger(ORDER_HISTORY_LOG)->info("fetcher info");
    get_logger(MAIN_WINDOW_LOG)->error("window error");
    get_logger("some.library")->info("library info");
    get_logger("some.library")->warn("library warning");
    root_logger()->info("root info");
    spdlog::warn("default warning");
  }
  // Only the component loggers pass information, and their debug lines are dropped. Other named
  // loggers and the root logger pass warnings and above. Both standard error and the file get the
  // bare message text, one per line.
  const std::string expected =
      "tagger info\nclient warning\nfetcher info\nwindow error\nlibrary warning\n"
      "default warning\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(read_file(folder.path() / "Brellow" / "Tagger Logs" / "2024-03-07_09-05-01.log"),
            expected);
}

TEST(LoggingTest, AnExistingLogFileIsAppendedTo) {
  const TempDir folder;
  folder.write("2024-03-07_09-05-01.log", "an earlier start\n");
  ::testing::internal::CaptureStderr();
  {
    const LoggingSession session(folder.path());
    get_logger(TAGGER_LOG)->info("this start");
  }
  ::testing::internal::GetCapturedStderr();
  // The new line follows the earlier content instead of replacing it.
  EXPECT_EQ(read_file(folder.path() / "2024-03-07_09-05-01.log"), "an earlier start\nthis start\n");
}

TEST(LoggingTest, AFolderOrFileThatCannotBeCreatedIsASetupError) {
  const TempDir folder;
  const auto not_a_folder = folder.write("Tagger Logs", "a file where the folder should be");
  // A folder takes up the log file's name inside taken.
  std::filesystem::create_directories(folder.path() / "taken" / "2024-03-07_09-05-01.log");

  ::testing::internal::CaptureStderr();
  // Each start throws LogSetupError: the log folder is a file, the log folder lies below a file,
  // or the log file's path is a folder.
  EXPECT_THROW(start_logging(not_a_folder, kStart), LogSetupError);
  EXPECT_THROW(start_logging(not_a_folder / "below", kStart), LogSetupError);
  EXPECT_THROW(start_logging(folder.path() / "taken", kStart), LogSetupError);
  // Pairs the failed starts with stop_logging, as every other test does.
  stop_logging();
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace brellow

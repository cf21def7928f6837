#pragma once

// The program's log: one root logger whose records go, as bare message lines, to
// standard error and to one file per start. Every logger shares the same two sinks; the
// program's own components write information and above, every other source warnings and
// above.

#include <spdlog/logger.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

// The program's own components.
inline constexpr std::string_view MAIN_WINDOW_LOG = "brellow.main";  // and the run dialog
inline constexpr std::string_view TAGGER_LOG = "brellow.tagger";
inline constexpr std::string_view MINT_CLIENT_LOG = "brellow.mintclient";
inline constexpr std::string_view ORDER_HISTORY_LOG = "brellow.orderhistory";

// The log folder or file could not be created.
class LogSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "2024-03-07_09-05-01.log" for a start at that local time.
std::string log_file_name(const std::tm& local_start);
std::tm local_time(std::time_t moment);

// Attaches standard error, creates `directory` (and its parents) and attaches the file
// for this start, appending when it exists. Returns the file's path; throws LogSetupError.
std::filesystem::path start_logging(const std::filesystem::path& directory,
                                    const std::tm& local_start);
// Detaches both sinks, flushing the file first.
void stop_logging();

// The logger of a source, created on first use with the shared sinks.
std::shared_ptr<spdlog::logger> get_logger(std::string_view name);
std::shared_ptr<spdlog::logger> root_logger();

}  // namespace brellow

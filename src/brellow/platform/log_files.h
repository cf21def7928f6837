#pragma once

// Where the program's log lines go: as bare message lines to standard error and to one
// file per start.

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "brellow/engine/base/logging.h"

namespace brellow {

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

}  // namespace brellow

/*
 * Routes the program's log lines, as bare messages without spdlog's usual prefix, to standard
 * error and to one file per start, named from the start's local time. start_logging first points
 * the shared sink at standard error alone and makes the root logger the default, so lines logged
 * while the folder or file is being made already reach standard error; only then is the file
 * added. stop_logging flushes and then empties the shared sink, so it belongs after the run's last
 * log line.
 */
#include "brellow/platform/log_files.h"

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <system_error>

namespace brellow {
namespace {

spdlog::sink_ptr bare_lines(spdlog::sink_ptr sink) {
  sink->set_pattern("%v");
  return sink;
}

spdlog::sink_ptr open_log_file(const std::filesystem::path& path) {
  try {
    // The false opens an existing file for appending instead of truncating it, as when two starts
    // fall in the same second; spdlog's failure to open is turned into a LogSetupError that names
    // the path.
    return bare_lines(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false));
  } catch (const spdlog::spdlog_ex& failure) {
    throw LogSetupError(
        fmt::format("Can't create the log file '{}': {}", path.string(), failure.what()));
  }
}

}  // namespace

std::string log_file_name(const std::tm& local_start) {
  // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 give "2024-03";
  // zero padding makes the names sort by start time.
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", local_start.tm_year + 1900,
                     local_start.tm_mon + 1, local_start.tm_mday, local_start.tm_hour,
                     local_start.tm_min, local_start.tm_sec);
}

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

std::filesystem::path start_logging(const std::filesystem::path& directory,
                                    const std::tm& local_start) {
  shared_log_sink()->set_sinks({bare_lines(std::make_shared<spdlog::sinks::stderr_sink_mt>())});
  spdlog::set_default_logger(root_logger());

  std::error_code error;
  // The error_code form reports failure instead of throwing; a folder that already exists is no
  // error.
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw LogSetupError(
        fmt::format("Can't create the log folder '{}': {}", directory.string(), error.message()));
  }
  const auto path = directory / log_file_name(local_start);
  shared_log_sink()->add_sink(open_log_file(path));
  return path;
}

void stop_logging() {
  shared_log_sink()->flush();
  shared_log_sink()->set_sinks({});
}

}  // namespace brellow

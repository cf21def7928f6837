/*
 * Builds named spdlog loggers that all write through one distributing sink, so handlers attached
 * or detached at start and stop reach every logger, whenever it was created. start_logging
 * replaces the handlers with standard error, makes the root logger spdlog's default, then creates
 * the folder and adds the file for this start. stop_logging flushes and detaches every handler.
 * get_logger creates each name once under a mutex, registers it with spdlog and gives it a
 * threshold that depends on whether the name is one of the component logs.
 */
#include "brellow/engine/program/logging.h"

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

namespace brellow {
namespace {

constexpr std::string_view kRootLog = "root";
constexpr std::array kComponentLogs = {MAIN_WINDOW_LOG, TAGGER_LOG, MINT_CLIENT_LOG,
                                       ORDER_HISTORY_LOG};

// Every logger writes into this one sink, which forwards to the attached handlers; a
// handler attached later reaches loggers created earlier too.
const std::shared_ptr<spdlog::sinks::dist_sink_mt>& shared_sink() {
  // A function-local static, so it is built once on first use and its initialization is
  // thread-safe.
  static const auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sink;
}

spdlog::level::level_enum threshold(std::string_view name) {
  const bool component =
      std::find(kComponentLogs.begin(), kComponentLogs.end(), name) != kComponentLogs.end();
  // For example "brellow.tagger" gets info, while "root" or a library's logger gets warn.
  return component ? spdlog::level::info : spdlog::level::warn;
}

spdlog::sink_ptr bare_lines(spdlog::sink_ptr sink) {
  // "%v" is the message alone, with no time, level or logger name.
  sink->set_pattern("%v");
  return sink;
}

spdlog::sink_ptr open_log_file(const std::filesystem::path& path) {
  try {
    // false asks the sink not to truncate, so a file that already has this name is appended to.
    return bare_lines(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false));
  } catch (const spdlog::spdlog_ex& failure) {
    throw LogSetupError(
        fmt::format("Can't create the log file '{}': {}", path.string(), failure.what()));
  }
}

}  // namespace

std::string log_file_name(const std::tm& local_start) {
  // tm_year counts years since 1900 and tm_mon counts months from 0, hence the offsets; every
  // field is zero-padded so names sort in time order.
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", local_start.tm_year + 1900,
                     local_start.tm_mon + 1, local_start.tm_mday, local_start.tm_hour,
                     local_start.tm_min, local_start.tm_sec);
}

std::tm local_time(std::time_t moment) {
  std::tm local{};
  // If the conversion fails, local keeps its zero-initialized fields.
  localtime_r(&moment, &local);
  return local;
}

std::filesystem::path start_logging(const std::filesystem::path& directory,
                                    const std::tm& local_start) {
  // set_sinks replaces whatever is attached, so a repeated start does not add a second standard
  // error. Because it comes before the folder and file steps, standard error already receives
  // records when either of them throws.
  shared_sink()->set_sinks({bare_lines(std::make_shared<spdlog::sinks::stderr_sink_mt>())});
  spdlog::set_default_logger(root_logger());

  std::error_code error;
  // The error_code overload reports failure instead of throwing, and a folder that already exists
  // is not an error.
  std::filesystem::create_directories(directory, error);
  if (error) {
    throw LogSetupError(
        fmt::format("Can't create the log folder '{}': {}", directory.string(), error.message()));
  }
  const auto path = directory / log_file_name(local_start);
  shared_sink()->add_sink(open_log_file(path));
  return path;
}

void stop_logging() {
  shared_sink()->flush();
  // Loggers stay registered and keep working, but write nowhere until the next start_logging.
  shared_sink()->set_sinks({});
}

std::shared_ptr<spdlog::logger> get_logger(std::string_view name) {
  static std::mutex creating;
  const std::lock_guard lock(creating);
  // The lock makes lookup and registration one step, so two threads asking for a new name get the
  // same logger; registering a name twice would make spdlog throw.
  if (auto existing = spdlog::get(std::string(name))) return existing;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), shared_sink());
  logger->set_level(threshold(name));
  // A threshold of trace flushes after every record.
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

std::shared_ptr<spdlog::logger> root_logger() {
  return get_logger(kRootLog);
}

}  // namespace brellow

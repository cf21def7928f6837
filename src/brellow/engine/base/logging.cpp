/*
 * Creates loggers on demand, each writing into the one shared sink, and registers them with spdlog
 * by name so later calls return the same logger.
 */
#include "brellow/engine/base/logging.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

namespace brellow {
namespace {

constexpr std::string_view kRootLog = "root";
constexpr std::string_view kComponentPrefix = "brellow.";

spdlog::level::level_enum threshold(std::string_view name) {
  // "brellow.tagger" gets info; "root" and every other name gets warn.
  return name.starts_with(kComponentPrefix) ? spdlog::level::info : spdlog::level::warn;
}

}  // namespace

const std::shared_ptr<spdlog::sinks::dist_sink_mt>& shared_log_sink() {
  static const auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sink;
}

std::shared_ptr<spdlog::logger> get_logger(std::string_view name) {
  static std::mutex creating;
  // The mutex makes lookup and registration one step, so two threads asking for a new name cannot
  // both create it. spdlog's register_logger throws on a duplicate name.
  const std::lock_guard lock(creating);
  if (auto existing = spdlog::get(std::string(name))) return existing;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), shared_log_sink());
  logger->set_level(threshold(name));
  // Flushing at trace, the lowest level, flushes after every message that passes the logger's
  // level.
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

std::shared_ptr<spdlog::logger> root_logger() {
  return get_logger(kRootLog);
}

}  // namespace brellow

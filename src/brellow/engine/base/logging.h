#pragma once

// The program's loggers: one root logger and one per source, all writing into one shared
// sink. The program's own components (every logger named "brellow.…") write information
// and above, every other source warnings and above. Where the lines go (standard error,
// the log file) is the program's choice (platform/log_files.h).

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <memory>
#include <string_view>

namespace brellow {

// The program's own components.
inline constexpr std::string_view MAIN_WINDOW_LOG = "brellow.main";  // and the run dialog
inline constexpr std::string_view TAGGER_LOG = "brellow.tagger";
inline constexpr std::string_view MINT_CLIENT_LOG = "brellow.mintclient";
inline constexpr std::string_view ORDER_HISTORY_LOG = "brellow.orderhistory";
inline constexpr std::string_view ACTUAL_LOG = "brellow.actual";

// Every logger writes into this sink, which forwards to the handlers attached to it; a
// handler attached later reaches loggers created earlier too.
const std::shared_ptr<spdlog::sinks::dist_sink_mt>& shared_log_sink();

// The logger of a source, created on first use with the shared sink.
std::shared_ptr<spdlog::logger> get_logger(std::string_view name);
std::shared_ptr<spdlog::logger> root_logger();

}  // namespace brellow

#pragma once

// The Node bridge to an Actual Budget server as a child process: one JSON request and one
// JSON answer per line over its standard input and output. It runs in a process group of
// its own, recorded like the browsers' so that it is ended at process exit, and it ends
// by itself when its standard input closes, so it never outlives the program. Its
// standard error is logged line by line at debug level with every known secret blotted.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brellow {

// The bridge answered a request with an error, or could not be reached.
class ActualBridgeError : public std::runtime_error {
 public:
  ActualBridgeError(const std::string& message, std::string code = {},
                    std::optional<int> applied = std::nullopt)
      : std::runtime_error(message), code_(std::move(code)), applied_(applied) {}
  // The bridge's or the API's code ("invalid-password", "missing-key"...); empty if none.
  const std::string& code() const { return code_; }
  // For an application that stopped: how many updates landed before.
  std::optional<int> applied() const { return applied_; }

 private:
  std::string code_;
  std::optional<int> applied_;
};

// Where the bridge and the Node that runs it are.
struct ActualBridgeLocation {
  std::filesystem::path node;
  std::filesystem::path script;  // bridge.js, beside its node_modules

  // The ones this build was configured with.
  static ActualBridgeLocation installed();
  // Empty when both are there; else what is missing and how to install it.
  std::string missing() const;
};

// Texts never to be logged or shown (passwords, keys); shared with the error reader.
class SecretBlotter {
 public:
  void add(const std::string& secret);
  std::string blot(std::string text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;
};

class ActualBridge {
 public:
  // Starts the bridge; a Node that cannot be started is an ActualBridgeError.
  ActualBridge(const ActualBridgeLocation& location, std::shared_ptr<SecretBlotter> blotter,
               std::chrono::seconds answer_timeout = std::chrono::minutes(10));
  ~ActualBridge();
  ActualBridge(const ActualBridge&) = delete;
  ActualBridge& operator=(const ActualBridge&) = delete;

  // Sends one request and waits for its answer's result. An error answer, a bridge that
  // ended or an answer that does not come in time is an ActualBridgeError (the last two
  // also end the bridge).
  nlohmann::json request(const std::string& method,
                         const nlohmann::json& params = nlohmann::json::object());
  // Asks the bridge to close the budget and end, then ends its process group whatever it
  // does; harmless when called again.
  void close();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  void send_line(const std::string& line);
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
  void log_errors(int fd);
  void end_process();

  std::shared_ptr<SecretBlotter> blotter_;
  std::chrono::seconds answer_timeout_;
  pid_t pid_ = -1;
  int input_fd_ = -1;   // the bridge's standard input (our end of a socket pair)
  int output_fd_ = -1;  // its standard output
  std::string output_buffer_;
  std::thread error_reader_;
  long long next_id_ = 1;
};

}  // namespace brellow

/*
 * Runs the Node bridge for Actual Budget as a child process and talks to it in JSON lines. The
 * constructor spawns node on the bridge script, with a socket pair for its input and pipes for its
 * output and errors, and starts a thread that logs the error stream through the shared
 * SecretBlotter. request writes one numbered line, then reads answer lines until the one with its
 * id arrives or the deadline passes. end_process is reached from close, from the destructor and
 * from a request whose bridge ended or timed out; it closes the input, waits briefly for the exit,
 * ends the recorded process group and joins the error reader.
 */
#include "brellow/ledgers/actual/actual_bridge.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "brellow/engine/base/logging.h"
#include "brellow/platform/group_leader_spawn.h"
#include "brellow/platform/process_groups.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;


// What the bridge must not inherit: the secrets travel in requests only, and TLS is
// always verified.
bool kept_for_bridge(std::string_view entry) {
  // Each name carries its "=", so only that exact variable is dropped: NODE_OPTIONS_EXTRA=1 would
  // be kept.
  for (const std::string_view name :
       {"BRELLOW_ACTUAL_PASSWORD=", "BRELLOW_ACTUAL_ENCRYPTION_PASSWORD=",
        "NODE_TLS_REJECT_UNAUTHORIZED=", "NODE_OPTIONS="}) {
    if (entry.starts_with(name)) return false;
  }
  return true;
}

std::vector<std::string> bridge_environment() {
  std::vector<std::string> entries = vaskel::inherited_environment();
  std::erase_if(entries, [](const std::string& entry) { return !kept_for_bridge(entry); });
  return entries;
}

// Setting -1 makes a second call do nothing; end_process relies on that when it closes the input
// twice.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs node with the bridge script in a new process group, its three standard streams
// connected to the given ends.
pid_t spawn_bridge(const ActualBridgeLocation& location, const vaskel::ChildStreams& ends) {
  const std::string node = location.node.string();
  try {
    // A failure to start becomes an ActualBridgeError with code bridge-start that names the node
    // path that was tried.
    return vaskel::spawn_group_leader({node, location.script.string()}, bridge_environment(), ends);
  } catch (const std::system_error& failure) {
    throw ActualBridgeError(fmt::format("Could not start Node ('{}') for Actual Budget: {}", node,
                                        failure.code().message()),
                            "bridge-start");
  }
}

std::string message_of_error_answer(const nlohmann::json& error) {
  // An error with a string message gives that text; any other error, a plain string included, is
  // shown as its JSON dump.
  if (error.is_object() && error.contains("message") && error["message"].is_string()) {
    return error["message"].get<std::string>();
  }
  return error.dump();
}

}  // namespace

ActualBridgeLocation ActualBridgeLocation::installed() {
  return {BRELLOW_ACTUAL_NODE, std::filesystem::path(BRELLOW_ACTUAL_BRIDGE_DIR) / "bridge.js"};
}

std::string ActualBridgeLocation::missing() const {
  const auto packages = script.parent_path() / "node_modules" / "@actual-app" / "api";
  if (std::filesystem::exists(node) && std::filesystem::exists(script) &&
      std::filesystem::exists(packages)) {
    return {};
  }
  return fmt::format(
      "Actual Budget needs Node 22 ('{}') and the bridge's packages ('{}'); install them with "
      "scripts/install-deps.sh",
      node.string(), packages.string());
}

void SecretBlotter::add(const std::string& secret) {
  // An empty secret is not kept, since find would match it at every position.
  if (secret.empty()) return;
  const std::lock_guard lock(mutex_);
  secrets_.push_back(secret);
}

std::string SecretBlotter::blot(std::string text) const {
  const std::lock_guard lock(mutex_);
  for (const auto& secret : secrets_) {
    // The next search starts after the inserted "***", so a replacement is never scanned again;
    // for the secret "pw", "a pw b pw" becomes "a *** b ***".
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

ActualBridge::ActualBridge(const ActualBridgeLocation& location,
                           std::shared_ptr<SecretBlotter> blotter,
                           std::chrono::seconds answer_timeout)
    : blotter_(std::move(blotter)), answer_timeout_(answer_timeout) {
  // A socket pair for its input, so that writing to a bridge that ended is an error and
  // not a SIGPIPE; every descriptor is closed on exec, so no other child keeps the bridge's
  // input open after this program ends.
  int input_pair[2];
  int output_pipe[2];
  int error_pipe[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_pair) != 0) {
    throw ActualBridgeError("Could not create the Actual Budget bridge's input", "bridge-start");
  }
  if (pipe2(output_pipe, O_CLOEXEC) != 0 || pipe2(error_pipe, O_CLOEXEC) != 0) {
    ::close(input_pair[0]);
    ::close(input_pair[1]);
    throw ActualBridgeError("Could not create the Actual Budget bridge's output", "bridge-start");
  }
  vaskel::ChildStreams ends{input_pair[1], output_pipe[1], error_pipe[1]};
  try {
    pid_ = spawn_bridge(location, ends);
    vaskel::record_process_group(pid_, std::nullopt);
  } catch (...) {
    // On a failed spawn, all six descriptors are closed before the error goes on.
    for (int fd : {input_pair[0], input_pair[1], output_pipe[0], output_pipe[1], error_pipe[0],
                   error_pipe[1]}) {
      ::close(fd);
    }
    throw;
  }
  ::close(ends.input);
  ::close(ends.output);
  ::close(ends.errors);
  // The child's ends were closed just above, which leaves the bridge as their only holder, so
  // reading here sees end of file once it ends.
  input_fd_ = input_pair[0];
  output_fd_ = output_pipe[0];
  error_reader_ = std::thread([this, fd = error_pipe[0]] { log_errors(fd); });
}

ActualBridge::~ActualBridge() {
  end_process();
}

void ActualBridge::log_errors(int fd) {
  const auto log = get_logger(ACTUAL_LOG);
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    // Each full line is logged as soon as it arrives; a partial line stays in pending until its
    // newline comes, or until end of file flushes it.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      log->debug("Actual bridge: {}", blotter_->blot(pending.substr(0, end)));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) log->debug("Actual bridge: {}", blotter_->blot(pending));
  ::close(fd);
}

void ActualBridge::send_line(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns writing to a bridge that has gone into an EPIPE error rather than a
    // SIGPIPE; after a partial send, the loop sends the rest.
    const ssize_t sent = ::send(input_fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) {
      throw ActualBridgeError("The Actual Budget bridge ended unexpectedly", "bridge-ended");
    }
    rest.remove_prefix(static_cast<size_t>(sent));
  }
}

std::optional<std::string> ActualBridge::read_line(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Lines already buffered are served first, since one read may bring several.
    if (const auto end = output_buffer_.find('\n'); end != std::string::npos) {
      std::string line = output_buffer_.substr(0, end);
      output_buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd watched{output_fd_, POLLIN, 0};
    // Polls in slices of at most one second, so the deadline is checked often: 2.5 s left gives
    // waits of 1000, 1000 and 500 ms.
    const int ready =
        ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      throw ActualBridgeError("Could not read from the Actual Budget bridge", "bridge-ended");
    }
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(output_fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      throw ActualBridgeError("The Actual Budget bridge ended unexpectedly", "bridge-ended");
    }
    output_buffer_.append(chunk, static_cast<size_t>(got));
  }
}

nlohmann::json ActualBridge::request(const std::string& method, const nlohmann::json& params) {
  if (!running()) throw ActualBridgeError("The Actual Budget bridge is closed", "bridge-ended");
  const long long id = next_id_++;
  try {
    send_line(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump() + "\n");
    // The deadline covers the whole wait, stray lines included, and starts once the request is
    // sent.
    const auto deadline = std::chrono::steady_clock::now() + answer_timeout_;
    for (;;) {
      const auto line = read_line(deadline);
      if (!line) {
        throw ActualBridgeError(fmt::format("The Actual Budget bridge did not answer within {} s",
                                            answer_timeout_.count()),
                                "bridge-timeout");
      }
      // Parsing without exceptions turns a line that is not JSON into a discarded value; it fails
      // is_object and is skipped like an answer to another id.
      auto answer = nlohmann::json::parse(*line, nullptr, false);
      if (!answer.is_object() || answer.value("id", -1LL) != id) {
        get_logger(ACTUAL_LOG)->debug("Actual bridge: an answer that is not the one awaited");
        continue;
      }
      if (answer.contains("error")) {
        const auto& error = answer["error"];
        std::optional<int> applied;
        if (error.contains("applied") && error["applied"].is_number_integer()) {
          applied = error["applied"].get<int>();
        }
        const std::string code = error.contains("code") && error["code"].is_string()
                                     ? error["code"].get<std::string>()
                                     : "";
        throw ActualBridgeError(blotter_->blot(message_of_error_answer(error)), code, applied);
      }
      return std::move(answer["result"]);
    }
  } catch (const ActualBridgeError& failure) {
    // Only a bridge that ended or did not answer is ended here; an error the bridge answered
    // leaves it running for further requests.
    if (failure.code() == "bridge-ended" || failure.code() == "bridge-timeout") end_process();
    throw;
  }
}

void ActualBridge::close() {
  if (!running()) return;
  try {
    // The bridge closes the budget (a last sync) and ends by itself.
    auto saved_timeout = answer_timeout_;
    // The closing request, with its last sync, gets 30 seconds whatever answer_timeout_ is.
    answer_timeout_ = std::chrono::seconds(30);
    request("close");
    answer_timeout_ = saved_timeout;
  } catch (const std::exception& failure) {
    // A failed close is only logged; end_process below runs either way.
    get_logger(ACTUAL_LOG)->debug("Closing the Actual Budget bridge: {}", failure.what());
  }
  end_process();
}

void ActualBridge::end_process() {
  if (pid_ > 0) {
    close_fd(input_fd_);  // the bridge ends when its input closes
    // Waits up to 3 s, checking every 20 ms, for the bridge to exit on its own. WNOWAIT leaves the
    // child's exit status in place rather than collecting it. The recorded process group is ended
    // afterwards whether or not the bridge exited in time.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    siginfo_t info{};
    while (std::chrono::steady_clock::now() < deadline) {
      info = {};
      if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
        break;
      std::this_thread::sleep_for(20ms);
    }
    vaskel::end_recorded_process_group(pid_);
    pid_ = -1;
  }
  // Reached also when pid_ is already -1, so a repeat call still closes the descriptors and joins
  // the reader, which stops at end of file on the error pipe.
  close_fd(input_fd_);
  close_fd(output_fd_);
  if (error_reader_.joinable()) error_reader_.join();
}

}  // namespace brellow

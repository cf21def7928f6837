/*
 * Starts Actual's sync server for tests as a Node child that leads its own process group, on a
 * free loopback port, with all its data under a temporary folder. The constructor tries the start
 * up to three times, polling /health until the server answers or the process dies, then bootstraps
 * the server password. stop and the destructor end the whole recorded group. Budget work goes
 * through run_fixture, which runs the fixture script under Node once per call. It adds the server
 * address, the password and a fresh client data folder to the JSON it passes, and parses the
 * script's output as JSON.
 */
#include "actual_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "brellow/platform/group_leader_spawn.h"
#include "brellow/platform/http_client.h"
#include "brellow/platform/process_groups.h"

namespace brellow::test_support {
namespace {

using namespace std::chrono_literals;

// Building the benchmark's ten-year budget through the API takes minutes on a busy machine.
constexpr std::chrono::minutes FIXTURE_LIMIT{15};

// Standard output and errors both go to one truncated log file, which the constructor reads back
// if the server never becomes healthy.
pid_t spawn_server(const std::filesystem::path& data, int port, const std::filesystem::path& log) {
  std::vector<std::string> environment = vaskel::inherited_environment();
  // Any inherited NODE_ENV is dropped, so only the settings added below reach the server.
  std::erase_if(environment,
                [](const std::string& entry) { return entry.starts_with("NODE_ENV="); });
  environment.push_back("ACTUAL_PORT=" + std::to_string(port));
  environment.push_back("ACTUAL_HOSTNAME=127.0.0.1");
  environment.push_back("ACTUAL_DATA_DIR=" + data.string());
  // Server files and user files both live under the data folder inside the temporary folder, so
  // each server's budgets stay apart.
  environment.push_back("ACTUAL_SERVER_FILES=" + (data / "server-files").string());
  environment.push_back("ACTUAL_USER_FILES=" + (data / "user-files").string());

  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0) throw std::runtime_error("cannot write the sync server's log " + log.string());
  vaskel::ChildStreams streams;
  streams.output = streams.errors = log_fd;
  const std::string node = actual_node().string();
  // The parent's copy of the log descriptor is closed on both paths. A spawn failure is reported
  // with the Node path that was tried.
  try {
    const pid_t pid =
        vaskel::spawn_group_leader({node, BRELLOW_ACTUAL_SERVER_SCRIPT}, environment, streams);
    ::close(log_fd);
    return pid;
  } catch (const std::system_error&) {
    ::close(log_fd);
    throw std::runtime_error("cannot start the Actual sync server with " + node);
  }
}

// Returns the response whatever its status, and callers check the status themselves. Each request
// is limited to 10 seconds.
vaskel::HttpResponse post_json(const std::string& url, const nlohmann::json& body) {
  vaskel::HttpClient client;
  vaskel::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.body = body.dump();
  request.headers = {{"Content-Type", "application/json"}};
  request.timeout = 10s;
  return client.send(request);
}

// Only status 200 counts as healthy. Any HTTP error, such as a refused connection while the server
// is still starting, counts as not healthy.
bool healthy(const std::string& url) {
  try {
    vaskel::HttpClient client;
    vaskel::HttpRequest request;
    request.url = url + "/health";
    request.timeout = 2s;
    return client.send(request).status == 200;
  } catch (const vaskel::HttpError&) {
    return false;
  }
}

}  // namespace

std::filesystem::path actual_node() {
  return BRELLOW_ACTUAL_NODE;
}

std::filesystem::path actual_api_dir(const std::string& api) {
  return std::filesystem::path(BRELLOW_ACTUAL_API_DIR) / api;
}

int free_loopback_port() {
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
  // is closed before returning, so another process could take the port before the server binds it,
  // which is why the constructor retries.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// The third field of /proc/<pid>/stat is the state letter. A missing file means no such process,
// and Z (zombie) or X (dead) counts as gone.
bool process_exists(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  if (!(status >> pid_text >> name >> state)) return false;
  return state != "Z" && state != "X";
}

// Each attempt picks a new port. An attempt that passes 60 seconds, or whose process disappears,
// is stopped; that resets pid_ to -1, so the loop tries again.
ActualServer::ActualServer(std::string api) : api_(std::move(api)) {
  const auto data = folder_.path() / "server";
  std::filesystem::create_directories(data);
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = free_loopback_port();
    pid_ = spawn_server(data, port_, folder_.path() / "server.log");
    // Recording the group lets stop end the server together with whatever it started.
    vaskel::record_process_group(pid_, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!healthy(url())) {
      if (std::chrono::steady_clock::now() > deadline || !process_exists(pid_)) {
        stop();
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  // After three failed attempts, the server's own log goes into the error.
  if (pid_ < 0) {
    throw std::runtime_error("the Actual sync server did not start: " +
                             read_file(folder_.path() / "server.log"));
  }
  // Bootstrapping sets PASSWORD on the new server, and run_fixture then sends that password with
  // every fixture call.
  const auto answer = post_json(url() + "/account/bootstrap", {{"password", PASSWORD}});
  if (answer.status != 200) throw std::runtime_error("bootstrap failed: " + answer.body);
}

ActualServer::~ActualServer() {
  stop();
}

std::string ActualServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void ActualServer::stop() {
  // pid_ set to -1 makes later calls, including the destructor's, return at once.
  if (pid_ <= 0) return;
  vaskel::end_recorded_process_group(pid_);
  pid_ = -1;
}

nlohmann::json ActualServer::run_fixture(const std::string& command, nlohmann::json input) {
  input["serverURL"] = url();
  input["password"] = PASSWORD;
  // Each call gets its own numbered client folder, so fixture runs never share a local copy of a
  // budget.
  const auto client = folder_.path() / ("client-" + std::to_string(clients_++));
  std::filesystem::create_directories(client);
  input["dataDir"] = client.string();
  // The fixture receives the whole request as JSON and learns the API package folder from an
  // environment variable.
  StartedChild child(actual_node().string(), {BRELLOW_ACTUAL_FIXTURE, command}, folder_.path(),
                     input.dump(), {"BRELLOW_ACTUAL_API_DIR=" + actual_api_dir(api_).string()});
  const auto ended = child.wait_for_end(FIXTURE_LIMIT);
  // wait_for_end gives nothing when FIXTURE_LIMIT passes, and by then the child has been killed.
  if (!ended) {
    throw std::runtime_error("fixture " + command + " still ran after " +
                             std::to_string(FIXTURE_LIMIT.count()) + " minutes; it was killed");
  }
  const auto& finished = *ended;
  if (finished.status != 0) {
    // Only the last 3000 characters of the error output are kept, or all of it when shorter.
    throw std::runtime_error(
        "fixture " + command + " failed: " +
        finished.err.substr(finished.err.size() > 3000 ? finished.err.size() - 3000 : 0));
  }
  return nlohmann::json::parse(finished.out);
}

std::string ActualServer::create_budget(nlohmann::json budget) {
  return run_fixture("create", std::move(budget))["syncId"].get<std::string>();
}

nlohmann::json ActualServer::read_budget(const std::string& sync_id,
                                         const std::optional<std::string>& encryption_password) {
  nlohmann::json request = {{"syncId", sync_id}};
  // The encryption password is sent only when one is given.
  if (encryption_password) request["encryptionPassword"] = *encryption_password;
  return run_fixture("dump", std::move(request));
}

void ActualServer::add_transactions(const std::string& sync_id, nlohmann::json transactions) {
  run_fixture("add", {{"syncId", sync_id}, {"transactions", std::move(transactions)}});
}

nlohmann::json ActualServer::api_read(const std::string& sync_id) {
  return run_fixture("read", {{"syncId", sync_id}});
}

nlohmann::json ActualServer::api_write(const std::string& sync_id, nlohmann::json requests) {
  return run_fixture("write", {{"syncId", sync_id}, {"requests", std::move(requests)}});
}

}  // namespace brellow::test_support

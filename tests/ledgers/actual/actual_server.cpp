#include "actual_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "vaskel/chromedriver_process.h"
#include "vaskel/http_client.h"

extern char** environ;

namespace brellow::test_support {
namespace {

using namespace std::chrono_literals;

pid_t spawn_server(const std::filesystem::path& data, int port, const std::filesystem::path& log) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("NODE_ENV=")) environment.emplace_back(*entry);
  }
  environment.push_back("ACTUAL_PORT=" + std::to_string(port));
  environment.push_back("ACTUAL_HOSTNAME=127.0.0.1");
  environment.push_back("ACTUAL_DATA_DIR=" + data.string());
  environment.push_back("ACTUAL_SERVER_FILES=" + (data / "server-files").string());
  environment.push_back("ACTUAL_USER_FILES=" + (data / "user-files").string());
  std::vector<char*> environment_pointers;
  for (auto& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);

  const std::string node = actual_node().string();
  const std::string script = BRELLOW_ACTUAL_SERVER_SCRIPT;
  char* const argv[] = {const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()),
                        nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, node.c_str(), &files, &attributes, argv, environment_pointers.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start the Actual sync server with " + node);
  return pid;
}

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

std::filesystem::path actual_bridge_dir() {
  return BRELLOW_ACTUAL_BRIDGE_DIR;
}

int free_loopback_port() {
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

bool process_exists(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  if (!(status >> pid_text >> name >> state)) return false;
  return state != "Z" && state != "X";
}

ActualServer::ActualServer() {
  const auto data = folder_.path() / "server";
  std::filesystem::create_directories(data);
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = free_loopback_port();
    pid_ = spawn_server(data, port_, folder_.path() / "server.log");
    vaskel::record_process_group(pid_);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!healthy(url())) {
      if (std::chrono::steady_clock::now() > deadline || !process_exists(pid_)) {
        stop();
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  if (pid_ < 0) {
    throw std::runtime_error("the Actual sync server did not start: " +
                             read_file(folder_.path() / "server.log"));
  }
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
  if (pid_ <= 0) return;
  vaskel::end_recorded_process_group(pid_);
  pid_ = -1;
}

nlohmann::json ActualServer::run_fixture(const std::string& command, nlohmann::json input) {
  input["serverURL"] = url();
  input["password"] = PASSWORD;
  const auto client = folder_.path() / ("client-" + std::to_string(clients_++));
  std::filesystem::create_directories(client);
  input["dataDir"] = client.string();
  const auto finished =
      run_to_end(actual_node().string(), {BRELLOW_ACTUAL_FIXTURE, command}, folder_.path(),
                 input.dump(), {"BRELLOW_ACTUAL_BRIDGE_DIR=" + actual_bridge_dir().string()});
  if (finished.status != 0) {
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
  if (encryption_password) request["encryptionPassword"] = *encryption_password;
  return run_fixture("dump", std::move(request));
}

}  // namespace brellow::test_support

#pragma once

// Actual Budget's own sync server for tests: started on a free loopback port with a
// temporary data folder and a bootstrapped password, and ended with everything it started.
// Budgets are built and read back through the API package by fixture.js.

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace brellow::test_support {

class ActualServer {
 public:
  static constexpr const char* PASSWORD = "server pass phrase 7";

  // Budgets are built and read back with the API package of that name (see actual_api_dir).
  explicit ActualServer(std::string api = "pinned");
  ~ActualServer();
  ActualServer(const ActualServer&) = delete;
  ActualServer& operator=(const ActualServer&) = delete;

  std::string url() const;
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Builds a budget (see fixture.js for the form) and returns its sync id.
  std::string create_budget(nlohmann::json budget);
  // Every account, category, payee and transaction (splits grouped) of a budget.
  nlohmann::json read_budget(const std::string& sync_id,
                             const std::optional<std::string>& encryption_password = {});
  // Adds transactions (in create's form) as a person's other device would: as sync
  // messages, the budget's file on the server left as it was.
  void add_transactions(const std::string& sync_id, nlohmann::json transactions);
  // The API package's own open-and-read of a budget, timed inside Node:
  // {transactions, millis}.
  nlohmann::json api_read(const std::string& sync_id);
  // brellow's update requests written through the API package in one batch, then synced,
  // timed inside Node: {written, millis}.
  nlohmann::json api_write(const std::string& sync_id, nlohmann::json requests);

 private:
  nlohmann::json run_fixture(const std::string& command, nlohmann::json input);

  std::string api_;
  TempDir folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  int clients_ = 0;
};

// A loopback port that nothing listens on at the moment.
int free_loopback_port();

// Whether a process with this id exists (a zombie counts as gone).
bool process_exists(pid_t pid);

// The Node of the tests and the folder of an installed API package ("pinned", "newest").
std::filesystem::path actual_node();
std::filesystem::path actual_api_dir(const std::string& api);

}  // namespace brellow::test_support

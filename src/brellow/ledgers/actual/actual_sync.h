#pragma once

// Actual's sync exchange on /sync/sync: messages since a time are asked for and applied to
// the budget's copy until its merkle trie agrees with the server's; brellow's own messages
// go in one request. Messages of an encrypted budget are sealed and opened with its key.

#include <optional>
#include <string>
#include <vector>

#include "brellow/ledgers/actual/actual_budget_file.h"
#include "brellow/ledgers/actual/actual_crypto.h"
#include "brellow/ledgers/actual/actual_server_api.h"

namespace brellow {

struct ActualSyncTarget {
  std::string file_id;
  std::string group_id;
  std::string key_id;  // empty for a budget that is not encrypted
};

class ActualSync {
 public:
  ActualSync(ActualServerApi& server, ActualSyncTarget target, const ActualKey* key,
             std::string server_version);

  // Brings the copy up to date with the server.
  void pull(ActualBudgetFile& file);
  // Sends the messages in one request, applies them and what the server answers, then
  // brings the copy up to date.
  void push(ActualBudgetFile& file, const std::vector<ActualMessage>& messages);

 private:
  // One request: sends the messages, applies them and the answer; the server's trie.
  nlohmann::json exchange(ActualBudgetFile& file, const std::string& since,
                          const std::vector<ActualMessage>& messages);
  void catch_up(ActualBudgetFile& file, nlohmann::json server_merkle);
  std::string encode(const std::string& since, const std::vector<ActualMessage>& messages) const;
  std::vector<ActualMessage> decode(const std::string& answer, nlohmann::json& merkle) const;
  [[noreturn]] void undecodable(const std::string& what) const;

  ActualServerApi& server_;
  ActualSyncTarget target_;
  const ActualKey* key_;
  std::string server_version_;
};

}  // namespace brellow

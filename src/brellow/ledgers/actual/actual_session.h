#pragma once

// An open budget on an Actual sync server: signed in, the budget's file downloaded (and
// decrypted with its key), unpacked into a private folder and brought up to date. Writes
// go as one sync request and are read back from what the server then holds.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brellow/ledgers/actual/actual_budget_file.h"
#include "brellow/ledgers/actual/actual_crypto.h"
#include "brellow/ledgers/actual/actual_server_api.h"
#include "brellow/ledgers/actual/actual_sync.h"
#include "brellow/ledgers/actual/actual_writes.h"

namespace brellow {

// Asked once the budget turns out to be encrypted; empty: no key given.
using ActualKeyQuestion = std::function<std::string()>;

// Thrown when the encryption password does not open the budget.
class ActualWrongKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The budget the person named: by sync id (or file id), else by its one name. Several of
// that name or none is an ActualLedgerError that lists what there is.
const ActualRemoteFile& find_actual_budget(const std::vector<ActualRemoteFile>& files,
                                           const std::string& wanted);

class ActualSession {
 public:
  ActualSession(const std::string& server_url, const std::string& password,
                const std::string& budget, const ActualKeyQuestion& ask_key,
                const std::filesystem::path& folder);

  const std::string& budget_name() const { return remote_.name; }
  ActualBudgetFile& file() { return *file_; }

  struct Written {
    int applied = 0;                     // the updates, from the first, that landed
    std::optional<std::string> failure;  // why the next one did not
  };
  // Sends the changes of the updates in one request, up to the first that cannot be made,
  // and reads back from what the server then holds how many landed.
  Written write(const std::vector<nlohmann::json>& requests);

 private:
  std::string download();
  std::vector<ActualMessage> stamped(const std::vector<ActualCellChange>& changes);

  ActualServerApi server_;
  std::string server_version_;
  ActualRemoteFile remote_;
  std::optional<ActualKey> key_;
  std::unique_ptr<ActualBudgetFile> file_;
  std::unique_ptr<ActualSync> sync_;
  std::optional<ActualClock> clock_;
};

}  // namespace brellow

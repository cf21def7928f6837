#pragma once

// The finance service as the tagger sees it: logs in lazily the first time it is asked
// for anything, turns the service's category list into the category map, downloads the
// transactions from a start date and sends the reviewed updates back.

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/update.h"
#include "brellow/ledgers/mint/mint_session.h"

namespace brellow {

// The session's login options (the password in memory only; never logged or shown) and
// what the client adds around the login.
struct MintClientOptions : vaskel::LoginOptions {
  ProgressFactory progress_factory = no_progress_factory;
  vaskel::LoginTimings login_timings = vaskel::default_login_timings();
  // Console questions for missing credentials; the terminal by default.
  std::function<std::optional<std::string>(const std::string&)> ask_line;
  std::function<std::optional<std::string>(const std::string&)> ask_secret;
};

// The start date as the session takes it: "%m/%d/%y".
std::string mint_start_date_text(const Date& date);

class MintClient {
 public:
  explicit MintClient(MintClientOptions options);
  ~MintClient();
  MintClient(const MintClient&) = delete;
  MintClient& operator=(const MintClient&) = delete;

  // The logged-in session; logs in on first use. Credentials that stay empty after the
  // console prompts end the program with status 1.
  vaskel::Mint& get_vaskel();
  CategoryMap get_categories();
  std::vector<nlohmann::json> get_transactions(const Date& start_date);
  // Sends each update in order: an edit, or a split followed by a note edit per item.
  // Returns the number sent. An update counts as sent only when the service confirmed each
  // of its requests (status 200 with the expected JSON; redirects are not followed). The
  // first failure stops the sending with a LedgerApplyError that says how many were sent
  // and why the next one failed; the earlier ones stay sent.
  int send_updates(const std::vector<Update>& updates, ProgressSink& progress,
                   bool ignore_categories = false);
  void close();

 private:
  void send_edit(vaskel::Mint& mint, const Transaction& edited, bool ignore_categories);
  void send_split(vaskel::Mint& mint, const Update& update, bool ignore_categories);

  MintClientOptions options_;
  std::shared_ptr<vaskel::Mint> vaskel_;
};

}  // namespace brellow

#include "brellow/ledgers/actual/actual_ledger.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "brellow/engine/base/text.h"
#include "brellow/engine/base/logging.h"
#include "brellow/platform/exit_actions.h"
#include "brellow/platform/http_client.h"

namespace brellow {
namespace {


const LedgerTraits& actual_traits() {
  static const LedgerTraits traits{.name = "Actual Budget",
                                   .holds_splits = true,
                                   .max_note_length = 0,
                                   .multiline_notes = false,
                                   .takes_any_category = false,
                                   // Hundredths whatever the budget's currency.
                                   .stored_minor_digits = 2};
  return traits;
}

// A private folder for the budget's local copy (and, for an encrypted budget, its key),
// removed when the session closes or, failing that, when the program ends.
std::shared_ptr<std::filesystem::path> make_data_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brellow-actual-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ActualLedgerError(
        fmt::format("Could not create a temporary folder for the Actual Budget data: {}",
                    std::error_code(errno, std::generic_category()).message()));
  }
  auto folder = std::make_shared<std::filesystem::path>(pattern);
  vaskel::run_at_process_exit([folder] {
    std::error_code ignored;
    if (!folder->empty()) std::filesystem::remove_all(*folder, ignored);
  });
  return folder;
}

void remove_data_dir(const std::shared_ptr<std::filesystem::path>& folder) {
  if (!folder || folder->empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  folder->clear();
}

std::string server_text(const std::string& url) {
  return vaskel::url_without_query(url);
}

}  // namespace

ActualLedger::ActualLedger(ActualLedgerOptions options, SessionHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)), notes_(options_.tagged_starts) {}

ActualLedger::~ActualLedger() {
  close();
}

const LedgerTraits& ActualLedger::traits() const {
  return actual_traits();
}

std::string ActualLedger::unmet_requirement() const {
  const std::string& url = options_.server_url;
  if (url.empty()) {
    return "Give the address of your Actual Budget server with --actual_server_url "
           "(for example http://localhost:5006)";
  }
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return fmt::format(
        "The Actual Budget server's address must start with http:// or https:// "
        "(--actual_server_url is \"{}\")",
        url);
  }
  if (options_.budget.empty()) {
    return "Give the name or the sync id of your Actual Budget budget with --actual_budget";
  }
  return options_.bridge.missing();
}

std::optional<pid_t> ActualLedger::bridge_pid() const {
  if (!bridge_ || !bridge_->running()) return std::nullopt;
  return bridge_->pid();
}

std::string ActualLedger::secret(const char* variable, const std::string& prompt) const {
  if (const char* value = std::getenv(variable); value && *value) return value;
  return hooks_.ask(prompt, true).value_or("");
}

// The line is said once, where the run ends with it.
[[noreturn]] void ActualLedger::fail(const std::string& message) {
  get_logger(ACTUAL_LOG)->error(message);
  throw ActualLedgerError(message);
}

ActualBridge& ActualLedger::session() {
  if (!bridge_) {
    try {
      open_session();
    } catch (const std::exception& failure) {
      close();
      fail(failure.what());
    }
  }
  return *bridge_;
}

void ActualLedger::open_session() {
  if (const auto unmet = unmet_requirement(); !unmet.empty()) throw ActualLedgerError(unmet);
  const std::string server = server_text(options_.server_url);
  const std::string password = secret(
      ACTUAL_PASSWORD_VARIABLE, fmt::format("Password of the Actual Budget server {}: ", server));
  if (password.empty()) {
    throw ActualLedgerError(
        fmt::format("No password for the Actual Budget server {}: set {} or type it when asked",
                    server, ACTUAL_PASSWORD_VARIABLE));
  }
  blotter_->add(password);
  ProgressStep progress(hooks_.progress, "Opening the Actual Budget budget");
  data_dir_ = make_data_dir();
  bridge_ = std::make_unique<ActualBridge>(options_.bridge, blotter_);
  get_logger(ACTUAL_LOG)->info("Connecting to the Actual Budget server {}", server);
  try {
    bridge_->request("connect", {{"serverURL", options_.server_url},
                                 {"password", password},
                                 {"dataDir", data_dir_->string()}});
  } catch (const ActualBridgeError& failure) {
    if (failure.code() == "invalid-password") {
      throw ActualLedgerError(fmt::format(
          "The Actual Budget server {} did not accept the password ({} or the one typed)", server,
          ACTUAL_PASSWORD_VARIABLE));
    }
    if (failure.code() == "network-failure") {
      throw ActualLedgerError(fmt::format(
          "Could not reach the Actual Budget server {}: check --actual_server_url and that the "
          "server is running ({})",
          server, failure.what()));
    }
    throw ActualLedgerError(
        fmt::format("Could not log in to the Actual Budget server {}: {}", server, failure.what()));
  }
  open_budget();
}

void ActualLedger::open_budget() {
  nlohmann::json params = {{"budget", options_.budget}, {"key", nullptr}};
  for (;;) {
    try {
      const auto opened = bridge_->request("open_budget", params);
      get_logger(ACTUAL_LOG)
          ->info("Opened the Actual Budget budget \"{}\"", opened.value("name", options_.budget));
      return;
    } catch (const ActualBridgeError& failure) {
      if (failure.code() == "missing-key" && params["key"].is_null()) {
        const std::string key =
            secret(ACTUAL_ENCRYPTION_PASSWORD_VARIABLE,
                   fmt::format("Encryption password of the Actual Budget budget \"{}\": ",
                               options_.budget));
        if (key.empty()) {
          throw ActualLedgerError(fmt::format(
              "The Actual Budget budget \"{}\" is end-to-end encrypted: set {} or type its "
              "encryption password when asked",
              options_.budget, ACTUAL_ENCRYPTION_PASSWORD_VARIABLE));
        }
        blotter_->add(key);
        params["key"] = key;
        continue;
      }
      if (failure.code() == "decrypt-failure") {
        throw ActualLedgerError(fmt::format(
            "The encryption password of the Actual Budget budget \"{}\" is wrong ({} or the one "
            "typed)",
            options_.budget, ACTUAL_ENCRYPTION_PASSWORD_VARIABLE));
      }
      throw ActualLedgerError(fmt::format("Could not open the Actual Budget budget \"{}\": {}",
                                          options_.budget, failure.what()));
    }
  }
}

const ActualBudgetData& ActualLedger::budget_data() {
  if (!budget_data_) {
    ActualBridge& bridge = session();
    try {
      budget_data_ = ActualBudgetData::from_json(bridge.request("budget_data"));
    } catch (const std::exception& failure) {
      fail(fmt::format("Could not read the Actual Budget budget's accounts: {}", failure.what()));
    }
  }
  return *budget_data_;
}

CategoryMap ActualLedger::categories() {
  return actual_category_map(budget_data().categories);
}

std::vector<TransactionPtr> ActualLedger::transactions_since(const Date& start_date, const Date&) {
  const ActualBudgetData& budget = budget_data();
  std::vector<std::string> accounts;
  try {
    accounts = chosen_account_ids(budget.accounts, options_.accounts);
  } catch (const ActualLedgerError& failure) {
    fail(failure.what());
  }
  ProgressStep progress(hooks_.progress, "Reading Actual Budget transactions",
                        static_cast<int>(accounts.size()));
  std::vector<TransactionPtr> records;
  for (const auto& account : accounts) {
    ActualBridge& bridge = session();
    try {
      const auto transactions = bridge.request(
          "transactions",
          {{"accounts", {account}}, {"start", to_iso_string(start_date)}, {"end", "9999-12-31"}});
      auto read = transactions_from_actual(transactions, budget, notes_);
      records.insert(records.end(), std::make_move_iterator(read.begin()),
                     std::make_move_iterator(read.end()));
    } catch (const std::exception& failure) {
      fail(fmt::format("Could not read the Actual Budget transactions: {}", failure.what()));
    }
    progress.next();
  }
  return records;
}

// Sends updates[first, first + count) as one batch; a failure says how many of them landed.
int ActualLedger::apply_batch(const std::vector<Update>& updates, size_t first, size_t count) {
  nlohmann::json requests = nlohmann::json::array();
  std::optional<std::string> unfit;
  for (size_t i = first; i < first + count; ++i) {
    try {
      requests.push_back(actual_update_request(updates[i], notes_, options_.keep_categories));
    } catch (const ActualLedgerError& failure) {
      unfit = failure.what();  // the lines before it still go
      break;
    }
  }
  int applied = 0;
  if (!requests.empty()) {
    try {
      applied = session().request("apply", {{"updates", requests}})["applied"].get<int>();
    } catch (const ActualBridgeError& failure) {
      throw LedgerApplyError(failure.what(), failure.applied().value_or(0));
    } catch (const std::exception& failure) {
      throw LedgerApplyError(failure.what(), 0);
    }
  }
  if (unfit) throw LedgerApplyError(*unfit, applied);
  return applied;
}

int ActualLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  const size_t per_batch = static_cast<size_t>(std::max(1, options_.updates_per_batch));
  int applied = 0;
  for (size_t first = 0; first < updates.size(); first += per_batch) {
    const size_t count = std::min(per_batch, updates.size() - first);
    try {
      applied += apply_batch(updates, first, count);
    } catch (const LedgerApplyError& failure) {
      progress.next(failure.applied());
      applied += failure.applied();
      throw LedgerApplyError(apply_failure_message(applied, updates, failure.what()), applied);
    }
    progress.next(static_cast<int>(count));
  }
  return applied;
}

void ActualLedger::close() {
  if (bridge_) {
    bridge_->close();
    bridge_.reset();
  }
  remove_data_dir(data_dir_);
  data_dir_.reset();
  budget_data_.reset();
}

std::unique_ptr<Ledger> make_actual_ledger(ActualLedgerOptions options, const SessionHooks& hooks) {
  return std::make_unique<ActualLedger>(std::move(options), hooks);
}

}  // namespace brellow

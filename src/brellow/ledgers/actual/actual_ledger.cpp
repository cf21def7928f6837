/*
 * Implements the Ledger interface over an ActualSession that opens lazily: the first call that
 * needs the budget gets the server password (environment variable first, then a prompt), creates a
 * private temporary folder and builds the session, which may call back for the encryption
 * password. Failures while opening become one ActualLedgerError with a readable line, logged once
 * by fail(). The budget's accounts, categories and payees are read once and cached in
 * budget_data_, while transactions and updates go through the session's file and write calls, with
 * the conversions left to actual_records. close() drops the session, the cache and the folder, and
 * may run more than once.
 */
#include "brellow/ledgers/actual/actual_ledger.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <cstdlib>
#include <system_error>

#include "brellow/engine/base/text.h"
#include "brellow/engine/base/logging.h"
#include "brellow/platform/exit_actions.h"
#include "brellow/platform/http_client.h"
#include "brellow/platform/process_watchdog.h"

namespace brellow {
namespace {


// Built once, on the first call, and shared by every ActualLedger.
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

// A private folder for the budget's local copy, removed when the session closes or,
// failing that, when the program ends, however it ends (the watchdog removes it after a
// crash).
std::shared_ptr<std::filesystem::path> make_data_dir() {
  // mkdtemp replaces the trailing XXXXXX in place through data(), so afterwards pattern names the
  // folder it created, which POSIX makes readable only by its owner.
  std::string pattern = (std::filesystem::temp_directory_path() / "brellow-actual-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ActualLedgerError(
        fmt::format("Could not create a temporary folder for the Actual Budget data: {}",
                    std::error_code(errno, std::generic_category()).message()));
  }
  // The path is shared with the exit action: once remove_data_dir clears it, the action finds it
  // empty and does nothing, and the action's own copy keeps the path alive after the ledger drops
  // its reference.
  auto folder = std::make_shared<std::filesystem::path>(pattern);
  vaskel::watchdog_guard_folder(*folder);
  vaskel::run_at_process_exit([folder] {
    std::error_code ignored;
    if (!folder->empty()) std::filesystem::remove_all(*folder, ignored);
  });
  return folder;
}

// Returns at once when there is no folder or it was already removed and cleared; deletion errors
// are ignored, and clearing the shared path afterwards turns the exit action from make_data_dir
// into a no-op.
void remove_data_dir(const std::shared_ptr<std::filesystem::path>& folder) {
  if (!folder || folder->empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  vaskel::watchdog_release_folder(*folder);
  folder->clear();
}

// The address as it appears in prompts and messages; the session itself is given the full
// options_.server_url.
std::string server_text(const std::string& url) {
  return vaskel::url_without_query(url);
}

}  // namespace

// notes_ reads options_.tagged_starts after options_ has been moved in, which depends on options_
// being declared before notes_.
ActualLedger::ActualLedger(ActualLedgerOptions options, SessionHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)), notes_(options_.tagged_starts) {}

// Ends the session and removes the local copy even when the caller never called close().
ActualLedger::~ActualLedger() {
  close();
}

const LedgerTraits& ActualLedger::traits() const {
  return actual_traits();
}

// An empty string means every requirement is met; open_session checks this before asking for any
// password.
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
  return {};
}

// None before first use and after close(), when the shared path has been cleared.
std::optional<std::filesystem::path> ActualLedger::data_folder() const {
  if (!session_ || !data_dir_ || data_dir_->empty()) return std::nullopt;
  return *data_dir_;
}

// A set, non-empty environment variable wins; otherwise the user is asked through hooks_.ask, and
// no answer comes back as an empty string, which every caller treats as a missing secret.
std::string ActualLedger::secret(const char* variable, const std::string& prompt) const {
  if (const char* value = std::getenv(variable); value && *value) return value;
  return hooks_.ask(prompt, true).value_or("");
}

// The line is said once, where the run ends with it.
[[noreturn]] void ActualLedger::fail(const std::string& message) {
  get_logger(ACTUAL_LOG)->error(message);
  throw ActualLedgerError(message);
}

// On a failure, close() drops whatever open_session made so far, including the folder, and the
// message is logged once and rethrown as ActualLedgerError.
ActualSession& ActualLedger::session() {
  if (!session_) {
    try {
      open_session();
    } catch (const std::exception& failure) {
      close();
      fail(failure.what());
    }
  }
  return *session_;
}

// Handed to ActualSession as a callback, so it is asked only when the session needs the budget's
// key; its error message starts with "The Actual Budget budget \"", which open_session lets
// through unchanged.
std::string ActualLedger::encryption_password() {
  const std::string key = secret(
      ACTUAL_ENCRYPTION_PASSWORD_VARIABLE,
      fmt::format("Encryption password of the Actual Budget budget \"{}\": ", options_.budget));
  if (key.empty()) {
    throw ActualLedgerError(fmt::format(
        "The Actual Budget budget \"{}\" is end-to-end encrypted: set {} or type its "
        "encryption password when asked",
        options_.budget, ACTUAL_ENCRYPTION_PASSWORD_VARIABLE));
  }
  return key;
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
  // The folder is made only once a password is in hand, so a missing password leaves nothing on
  // disk.
  ProgressStep progress(hooks_.progress, "Opening the Actual Budget budget");
  data_dir_ = make_data_dir();
  get_logger(ACTUAL_LOG)->info("Connecting to the Actual Budget server {}", server);
  try {
    session_ = std::make_unique<ActualSession>(
        options_.server_url, password, options_.budget, [this] { return encryption_password(); },
        *data_dir_);
  } catch (const ActualServerError& failure) {
    // The server's reason picks the message: invalid-password and network-failure (the reason
    // ActualServerApi::send gives when the request itself fails) get their own advice, any other
    // reason is reported with the budget's name.
    if (failure.reason() == "invalid-password") {
      throw ActualLedgerError(fmt::format(
          "The Actual Budget server {} did not accept the password ({} or the one typed)", server,
          ACTUAL_PASSWORD_VARIABLE));
    }
    if (failure.reason() == "network-failure") {
      throw ActualLedgerError(fmt::format(
          "Could not reach the Actual Budget server {}: check --actual_server_url and that the "
          "server is running ({})",
          server, failure.what()));
    }
    throw ActualLedgerError(fmt::format("Could not open the Actual Budget budget \"{}\": {}",
                                        options_.budget, failure.what()));
  } catch (const ActualWrongKey&) {
    throw ActualLedgerError(fmt::format(
        "The encryption password of the Actual Budget budget \"{}\" is wrong ({} or the one "
        "typed)",
        options_.budget, ACTUAL_ENCRYPTION_PASSWORD_VARIABLE));
  } catch (const ActualLedgerError& failure) {
    // An error from encryption_password already names the budget and passes unchanged; any other
    // ActualLedgerError is prefixed with the budget's name.
    const std::string what = failure.what();
    if (what.starts_with("The Actual Budget budget \"")) throw;
    throw ActualLedgerError(fmt::format("Could not open the Actual Budget budget \"{}\": {}",
                                        options_.budget, what));
  }
  get_logger(ACTUAL_LOG)
      ->info("Opened the Actual Budget budget \"{}\"", session_->budget_name());
}

// Read once per session from the budget's copy and kept until close(); session() runs first so its
// failures keep their own message.
const ActualBudgetData& ActualLedger::budget_data() {
  if (!budget_data_) {
    ActualSession& open = session();
    try {
      budget_data_ = ActualBudgetData::from_json(open.file().budget_data());
    } catch (const std::exception& failure) {
      fail(fmt::format("Could not read the Actual Budget budget's accounts: {}", failure.what()));
    }
  }
  return *budget_data_;
}

std::optional<std::string> ActualLedger::stated_currency() {
  // "" is Actual's "None": amounts without a currency.
  auto code = session().file().preference("defaultCurrencyCode");
  if (!code || code->empty()) return std::nullopt;
  return code;
}

CategoryMap ActualLedger::categories() {
  return actual_category_map(budget_data().categories);
}

// Accounts are read from start_date on, in the order chosen_account_ids gives; the first failing
// account ends the run, so either every record comes back or none.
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
    try {
      const auto transactions = session().file().transactions(account, to_iso_string(start_date));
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

// Every update goes in one sync request; the first that cannot be made stops the rest,
// and what landed is counted from what the server then holds.
int ActualLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  // An update that cannot be expressed is remembered and reported only after the ones before it
  // have been written.
  std::vector<nlohmann::json> requests;
  std::optional<std::string> unfit;
  for (const auto& update : updates) {
    try {
      requests.push_back(actual_update_request(update, notes_, options_.keep_categories));
    } catch (const ActualLedgerError& failure) {
      unfit = failure.what();  // the updates before it still go
      break;
    }
  }
  ActualSession::Written written;
  if (!requests.empty()) {
    try {
      written = session().write(requests);
    } catch (const std::exception& failure) {
      written.failure = failure.what();
    }
  }
  // Progress advances by what landed, even when the run then fails.
  progress.next(written.applied);
  // A write failure is reported in place of the unfit update's message; LedgerApplyError carries
  // the applied count either way.
  if (!written.failure && unfit) written.failure = unfit;
  if (written.failure) {
    throw LedgerApplyError(apply_failure_message(written.applied, updates, *written.failure),
                           written.applied);
  }
  return written.applied;
}

// The session is ended before the folder holding its copy is deleted.
void ActualLedger::close() {
  session_.reset();
  remove_data_dir(data_dir_);
  data_dir_.reset();
  budget_data_.reset();
}

std::unique_ptr<Ledger> make_actual_ledger(ActualLedgerOptions options, const SessionHooks& hooks) {
  return std::make_unique<ActualLedger>(std::move(options), hooks);
}

}  // namespace brellow

/*
 * Reaches Mint through one vaskel::Mint session made on first use. get_vaskel logs in, asking at
 * the console for a missing email or password, and registers an exit action that closes the
 * session if it is still alive. Categories and transactions are read through that session.
 * send_updates posts each update in turn: an edit as one form, a split as one form and then one
 * note form per line. It stops at the first failure with the number confirmed so far. close and
 * the destructor drop the session and close it.
 */
#include "brellow/ledgers/mint/mint_client.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/base/logging.h"
#include "brellow/platform/paths.h"
#include "brellow/platform/console.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/ledgers/mint/update_confirmation.h"
#include "brellow/ledgers/mint/update_forms.h"
#include "brellow/platform/exit_actions.h"

namespace brellow {
namespace {

spdlog::logger& log() {
  static const auto logger = get_logger(MINT_CLIENT_LOG);
  return *logger;
}

// A given value is used as is; otherwise the question's answer, or an empty string when there is
// none.
std::string asked_if_empty(
    const std::string& value, const std::string& prompt,
    const std::function<std::optional<std::string>(const std::string&)>& ask) {
  if (!value.empty()) return value;
  return ask(prompt).value_or("");
}

}  // namespace

// 5 March 2024 gives "03/05/24": month and day padded to two digits and the year taken modulo 100.
std::string mint_start_date_text(const Date& date) {
  return fmt::format("{:02}/{:02}/{:02}", unsigned(date.month()), unsigned(date.day()),
                     int(date.year()) % 100);
}

// Without callbacks given, questions go to the console's line and secret prompts.
MintClient::MintClient(MintClientOptions options) : options_(std::move(options)) {
  if (!options_.ask_line)
    options_.ask_line = [](const std::string& prompt) { return prompt_line(prompt); };
  if (!options_.ask_secret)
    options_.ask_secret = [](const std::string& prompt) { return prompt_secret(prompt); };
}

// A failing close is swallowed so destruction never throws.
MintClient::~MintClient() {
  try {
    close();
  } catch (...) {
    // The session's own destructor still ends its browser.
  }
}

vaskel::Mint& MintClient::get_vaskel() {
  if (vaskel_) return *vaskel_;
  // Answers typed at the console serve this login only.
  vaskel::LoginOptions login = options_;
  login.email = asked_if_empty(options_.email, "Mint email: ", options_.ask_line);
  login.password = asked_if_empty(options_.password, "Mint password: ", options_.ask_secret);
  // An empty answer counts as missing and ends the run with FatalRunError.
  if (login.email.empty() || login.password.empty()) {
    constexpr const char* kMissing = "Missing Mint email or password.";
    log().error(kMissing);
    throw FatalRunError(kMissing);
  }

  log().info(
      "You may be asked for an auth code at the command line! Be sure to press ENTER after typing "
      "the 6 digit code.");
  // The driver executable is found (or downloaded) in the home folder; the working
  // directory stays as it is.
  if (!login.driver_folder) login.driver_folder = home_folder();
  std::shared_ptr<vaskel::Mint> mint;
  {
    // The progress step spans only the session's creation.
    ProgressStep step(options_.progress_factory, "Logging into Mint");
    mint = vaskel::Mint::create(login, options_.login_timings);
  }
  // The exit action holds only a weak pointer, so it does not keep the session alive. Once close
  // has dropped the session, lock fails and nothing is done at exit.
  vaskel::run_at_process_exit([session = std::weak_ptr<vaskel::Mint>(mint)] {
    if (const auto open = session.lock()) open->close();
  });
  vaskel_ = mint;
  return *vaskel_;
}

CategoryMap MintClient::get_categories() {
  log().info("Creating Mint Category Map.");
  CategoryMap categories;
  for (const auto& [id, category] : get_vaskel().get_categories()) {
    categories.set(category.at("name").get<std::string>(), id);
  }
  return categories;
}

std::vector<nlohmann::json> MintClient::get_transactions(const Date& start_date) {
  // The date is formatted before the login, so the log line shows the same text the session is
  // given.
  const std::string start = mint_start_date_text(start_date);
  vaskel::Mint& mint = get_vaskel();
  log().info("Get all Mint transactions since {}.", start);
  return mint.get_transactions_json(true, start);
}

// The stop request is checked only before an update, so one already begun is finished. Any failure
// becomes LedgerApplyError carrying the count sent so far, and the failed update is not counted.
int MintClient::send_updates(const std::vector<Update>& updates, ProgressSink& progress,
                             bool ignore_categories) {
  // Sending nothing needs no login (a run from a snapshot may have no credentials).
  if (updates.empty()) return 0;
  vaskel::Mint& mint = get_vaskel();
  int sent = 0;
  for (const Update& update : updates) {
    // Between updates only: a split is never left without its notes.
    if (progress.stop_requested()) {
      log().warn("Sending stopped after {} of {} updates: the program is quitting.", sent,
                 updates.size());
      break;
    }
    try {
      // Exactly one new transaction is an edit; any other count is sent as a split.
      if (update.new_transactions.size() == 1) {
        send_edit(mint, *update.new_transactions.front(), ignore_categories);
      } else {
        send_split(mint, update, ignore_categories);
      }
    } catch (const std::exception& failure) {
      // Counted are only the updates the service confirmed.
      throw LedgerApplyError(apply_failure_message(sent, updates, failure.what()), sent);
    }
    progress.next();
    ++sent;
  }
  progress.finish();
  return sent;
}

void MintClient::send_edit(vaskel::Mint& mint, const Transaction& edited, bool ignore_categories) {
  vaskel::RequestOptions request;
  request.data = edit_form(edited, mint.token(), ignore_categories);
  log().debug("Sending a \"modify\" transaction request: {}",
              form_text_without_token(request.data));
  const vaskel::HttpResponse response =
      mint.post(mint.endpoints().mint_root_url + UPDATE_TRANS_ENDPOINT, request);
  log().debug("Received response: {}", response.body);
  check_edit_confirmation(response);
}

void MintClient::send_split(vaskel::Mint& mint, const Update& update, bool ignore_categories) {
  const std::string url = mint.endpoints().mint_root_url + UPDATE_TRANS_ENDPOINT;
  vaskel::RequestOptions request;
  request.data =
      split_form(*update.original, update.new_transactions, mint.token(), ignore_categories);
  log().debug("Sending a \"split\" transaction request: {}", form_text_without_token(request.data));
  const vaskel::HttpResponse response = mint.post(url, request);
  log().debug("Received response: {}", response.body);

  // Item ids are paired with the new transactions by position, so a count that differs stops the
  // update before any note is sent.
  const std::vector<std::string> item_ids = split_confirmation(response);
  if (item_ids.size() != update.new_transactions.size()) {
    throw UpdateNotConfirmed(
        fmt::format("the service answered the split with {} item ids for {} items", item_ids.size(),
                    update.new_transactions.size()));
  }
  for (size_t i = 0; i < item_ids.size(); ++i) {
    vaskel::RequestOptions note;
    note.data = note_edit_form(item_ids[i], *update.new_transactions[i], mint.token());
    try {
      const vaskel::HttpResponse note_response = mint.post(url, note);
      log().debug("Received note response: {}", note_response.body);
      check_edit_confirmation(note_response);
    } catch (const std::exception& failure) {
      throw UpdateNotConfirmed(
          fmt::format("the split was made, but the note of its line {} of {} "
                      "was not saved: {}",
                      i + 1, item_ids.size(), failure.what()));
    }
  }
}

void MintClient::close() {
  if (!vaskel_) return;
  // Moving out clears vaskel_ before close runs. If close throws, a later close does nothing and
  // the next get_vaskel logs in anew.
  const std::shared_ptr<vaskel::Mint> mint = std::move(vaskel_);
  mint->close();
}

}  // namespace brellow

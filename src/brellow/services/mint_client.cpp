/*
 * Wraps a lazily opened vaskel Mint browser session for the tagging run: it reads categories and
 * transactions and sends update requests. The first call that needs Mint logs in through
 * get_vaskel, which prompts for any missing credential, creates the session from the home folder
 * and registers it to be closed at process exit. Later calls reuse that session until close drops
 * it. Edits take one request each, while splits take one split request plus one note request per
 * item.
 */
#include "brellow/services/mint_client.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/program/paths.h"
#include "brellow/services/console.h"
#include "brellow/services/fatal_run_error.h"
#include "brellow/services/update_forms.h"
#include "vaskel/exit_actions.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;

// Makes a folder the working directory for its lifetime, then puts the old one back,
// whether the work in between succeeded or failed.
class WorkingDirectory {
 public:
  // If changing into the folder throws, the object is never built and its destructor never runs,
  // which is correct because nothing was changed yet.
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingDirectory() {
    // The error_code overload keeps the destructor from throwing; if the old folder has vanished,
    // the process stays in the new one.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  // Copies are deleted so that only one object restores the folder it saved.
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

std::string asked_if_empty(
    const std::string& value, const std::string& prompt,
    const std::function<std::optional<std::string>(const std::string&)>& ask) {
  // Given text wins over asking. A declined prompt (nullopt) becomes an empty string, which
  // get_vaskel then rejects as missing.
  if (!value.empty()) return value;
  return ask(prompt).value_or("");
}

}  // namespace

MintClientOptions mint_client_options(const RunSettings& settings) {
  MintClientOptions options;
  options.email = settings.mint_email.value_or("");
  options.password = settings.mint_password.value_or("");
  if (settings.session_path) options.session_path = *settings.session_path;
  options.headless = settings.headless;
  options.mfa_method = settings.mint_mfa_method;
  options.wait_for_sync = settings.mint_wait_for_sync;
  return options;
}

std::string mint_start_date_text(const Date& date) {
  // Month 3 and day 5 give "03/05", and the year keeps only its last two digits, zero-padded, so a
  // year ending in 07 gives "07".
  return fmt::format("{:02}/{:02}/{:02}", unsigned(date.month()), unsigned(date.day()),
                     int(date.year()) % 100);
}

MintClient::MintClient(MintClientOptions options) : options_(std::move(options)) {
  // Missing ask functions fall back to console prompts, so get_vaskel can always call both ask
  // functions.
  if (!options_.ask_line)
    options_.ask_line = [](const std::string& prompt) { return prompt_line(prompt); };
  if (!options_.ask_secret)
    options_.ask_secret = [](const std::string& prompt) { return prompt_secret(prompt); };
}

MintClient::~MintClient() {
  // close can throw, and an exception escaping a destructor ends the program, so every failure is
  // swallowed here.
  try {
    close();
  } catch (...) {
    // The session's own destructor still ends its browser.
  }
}

vaskel::Mint& MintClient::get_vaskel() {
  // Only the first successful call logs in. Later calls return the stored session.
  if (vaskel_) return *vaskel_;
  // Answers typed at the console serve this login only.
  vaskel::LoginOptions login = options_;
  login.email = asked_if_empty(options_.email, "Mint email: ", options_.ask_line);
  login.password = asked_if_empty(options_.password, "Mint password: ", options_.ask_secret);
  if (login.email.empty() || login.password.empty()) {
    constexpr const char* kMissing = "Missing Mint email or password.";
    spdlog::error(kMissing);
    throw FatalRunError(kMissing);
  }

  spdlog::info(
      "You may be asked for an auth code at the command line! Be sure to press ENTER after typing "
      "the 6 digit code.");
  std::shared_ptr<vaskel::Mint> mint;
  {
    // The progress step and the working-directory change both end at the closing brace, before the
    // exit action is registered, even if create throws.
    ProgressStep step(options_.progress_factory, "Logging into Mint");
    // The session finds (or downloads) the driver executable in the working directory.
    const WorkingDirectory in_home(home_folder());
    mint = vaskel::Mint::create(login, options_.login_timings);
  }
  // The action holds only a weak pointer, so it does not keep the session alive. After close has
  // released the session, lock fails and the action does nothing.
  vaskel::run_at_process_exit([session = std::weak_ptr<vaskel::Mint>(mint)] {
    if (const auto open = session.lock()) open->close();
  });
  // vaskel_ is set only after create returns, so a failed login leaves it empty and the next call
  // tries again.
  vaskel_ = std::move(mint);
  return *vaskel_;
}

CategoryMap MintClient::get_categories() {
  spdlog::info("Creating Mint Category Map.");
  CategoryMap categories;
  // Builds the map from each category's "name" field to its id; a category without "name" makes
  // at() throw.
  for (const auto& [id, category] : get_vaskel().get_categories()) {
    categories.set(category.at("name").get<std::string>(), id);
  }
  return categories;
}

std::vector<nlohmann::json> MintClient::get_transactions(const Date& start_date) {
  const std::string start = mint_start_date_text(start_date);
  // The login happens before the log line, so the credential prompts come first.
  vaskel::Mint& mint = get_vaskel();
  spdlog::info("Get all Mint transactions since {}.", start);
  return mint.get_transactions_json(true, start);
}

int MintClient::send_updates(const std::vector<Update>& updates, ProgressSink& progress,
                             bool ignore_categories) {
  // Sending nothing needs no login (a run from a snapshot may have no credentials).
  if (updates.empty()) return 0;
  vaskel::Mint& mint = get_vaskel();
  int sent = 0;
  // An update with exactly one new transaction is an edit; any other count goes to send_split.
  for (const Update& update : updates) {
    try {
      if (update.new_transactions.size() == 1) {
        send_edit(mint, *update.new_transactions.front(), ignore_categories);
      } else {
        send_split(mint, update, ignore_categories);
      }
    } catch (const std::exception& failure) {
      // The failure carries the number already sent, because earlier updates stay applied in Mint.
      // The progress sink is then never finished.
      throw LedgerApplyError(apply_failure_message(sent, updates, failure.what()), sent);
    }
    progress.next();
    ++sent;
  }
  progress.finish();
  return sent;
}

// The response body is only logged, not checked.
void MintClient::send_edit(vaskel::Mint& mint, const Transaction& edited, bool ignore_categories) {
  vaskel::RequestOptions request;
  request.data = edit_form(edited, mint.token(), ignore_categories);
  spdlog::debug("Sending a \"modify\" transaction request: {}",
                form_text_without_token(request.data));
  const vaskel::HttpResponse response =
      mint.post(mint.endpoints().mint_root_url + UPDATE_TRANS_ENDPOINT, request);
  spdlog::debug("Received response: {}", response.body);
}

void MintClient::send_split(vaskel::Mint& mint, const Update& update, bool ignore_categories) {
  const std::string url = mint.endpoints().mint_root_url + UPDATE_TRANS_ENDPOINT;
  vaskel::RequestOptions request;
  request.data =
      split_form(*update.original, update.new_transactions, mint.token(), ignore_categories);
  spdlog::debug("Sending a \"split\" transaction request: {}",
                form_text_without_token(request.data));
  const vaskel::HttpResponse response = mint.post(url, request);
  spdlog::debug("Received response: {}", response.body);

  // Notes are matched to items by position, so the counts must agree. For example, three items
  // need three ids, and the whole split takes four requests.
  const std::vector<std::string> item_ids = split_item_ids(response.body);
  if (item_ids.size() != update.new_transactions.size()) {
    throw std::runtime_error(fmt::format(
        "Mint answered the split of transaction {} with {} item ids for {} items; sending stopped",
        transaction_id_text(update.original->id), item_ids.size(), update.new_transactions.size()));
  }
  for (size_t i = 0; i < item_ids.size(); ++i) {
    vaskel::RequestOptions note;
    note.data = note_edit_form(item_ids[i], *update.new_transactions[i], mint.token());
    const vaskel::HttpResponse note_response = mint.post(url, note);
    spdlog::debug("Received note response: {}", note_response.body);
  }
}

void MintClient::close() {
  if (!vaskel_) return;
  // The pointer is moved out first, so vaskel_ is already empty if the session's close throws, and
  // a second close returns early. A later get_vaskel logs in again.
  const std::shared_ptr<vaskel::Mint> mint = std::move(vaskel_);
  mint->close();
}

}  // namespace brellow

/*
 * Connects the engine's Ledger interface to one YNAB budget through ynab::Api. The token, the Api
 * object and the budget path are each made on first use and kept for the session. Reading calls go
 * through reading(), which logs a failure and turns a format error into a YnabError.
 * transactions_since fills states_ by transaction id, and apply needs those states, so
 * transactions must be read first in a session. apply turns updates into save items, sends them in
 * one PATCH and checks what YNAB confirmed before counting them. close folds the request count
 * into closed_requests_ and wipes the token.
 */
#include "brellow/ledgers/ynab/ynab_ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/account_choice.h"
#include "brellow/engine/base/logging.h"
#include "brellow/ledgers/ynab/ynab_memo.h"
#include "brellow/ledgers/ynab/ynab_save.h"
#include "brellow/platform/endpoints.h"

namespace brellow {
namespace {

using nlohmann::json;
using ynab::YnabError;
using Kind = YnabError::Kind;

// Splits are read as child lines but never changed (see apply), and amounts go to three minor
// digits because YNAB counts in thousandths.
const LedgerTraits kYnabTraits{
    .name = "YNAB",
    .holds_splits = true,
    .max_note_length = ynab::MEMO_MAX_CHARACTERS,
    // The memo is one line; the note's line breaks are kept as separators and read back.
    .multiline_notes = true,
    .takes_any_category = false,
    .changes_existing_splits = false,
    .max_minor_digits = 3,  // milliunits
    .stored_minor_digits = std::nullopt,
};

constexpr const char* kTokenPrompt = "YNAB personal access token: ";

// Compares after to_lower_ascii, so only ASCII letters match across case: "home" matches "HOME".
bool same_name(std::string_view a, std::string_view b) {
  return to_lower_ascii(a) == to_lower_ascii(b);
}

// Lists names for error messages, such as "Home", "Work"; an empty list reads "none".
template <typename Records>
std::string quoted_names(const Records& records) {
  std::string text;
  for (const auto& record : records) {
    if (!text.empty()) text += ", ";
    text += fmt::format("\"{}\"", record.name);
  }
  return text.empty() ? "none" : text;
}

// Whether each item was saved: its id among the saved ones and, where YNAB sends the
// saved transaction back, holding what was sent.
std::vector<bool> confirmed_items(const json& data, const json& items) {
  // The result lines up with items index by index. A missing or non-array transaction_ids confirms
  // nothing, and a missing transactions list leaves the id check alone to decide.
  std::unordered_set<std::string> ids;
  if (const auto it = data.find("transaction_ids"); it != data.end() && it->is_array()) {
    for (const json& id : *it) {
      if (id.is_string()) ids.insert(id.get<std::string>());
    }
  }
  std::unordered_map<std::string, const json*> saved;
  if (const auto it = data.find("transactions"); it != data.end() && it->is_array()) {
    for (const json& transaction : *it) {
      if (transaction.is_object() && transaction.contains("id") && transaction["id"].is_string()) {
        saved[transaction["id"].get<std::string>()] = &transaction;
      }
    }
  }
  std::vector<bool> confirmed;
  for (const json& item : items) {
    const std::string id = item["id"].get<std::string>();
    const auto found = saved.find(id);
    confirmed.push_back(ids.contains(id) &&
                        (found == saved.end() || ynab::saved_as_sent(*found->second, item)));
  }
  return confirmed;
}

}  // namespace

YnabLedger::YnabLedger(YnabLedgerOptions options, SessionHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {}

const LedgerTraits& YnabLedger::traits() const {
  return kYnabTraits;
}

// The token is cached only once it is non-empty after trimming; a failure is not cached, so a
// later call looks or asks again.
std::string YnabLedger::token() const {
  if (!token_) {
    const auto given = secret_from_environment_or_ask(YNAB_TOKEN_VARIABLE, kTokenPrompt, hooks_);
    std::string token = given ? std::string(trim(*given)) : std::string();
    if (token.empty()) {
      throw YnabError(Kind::kNoToken,
                      fmt::format("No YNAB personal access token: set {} or enter the token "
                                  "when asked. Create one in YNAB under Account Settings, "
                                  "Developer Settings.",
                                  YNAB_TOKEN_VARIABLE));
    }
    token_ = std::move(token);
  }
  return *token_;
}

// An empty result means a token is at hand. Getting it may prompt the person, and the message of a
// missing token is returned rather than thrown.
std::string YnabLedger::unmet_requirement() const {
  try {
    token();
    return {};
  } catch (const YnabError& missing) {
    return missing.what();
  }
}

ynab::Api& YnabLedger::api() {
  // The Api receives token() as a callback rather than a token string; the lambda captures this,
  // so api_ must not outlive the ledger that owns it.
  if (!api_) api_ = std::make_unique<ynab::Api>(options_.api, [this] { return token(); });
  return *api_;
}

// Requests of Api objects dropped by close() are kept in closed_requests_, so the count covers the
// whole session.
int YnabLedger::requests() const {
  return closed_requests_ + (api_ ? api_->requests() : 0);
}

// With no budget named, "last-used" is returned without a request. Otherwise an exact id wins
// before any name match, and names match case-insensitively. For example, budgets "Home" and
// "home" both match "HOME", so the error lists both ids.
std::string YnabLedger::chosen_plan_id() {
  if (!options_.budget) return "last-used";
  const std::string& wanted = *options_.budget;
  const std::vector<ynab::Plan> plans =
      ynab::read_plans(api().get("/plans", {}, "the list of budgets"));
  const auto by_id = std::find_if(plans.begin(), plans.end(),
                                  [&](const ynab::Plan& plan) { return plan.id == wanted; });
  if (by_id != plans.end()) return by_id->id;
  std::vector<ynab::Plan> named;
  std::copy_if(plans.begin(), plans.end(), std::back_inserter(named),
               [&](const ynab::Plan& plan) { return same_name(plan.name, wanted); });
  if (named.size() == 1) return named.front().id;
  if (named.empty()) {
    throw YnabError(Kind::kChoice,
                    fmt::format("YNAB has no budget named \"{}\", nor one with that id. The "
                                "budgets this token can reach: {}.",
                                wanted, quoted_names(plans)));
  }
  std::string ids;
  for (const auto& plan : named) ids += (ids.empty() ? "" : ", ") + plan.id;
  throw YnabError(Kind::kChoice,
                  fmt::format("Several YNAB budgets are named \"{}\": give the id of the one to "
                              "tag with --ynab_budget ({}).",
                              wanted, ids));
}

// An empty plan_path_ means no budget has been chosen yet. The id is encoded as a single path
// segment, giving for instance "/plans/last-used".
const std::string& YnabLedger::plan_path() {
  if (plan_path_.empty()) plan_path_ = "/plans/" + vaskel::path_segment_encode(chosen_plan_id());
  return plan_path_;
}

// An account can be chosen when it is on budget and not closed. choose_accounts applies
// --ynab_accounts, and any problem it reports becomes a kChoice error.
std::unordered_set<std::string> YnabLedger::chosen_account_ids() {
  const std::vector<ynab::Account> read =
      ynab::read_accounts(api().get(plan_path() + "/accounts", {}, "the budget's accounts"));
  std::vector<LedgerAccount> accounts;
  for (const auto& account : read) {
    accounts.push_back({account.id, account.name, account.on_budget && !account.closed});
  }
  AccountChoice choice =
      choose_accounts(accounts, options_.accounts, "The YNAB budget", "--ynab_accounts");
  if (!choice.problem.empty()) throw YnabError(Kind::kChoice, choice.problem);
  return {choice.ids.begin(), choice.ids.end()};
}

// Only YnabFormatError and YnabError are logged; a format error is rethrown as kUnexpected, and
// any other exception passes through untouched.
template <typename Step>
auto YnabLedger::reading(Step step) {
  try {
    return step();
  } catch (const ynab::YnabFormatError& failure) {
    get_logger(TAGGER_LOG)->error(failure.what());
    throw YnabError(Kind::kUnexpected, failure.what());
  } catch (const YnabError& failure) {
    get_logger(TAGGER_LOG)->error(failure.what());
    throw;
  }
}

std::optional<std::string> YnabLedger::stated_currency() {
  return reading([this] {
    return ynab::read_currency_code(
        api().get(plan_path() + "/settings", {}, "the budget's settings"));
  });
}

CategoryMap YnabLedger::categories() {
  return reading([this] {
    return ynab::read_categories(
        api().get(plan_path() + "/categories", {}, "the budget's categories"));
  });
}

// Accounts are filtered after the answer arrives, while the date filter goes to YNAB as since_date
// in ISO form. Each read replaces states_, so apply sees only the latest read.
std::vector<TransactionPtr> YnabLedger::transactions_since(const Date& start_date, const Date&) {
  return reading([this, &start_date] {
    ynab::TransactionReading reading;
    reading.account_ids = chosen_account_ids();
    reading.tagged_prefixes = options_.tagged_prefixes;
    const json data =
        api().get(plan_path() + "/transactions", {{"since_date", to_iso_string(start_date)}},
                  "the budget's transactions");
    ynab::ReadTransactions read = ynab::read_transactions(data, reading);
    states_ = std::move(read.states);
    return std::move(read.records);
  });
}

// Updates are walked in order until the first one that cannot be sent. For example, if update 3 of
// 0 to 4 was not read, 0 to 2 are handled, 4 is never looked at, the items before 3 are still
// saved, and the error carries that applied count.
int YnabLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  json items = json::array();
  std::vector<std::size_t> positions;
  // The update that stops the sending, and why.
  std::optional<std::pair<std::size_t, std::string>> stopped;
  int left_alone = 0;
  for (std::size_t i = 0; i < updates.size() && !stopped; ++i) {
    const Update& update = updates[i];
    const auto state = states_.find(identifier_text(update.original->id));
    // An update whose id is missing from states_ cannot be sent, because save_item needs its
    // approved flag and amount.
    if (state == states_.end()) {
      stopped = {i, "it was not read from YNAB in this session, so it was not sent"};
    } else if (state->second.split || !update.original->children.empty()) {
      ++left_alone;  // YNAB cannot change a split's lines
      progress.next();
    } else {
      try {
        items.push_back(ynab::save_item(update, state->second, options_.change_categories));
        positions.push_back(i);
      } catch (const ynab::SplitCheckError& failure) {
        stopped = {i, failure.what()};
      }
    }
  }
  if (left_alone > 0) {
    get_logger(TAGGER_LOG)->info("Left alone, already split in YNAB: {}", left_alone);
  }
  // An empty item list makes no request, such as when every update was left alone or the first one
  // stopped.
  const int applied = items.empty() ? 0 : save(items, positions, updates, progress);
  if (stopped) {
    throw LedgerApplyError(apply_failure_message(applied, stopped->first, updates, stopped->second),
                           applied);
  }
  return applied;
}

// Each items[k] came from updates[positions[k]], so a failure names the update behind the first
// item at fault.
int YnabLedger::save(const json& items, const std::vector<std::size_t>& positions,
                     const std::vector<Update>& updates, ProgressSink& progress) {
  json data;
  try {
    data = api().patch(plan_path() + "/transactions", {{"transactions", items}}, "the updates");
  } catch (const YnabError& failure) {
    std::string reason = failure.what();
    // Only when the outcome is unknown does the message warn that part of the batch may be saved.
    if (failure.outcome_unknown()) {
      reason +=
          " YNAB may have saved some of the updates before failing: a new run shows "
          "what is left.";
    }
    // A failed request counts nothing as applied and blames the first update sent.
    throw LedgerApplyError(apply_failure_message(0, positions.front(), updates, reason), 0);
  }
  const std::vector<bool> confirmed = confirmed_items(data, items);
  int applied = 0;
  std::optional<std::size_t> first_unconfirmed;
  // Unconfirmed items are skipped but not counted; the first one is kept for the error message.
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (!confirmed[k]) {
      if (!first_unconfirmed) first_unconfirmed = k;
      continue;
    }
    ++applied;
    progress.next();
    // Marking a just-split transaction as split makes a later apply in the same session leave it
    // alone, as it does for transactions read as split.
    if (items[k].contains("subtransactions")) {
      states_[items[k]["id"].get<std::string>()].split = true;
    }
  }
  if (first_unconfirmed) {
    // Example: five items sent and four confirmed gives "1 of the 5 updates sent".
    const std::size_t unconfirmed = items.size() - static_cast<std::size_t>(applied);
    throw LedgerApplyError(
        apply_failure_message(
            applied, positions[*first_unconfirmed], updates,
            fmt::format("YNAB did not confirm that it was saved ({} of the {} updates sent "
                        "were not confirmed): a new run shows what is left.",
                        unconfirmed, items.size())),
        applied);
  }
  return applied;
}

// After close, api() builds a new Api and token() asks again; the token's characters are
// overwritten with zeros before it is dropped.
void YnabLedger::close() {
  if (api_) {
    closed_requests_ += api_->requests();
    api_.reset();
  }
  if (token_) {
    std::fill(token_->begin(), token_->end(), '\0');
    token_.reset();
  }
}

std::unique_ptr<Ledger> make_ynab_ledger(YnabLedgerOptions options, const SessionHooks& hooks) {
  return std::make_unique<YnabLedger>(std::move(options), hooks);
}

}  // namespace brellow

/*
 * Presents Monarch Money as a Ledger: reads categories and transactions through GraphQL calls and
 * writes notes, categories and splits back. Every request goes through api(), which builds the Api
 * from connect_ on first use. transactions_since rebuilds states_, the cents and the pending and
 * split flags kept per id, and apply looks each update up there, so apply must follow a read in
 * the same session. Each write is checked for the mutation's own errors, then read back with
 * TransactionSplitQuery before it counts as applied.
 */
#include "brellow/ledgers/monarch/monarch_ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "brellow/engine/base/text.h"
#include "brellow/engine/base/logging.h"
#include "brellow/ledgers/monarch/monarch_browser_session.h"
#include "brellow/ledgers/monarch/monarch_money.h"
#include "brellow/ledgers/monarch/monarch_operations.h"
#include "brellow/ledgers/monarch/monarch_records.h"
#include "brellow/ledgers/monarch/monarch_writes.h"

namespace brellow {
namespace {

using monarch::MonarchError;
using nlohmann::json;
using Kind = MonarchError::Kind;
namespace ops = monarch::operations;

const LedgerTraits kMonarchTraits{
    .name = "Monarch",
    .holds_splits = true,
    .max_note_length = 0,
    .multiline_notes = true,
    .takes_any_category = false,
    // Edits leave the merchant as Monarch cleaned it; this program's notes say what it tagged.
    .raw_descriptions = true,
    .changes_existing_splits = true,
    // Splits are written in cents.
    .max_minor_digits = 2,
    .stored_minor_digits = std::nullopt,
    // Posting gives a transaction a new id, so a pending one cannot be tagged.
    .names_its_pending = true,
};

// A comma goes before every name but the first: accounts Checking and Card give "Checking",
// "Card", and no accounts gives none.
std::string quoted_names(const std::vector<monarch::Account>& accounts) {
  std::string text;
  for (const auto& account : accounts) {
    text += fmt::format("{}\"{}\"", text.empty() ? "" : ", ", account.name);
  }
  return text.empty() ? "none" : text;
}

std::string id_of(const Transaction& t) {
  return identifier_text(t.id);
}

}  // namespace

MonarchLedger::MonarchLedger(MonarchLedgerOptions options,
                             std::function<std::unique_ptr<monarch::GraphqlTransport>()> connect)
    : options_(std::move(options)), connect_(std::move(connect)) {}

const LedgerTraits& MonarchLedger::traits() const {
  return kMonarchTraits;
}

// Built on first use, and built afresh from connect_ after close() has dropped it.
monarch::Api& MonarchLedger::api() {
  if (!api_) api_ = std::make_unique<monarch::Api>(connect_, options_.now);
  return *api_;
}

// Requests of Apis already dropped by close() stay in closed_requests_, so the total does not
// shrink when the session ends.
int MonarchLedger::requests() const {
  return closed_requests_ + (api_ ? api_->requests() : 0);
}

// Only a MonarchError is logged, then rethrown unchanged; other exceptions pass through without
// logging.
template <typename Step>
auto MonarchLedger::reading(Step step) {
  try {
    return step();
  } catch (const MonarchError& failure) {
    get_logger(TAGGER_LOG)->error(failure.what());
    throw;
  }
}

CategoryMap MonarchLedger::categories() {
  return reading([this] { return monarch::read_categories(api().call(ops::kGetCategories, {})); });
}

// No chosen names means no filter and no GetAccounts request. Names match case-insensitively in
// ASCII, the first account with a name wins, and ids keep the settings' order; one unknown name
// stops the read with kChoice.
std::vector<std::string> MonarchLedger::chosen_account_ids() {
  if (options_.accounts.empty()) return {};
  const auto accounts = monarch::read_accounts(api().call(ops::kGetAccounts, {}));
  std::vector<std::string> ids;
  for (const std::string& name : options_.accounts) {
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const auto& account) {
      return to_lower_ascii(account.name) == to_lower_ascii(name);
    });
    if (found == accounts.end()) {
      throw MonarchError(Kind::kChoice,
                         fmt::format("Monarch has no account named \"{}\" (--monarch_accounts). "
                                     "Its accounts: {}.",
                                     name, quoted_names(accounts)));
    }
    ids.push_back(found->id);
  }
  return ids;
}

std::vector<TransactionPtr> MonarchLedger::transactions_since(const Date& start_date,
                                                              const Date& today) {
  return reading([&] {
    const std::vector<std::string> account_ids = chosen_account_ids();
    json filters = {{"startDate", to_iso_string(start_date)},
                    {"endDate", to_iso_string(today)},
                    {"transactionVisibility", "all_transactions"}};
    // Accounts join the filter only when some were chosen; with none, wanted stays empty and no
    // row is skipped.
    if (!account_ids.empty()) filters["accounts"] = account_ids;
    const std::unordered_set<std::string> wanted(account_ids.begin(), account_ids.end());

    std::vector<TransactionPtr> records;
    std::vector<TransactionPtr> split_lines;
    // A previous read's state is dropped, so apply sees only transactions from this read.
    states_.clear();
    pending_ = 0;
    long long seen = 0;
    // total starts at 1 so the first page is always asked for; then Monarch's totalCount decides.
    // With 1200 transactions and pages of 500, offsets 0, 500 and 1000 are asked for and seen
    // reaches 1200.
    for (long long total = 1; seen < total;) {
      const json variables = {{"offset", seen},
                              {"limit", options_.page_size},
                              {"orderBy", "date"},
                              {"filters", filters}};
      monarch::TransactionPage page =
          monarch::read_transaction_page(api().call(ops::kGetTransactionsList, variables));
      total = page.total_count;
      // Ends paging even if totalCount promised more, so an overstated count cannot loop forever.
      if (page.rows.empty()) break;
      // Counts every row Monarch sent, skipped ones included, because seen is the offset into
      // Monarch's list.
      seen += static_cast<long long>(page.rows.size());
      for (monarch::TransactionRow& row : page.rows) {
        // Whether or not Monarch applied the account filter, only the chosen accounts count.
        if (!wanted.empty() && !wanted.contains(row.account_id)) continue;
        auto record = std::make_shared<Transaction>(std::move(row.record));
        // A row that moved to the next page while paging is read once.
        const auto [state, added] = states_.try_emplace(id_of(*record));
        if (!added) continue;
        // Cents are rounded to the nearest cent in Monarch's sign; split starts false.
        state->second = {monarch::nearest_cents(record->amount), record->is_pending, false};
        if (record->is_pending) ++pending_;
        if (row.split_line) split_lines.push_back(record);
        records.push_back(std::move(record));
      }
    }
    attach_split_lines(split_lines);
    if (pending_ > 0) {
      get_logger(TAGGER_LOG)
          ->info("Pending in Monarch: {} (left alone: Monarch gives them new ids when they post)",
                 pending_);
    }
    if (already_split_ > 0) {
      get_logger(TAGGER_LOG)->info("Already split in Monarch: {}", already_split_);
    }
    return records;
  });
}

// For each line whose parent is not yet known, GetTransactionDrawer names the parent and
// TransactionSplitQuery lists all its lines, mapped at once so sibling lines cost no more
// requests. already_split_ counts parents, not lines.
void MonarchLedger::attach_split_lines(std::vector<TransactionPtr>& lines) {
  already_split_ = 0;
  std::unordered_map<std::string, std::string> parent_of;
  for (const TransactionPtr& line : lines) {
    const std::string id = id_of(*line);
    if (!parent_of.contains(id)) {
      const json drawer =
          api().call(ops::kGetTransactionDrawer, {{"id", id}, {"redirectPosted", false}});
      const json& found = drawer.value("getTransaction", json());
      const json original = found.is_object() ? found.value("originalTransaction", json()) : json();
      if (!original.is_object() || !original.value("id", json()).is_string()) {
        throw MonarchError(Kind::kUnexpected,
                           fmt::format("Monarch did not name the parent of the split line {} "
                                       "(GetTransactionDrawer). Please report it.",
                                       id));
      }
      const std::string parent = original["id"].get<std::string>();
      const monarch::SplitState state = monarch::read_split_state(
          api().call(ops::kTransactionSplitQuery, {{"id", parent}}).value("getTransaction", json()),
          ops::kTransactionSplitQuery.name);
      for (const auto& known : state.lines) parent_of[known.id] = parent;
      // Maps the line itself even when the parent's list leaves it out, so parent_of.at below
      // always finds it.
      parent_of.try_emplace(id, parent);
      const auto cents = monarch::micro_usd_from_dollars(state.amount);
      // micro_usd_from_dollars gives the engine's sign and nearest_cents turns it back, so the
      // parent's cents are in Monarch's sign; an unreadable amount is stored as 0.
      states_[parent] = {cents ? monarch::nearest_cents(*cents) : 0, false, true};
      ++already_split_;
      if (state.retail_sync) {
        get_logger(TAGGER_LOG)->info("Transaction {} was split by Monarch's Retail Sync", parent);
      }
    }
    line->is_child = true;
    line->parent_id = parent_of.at(id);
    // Split by the person, by Retail Sync or by an earlier run: left alone unless re-tagging.
    line->counts_as_tagged = true;
  }
}

// Updates go in order and the first failure stops the rest, with LedgerApplyError carrying how
// many were applied. A pending transaction advances progress but is neither sent nor counted.
int MonarchLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  int applied = 0;
  int pending = 0;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const Update& update = updates[i];
    const auto state = states_.find(id_of(*update.original));
    if (state == states_.end()) {
      throw LedgerApplyError(
          apply_failure_message(applied, i, updates,
                                "it was not read from Monarch in this session, so it was not sent"),
          applied);
    }
    if (state->second.pending) {
      ++pending;
      progress.next();
      continue;
    }
    // A failed split check gets its own message saying nothing was sent; for 5xx or unreachable
    // answers the message adds that Monarch may have saved the update.
    try {
      apply_one(update, state->second);
    } catch (const monarch::SplitCheckError& failure) {
      throw LedgerApplyError(
          apply_failure_message(applied, i, updates,
                                fmt::format("the proposed split was not sent: {}. The transaction "
                                            "is left as it is.",
                                            failure.what())),
          applied);
    } catch (const MonarchError& failure) {
      std::string reason = failure.what();
      if (failure.outcome_unknown()) {
        reason +=
            " Monarch may have saved this update before failing: a new run shows what is left.";
      }
      get_logger(TAGGER_LOG)->error(reason);
      throw LedgerApplyError(apply_failure_message(applied, i, updates, reason), applied);
    }
    ++applied;
    progress.next();
  }
  if (pending > 0) {
    get_logger(TAGGER_LOG)->info("Pending in Monarch, left alone: {}", pending);
  }
  return applied;
}

// More than one new line is a split. One line where a split stands, known from the read, from an
// earlier split() in this run or from the record's children, goes through UpdateTransactionSplit,
// with only its payload errors checked, before the edit.
void MonarchLedger::apply_one(const Update& update, const State& state) {
  if (update.new_transactions.empty()) throw std::invalid_argument("An update needs a new line");
  if (update.new_transactions.size() > 1) return split(update, state);
  if (state.split || !update.original->children.empty()) {
    // One line where a split was: the split goes first, restoring the single transaction.
    const json input = monarch::unsplit_input(update);
    const json data = api().call(ops::kUpdateTransactionSplit, {{"input", input}});
    const json payload = data.value("updateTransactionSplit", json());
    if (const auto refused = monarch::payload_error_text(payload.value("errors", json()))) {
      throw MonarchError(Kind::kPayload, fmt::format("Monarch refused {} ({}): {}",
                                                     ops::kUpdateTransactionSplit.what,
                                                     ops::kUpdateTransactionSplit.name, *refused));
    }
  }
  edit(update);
}

// Fails when the payload is not an object, holds errors or has no transaction object. Only then is
// the transaction read back by id and compared with what was sent, so a write Monarch accepted but
// did not keep still fails with kPayload.
void MonarchLedger::edit(const Update& update) {
  const json input = monarch::edit_input(update, options_.change_categories);
  const json data = api().call(ops::kUpdateTransaction, {{"input", input}});
  const json payload = data.value("updateTransaction", json());
  const auto refused = payload.is_object()
                           ? monarch::payload_error_text(payload.value("errors", json()))
                           : std::optional<std::string>("the answer holds no updateTransaction");
  const bool confirmed = payload.is_object() && payload.value("transaction", json()).is_object();
  if (refused || !confirmed) {
    throw MonarchError(
        Kind::kPayload,
        fmt::format("Monarch refused {} ({}): {}", ops::kUpdateTransaction.what,
                    ops::kUpdateTransaction.name, refused.value_or("it sent no transaction back")));
  }
  if (const auto difference = monarch::edit_difference(input, read_back(input["id"]))) {
    throw MonarchError(Kind::kPayload, fmt::format("Monarch did not keep {} ({}): read back, {}.",
                                                   ops::kUpdateTransaction.what,
                                                   ops::kUpdateTransaction.name, *difference));
  }
}

// split_input gets the parent's cents as read, in Monarch's sign. After the same checks as edit(),
// states_ marks it split, so a later one-line update in this run sends the unsplit first.
void MonarchLedger::split(const Update& update, const State& state) {
  const json input = monarch::split_input(update, state.cents, options_.change_categories);
  const json data = api().call(ops::kUpdateTransactionSplit, {{"input", input}});
  const json payload = data.value("updateTransactionSplit", json());
  const auto refused =
      payload.is_object()
          ? monarch::payload_error_text(payload.value("errors", json()))
          : std::optional<std::string>("the answer holds no updateTransactionSplit");
  const bool confirmed = payload.is_object() && payload.value("transaction", json()).is_object();
  if (refused || !confirmed) {
    throw MonarchError(Kind::kPayload,
                       fmt::format("Monarch refused {} ({}): {}", ops::kUpdateTransactionSplit.what,
                                   ops::kUpdateTransactionSplit.name,
                                   refused.value_or("it sent no transaction back")));
  }
  if (const auto difference = monarch::split_difference(input, read_back(input["transactionId"]))) {
    throw MonarchError(Kind::kPayload, fmt::format("Monarch did not keep {} ({}): read back, {}.",
                                                   ops::kUpdateTransactionSplit.what,
                                                   ops::kUpdateTransactionSplit.name, *difference));
  }
  states_[input["transactionId"].get<std::string>()].split = true;
}

// A transaction gone after the write fails with kPayload instead of reaching read_split_state.
monarch::SplitState MonarchLedger::read_back(const std::string& id) {
  const json found =
      api().call(ops::kTransactionSplitQuery, {{"id", id}}).value("getTransaction", json());
  if (!found.is_object()) {
    throw MonarchError(Kind::kPayload,
                       fmt::format("Monarch no longer finds transaction {} after writing it "
                                   "(TransactionSplitQuery).",
                                   id));
  }
  return monarch::read_split_state(found, ops::kTransactionSplitQuery.name);
}

// Calling it twice, or before any request, does nothing.
void MonarchLedger::close() {
  if (api_) {
    closed_requests_ += api_->requests();
    api_.reset();
  }
}

// sign_in is captured by value, so each call of connect signs in with these same settings.
std::unique_ptr<Ledger> make_monarch_ledger(MonarchLedgerOptions options,
                                            const SessionHooks& hooks) {
  monarch::BrowserSignInOptions sign_in = monarch::default_browser_sign_in_options();
  if (options.session_path) sign_in.session_path = *options.session_path;
  sign_in.headless = options.headless;
  sign_in.progress = hooks.progress;
  return std::make_unique<MonarchLedger>(std::move(options), [sign_in] {
    return monarch::sign_in_through_browser(sign_in);
  });
}

}  // namespace brellow

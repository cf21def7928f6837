/*
 * Presents a statement file as a ledger. It reads the file on first use, gives its lines to the
 * run as transactions, checks proposed updates against those lines, and writes the enriched
 * statement to a separate output file. statement() fills the cached statement, the line ids and
 * the map from id back to line index. transactions_since, update_problem and write_output depend
 * on these. Each apply adds to accepted_ and rewrites the whole output from the statement and
 * every update accepted so far, so earlier updates stay in later writes.
 */
#include "brellow/ledgers/statement/statement_ledger.h"

#include <fmt/format.h>

#include <filesystem>

#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/statement/enriched_statement.h"
#include "brellow/ledgers/statement/output_file.h"
#include "brellow/ledgers/statement/statement_reader.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/statement_writers.h"

namespace brellow {
namespace {

LedgerTraits statement_traits() {
  LedgerTraits traits;
  traits.name = "statement file";
  traits.holds_splits = true;
  // QIF memos and journal comments are one line each; writers join a note's lines.
  traits.multiline_notes = false;
  traits.takes_any_category = true;
  traits.raw_descriptions = true;
  return traits;
}

// The statement's category is used both as name and as id, matching categories(), which maps each
// name to itself. A zero amount counts as a debit.
TransactionPtr transaction_of(const StatementLine& line, const std::string& id) {
  auto t = std::make_shared<Transaction>();
  t->id = id;
  t->date = line.date;
  t->original_date = line.date;
  t->amount = line.amount;
  t->is_debit = line.amount >= 0;
  t->merchant = line.description;
  t->original_merchant = line.description;
  t->ledger_merchant = line.description;
  t->category = line.category;
  t->category_id = line.category;
  t->note = line.memo;
  return t;
}

// A split read back from an enriched file: one child per split line, as finance services
// list them, so the run folds them into their parent again.
void add_split_children(const StatementLine& line, const std::string& id,
                        std::vector<TransactionPtr>& out) {
  // Each split becomes a child whose id adds its position counted from 1, so "abc" gives "abc/1",
  // "abc/2". The child keeps the parent's date and description and takes the split's amount and
  // category. It uses the split memo as merchant when there is one.
  for (std::size_t k = 0; k < line.splits.size(); ++k) {
    const StatementSplit& split = line.splits[k];
    auto child = transaction_of(line, id);
    child->id = fmt::format("{}/{}", id, k + 1);
    child->parent_id = id;
    child->is_child = true;
    child->amount = split.amount;
    child->is_debit = split.amount >= 0;
    if (!split.memo.empty()) child->merchant = split.memo;
    child->category = split.category;
    child->category_id = split.category;
    out.push_back(std::move(child));
  }
}

}  // namespace

StatementLedger::StatementLedger(StatementLedgerOptions options, const SessionHooks& hooks)
    : traits_(statement_traits()),
      input_(std::move(options.input)),
      output_(std::move(options.output)),
      format_name_(std::move(options.format)),
      account_(std::move(options.account)),
      overwrite_(options.overwrite),
      read_options_(std::move(options.read)),
      progress_(hooks.progress) {}

const Statement& StatementLedger::statement() const {
  // The file is read on the first call and cached. If reading throws, statement_ stays empty and
  // the next call reads again.
  if (!statement_) {
    statement_ = read_statement_file(input_, read_options_);
    // ids_ runs parallel to statement_->lines. If two lines share an id, emplace keeps the first
    // line's index.
    ids_ = statement_line_ids(*statement_);
    for (std::size_t i = 0; i < ids_.size(); ++i) line_of_id_.emplace(ids_[i], i);
  }
  return *statement_;
}

std::string StatementLedger::output_problem() const {
  // No output means no problem here; apply rejects a missing output on its own.
  if (output_.empty()) return {};
  if (!statement_output_format(format_name_, output_)) {
    return fmt::format(
        "Cannot tell the format to write {} in from its extension; choose one with "
        "--statement_format (qif, hledger, beancount or csv).",
        output_);
  }
  if (same_file(input_, output_)) {
    return fmt::format(
        "The output file {} is the statement itself, which is never changed; "
        "choose another output file.",
        output_);
  }
  std::error_code error;
  // Once this ledger has written the output, the existing file is that write, so it may be
  // replaced without --overwrite. This matches the replace flag in write_output.
  if (!overwrite_ && !wrote_output_ && std::filesystem::exists(output_, error)) {
    return fmt::format(
        "{} exists already; choose another output file, or replace it with "
        "--overwrite.",
        output_);
  }
  return {};
}

std::string StatementLedger::unmet_requirement() const {
  if (input_.empty()) return "Choose the statement file to read (--statement).";
  if (std::string problem = output_problem(); !problem.empty()) return problem;
  try {
    // Reading here turns a read error into a message instead of an exception.
    statement();
  } catch (const StatementReadError& error) {
    return error.what();
  }
  return {};
}

std::optional<std::string> StatementLedger::stated_currency() {
  const std::string& currency = statement().currency;
  if (currency.empty()) return std::nullopt;
  return currency;
}

CategoryMap StatementLedger::categories() {
  // Every name the run may propose is a category of a statement file, plus the ones the
  // statement holds already (an enriched file read back).
  CategoryMap map;
  // Each default category name maps to itself, since a statement file has no separate ids.
  for (const auto& [name, id] : DEFAULT_CATEGORIES_TO_IDS.entries()) map.set(name, name);
  for (const auto& line : statement().lines) {
    if (!line.category.empty()) map.set(line.category, line.category);
    for (const auto& split : line.splits) {
      if (!split.category.empty()) map.set(split.category, split.category);
    }
  }
  return map;
}

std::vector<TransactionPtr> StatementLedger::transactions_since(const Date& start_date,
                                                                const Date&) {
  const Statement& read = statement();
  // Progress counts every line, including those skipped for being before start_date.
  auto progress = progress_("Reading the statement", static_cast<int>(read.lines.size()));
  std::vector<TransactionPtr> transactions;
  transactions.reserve(read.lines.size());
  for (std::size_t i = 0; i < read.lines.size(); ++i) {
    progress->next();
    const StatementLine& line = read.lines[i];
    if (line.date < start_date) continue;
    if (line.splits.empty()) {
      // ids_[i] ties each transaction to its file position, whatever lines were skipped before it.
      // The end date is not used.
      transactions.push_back(transaction_of(line, ids_[i]));
    } else {
      add_split_children(line, ids_[i], transactions);
    }
  }
  progress->finish();
  return transactions;
}

std::string StatementLedger::update_problem(const Update& update) const {
  // line_of_id_ is empty until statement() has run, so an unknown id, or a statement not yet read,
  // returns here before statement_ is dereferenced.
  const auto line = line_of_id_.find(identifier_text(update.original->id));
  if (line == line_of_id_.end()) return "the transaction is not a line of this statement";
  const StatementLine& read = statement_->lines[line->second];
  const auto cents = whole_cents(read.amount);
  if (!cents) return "the statement's amount is not a whole number of cents";
  std::vector<MicroUsd> amounts;
  for (const auto& t : update.new_transactions) amounts.push_back(t->amount);
  try {
    // The new amounts must be assignable as whole cents adding up to the line's amount. The
    // StatementUpdateError message becomes the problem text.
    cents_adding_up_to(amounts, *cents);
  } catch (const StatementUpdateError& error) {
    return error.what();
  }
  return {};
}

int StatementLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  if (output_.empty()) {
    throw LedgerApplyError(
        "Choose the file to write the enriched statement to (--statement_output).", 0);
  }
  if (std::string problem = output_problem(); !problem.empty()) throw LedgerApplyError(problem, 0);
  // A copy of accepted_ so that any exception restores it, leaving nothing from this call
  // accepted.
  const std::map<std::string, Update> before = accepted_;
  int applied = 0;
  std::string failure;
  try {
    statement();
    for (const auto& update : updates) {
      failure = update_problem(update);
      // The first update with a problem stops the loop. The updates before it stay accepted and
      // are written, and the failure is thrown after the write with their count.
      if (!failure.empty()) break;
      accepted_[identifier_text(update.original->id)] = update;
      ++applied;
      progress.next();
    }
    // The output is written even when no update was applied, as long as every check passed.
    write_output();
  } catch (const std::exception& error) {
    accepted_ = before;
    throw LedgerApplyError(error.what(), 0);
  }
  // Set only after a successful write, so a failed first write still requires --overwrite for an
  // existing file.
  wrote_output_ = true;
  if (!failure.empty()) {
    throw LedgerApplyError(apply_failure_message(applied, updates, failure), applied);
  }
  return applied;
}

void StatementLedger::write_output() const {
  const EnrichedStatement enriched = enrich_statement(*statement_, ids_, accepted_);
  const JournalOptions journal{account_};
  std::string text;
  // apply calls output_problem before writing, so the format is known here.
  switch (*statement_output_format(format_name_, output_)) {
    case StatementOutputFormat::kQif:
      text = write_qif(enriched);
      break;
    case StatementOutputFormat::kJournal:
      text = write_journal(enriched, journal);
      break;
    case StatementOutputFormat::kBeancount:
      text = write_beancount(enriched, journal);
      break;
    case StatementOutputFormat::kCsv:
      text = write_statement_csv(enriched);
      break;
  }
  write_file_atomically(output_, text, overwrite_ || wrote_output_);
}

std::unique_ptr<Ledger> make_statement_ledger(StatementLedgerOptions options,
                                              const SessionHooks& hooks) {
  return std::make_unique<StatementLedger>(std::move(options), hooks);
}

}  // namespace brellow

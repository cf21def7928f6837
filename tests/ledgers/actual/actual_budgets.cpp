/*
 * Turns engine histories into budget descriptions in JSON for a sync server, and runs one tagging
 * pass over a ledger. The sample snapshot and a generated history are each turned row by row into
 * BudgetLine values through line_of. fold_splits then gathers child rows under a parent line, so
 * each split reaches budget_json as one line with sub-lines. budget_json collects the accounts,
 * payees and categories the lines name and writes each line through transaction_json, whose notes
 * use the ActualNotes format. propose does not depend on these builders: it runs create_updates
 * over report files and a ledger with a fixed clock.
 */
#include "actual_budgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "brellow/engine/amazon/report_sources.h"
#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/session/args.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/ledgers/actual/actual_records.h"

namespace brellow::test_support {
namespace {

// A case-insensitive ASCII prefix test, so "AMAZON.COM: x" matches just as the lower-case form
// does; a match marks the merchant text as one brellow wrote.
bool tagged_before(const std::string& merchant) {
  return to_lower_ascii(merchant).starts_with("amazon.com");
}

// Notes as brellow writes them for a description of its own, else the note on one line.
std::string notes_of(const BudgetLine& line) {
  // With no description, only the note is written, flattened to one line.
  if (line.description.empty()) return ActualNotes::one_line(line.note);
  std::string notes = line.description;
  // The separator is added only when there is a note, so a description with an empty note is
  // written bare: description "X" and note "" give "X".
  if (!line.note.empty())
    notes += std::string(ActualNotes::SEPARATOR) + ActualNotes::one_line(line.note);
  return notes;
}

// Writes one transaction object; amounts go through actual_from_micro_usd, and imported_payee is
// left out rather than written empty.
nlohmann::json transaction_json(const BudgetLine& line) {
  nlohmann::json t = {{"account", line.account},
                      {"date", to_iso_string(line.date)},
                      {"amount", actual_from_micro_usd(line.amount)},
                      {"payee", line.payee}};
  if (!line.imported_payee.empty()) t["imported_payee"] = line.imported_payee;
  // A plain line carries its category, left out when empty, and its notes from notes_of; the split
  // branch below writes neither of these on the parent.
  if (line.lines.empty()) {
    if (!line.category.empty()) t["category"] = line.category;
    t["notes"] = notes_of(line);
    return t;
  }
  // A split tagged before holds the order's details on the parent, the descriptions on its lines.
  t["notes"] = ActualNotes::one_line(line.lines.front().note);
  t["subtransactions"] = nlohmann::json::array();
  for (const auto& sub : line.lines) {
    // Each sub-line writes its description as notes when it has one, else its raw note without
    // one_line; the category is written even when empty.
    t["subtransactions"].push_back(
        {{"amount", actual_from_micro_usd(sub.amount)},
         {"category", sub.category},
         {"notes", sub.description.empty() ? sub.note : sub.description}});
  }
  return t;
}

// The ledger merchant becomes the payee when set, else the merchant; the original merchant becomes
// the imported payee, and the description starts empty.
BudgetLine line_of(const std::string& account, const Date& date, MicroUsd amount,
                   const std::string& merchant, const std::string& omerchant,
                   const std::string& mmerchant, const std::string& category,
                   const std::string& note) {
  BudgetLine line{account,   date,     amount, mmerchant.empty() ? merchant : mmerchant,
                  omerchant, category, "",     note,
                  {}};
  // Only merchants that pass tagged_before get the merchant as their description, so notes_of
  // later puts it in front of the note.
  if (tagged_before(merchant)) line.description = merchant;
  return line;
}

// Children follow their parent's id; they become one split at the first child's place.
template <typename Record, typename Convert>
std::vector<BudgetLine> fold_splits(const std::vector<Record>& records, Convert convert, auto id_of,
                                    auto parent_of) {
  // lines keeps the output order; split_at maps a parent id, as text, to the index of that
  // parent's split line.
  std::vector<BudgetLine> lines;
  std::map<std::string, size_t> split_at;
  for (const auto& record : records) {
    BudgetLine line = convert(record);
    const auto parent = parent_of(record);
    // Records without a parent are copied through in input order.
    if (!parent) {
      lines.push_back(std::move(line));
      continue;
    }
    // try_emplace stores an index only for a parent's first child, and later children reuse it.
    // Children of one parent need not be adjacent, and the split sits where its first child was.
    const auto [at, fresh] = split_at.try_emplace(*parent, lines.size());
    if (fresh) {
      // The split is copied from the first child, so it takes that child's account, date, payee,
      // imported payee, category and note; amount, sub-lines and description are reset.
      BudgetLine split = line;
      split.amount = 0;
      split.lines.clear();
      split.description.clear();
      lines.push_back(std::move(split));
    }
    // The split's amount is the sum of its children: children of 1'000'000 and 2'000'000 give
    // 3'000'000. Indexing by position keeps this valid when push_back reallocates lines.
    lines[at->second].amount += line.amount;
    lines[at->second].lines.push_back(std::move(line));
  }
  (void)id_of;
  return lines;
}

}  // namespace

nlohmann::json budget_json(const std::string& name, const std::vector<BudgetLine>& lines,
                           const std::vector<std::string>& offbudget_accounts) {
  // The sets remove duplicates and sort, so accounts, payees and extra categories come out in
  // alphabetical order whatever the order of the lines.
  std::set<std::string> accounts, payees, used_categories;
  nlohmann::json transactions = nlohmann::json::array();
  for (const auto& line : lines) {
    accounts.insert(line.account);
    payees.insert(line.payee);
    if (!line.category.empty()) used_categories.insert(line.category);
    // Categories of split lines are collected too, since transaction_json writes them on the
    // subtransactions.
    for (const auto& sub : line.lines) used_categories.insert(sub.category);
    transactions.push_back(transaction_json(line));
  }
  nlohmann::json account_list = nlohmann::json::array();
  // On-budget accounts are the ones the lines name that are not in offbudget_accounts.
  for (const auto& account : accounts) {
    if (std::find(offbudget_accounts.begin(), offbudget_accounts.end(), account) ==
        offbudget_accounts.end()) {
      account_list.push_back({{"name", account}});
    }
  }
  // Off-budget accounts are added with the flag even when no line names them.
  for (const auto& account : offbudget_accounts) {
    account_list.push_back({{"name", account}, {"offbudget", true}});
  }
  std::vector<std::string> categories;
  // Default categories come first, in the table's order. Erasing each one from used_categories
  // keeps a used default from being listed twice, and the other used categories follow, sorted.
  for (const auto& [category, id] : DEFAULT_CATEGORIES_TO_IDS.entries()) {
    categories.push_back(category);
    used_categories.erase(category);
  }
  categories.insert(categories.end(), used_categories.begin(), used_categories.end());
  // All categories are placed in one group named "Spending".
  return {{"name", name},
          {"accounts", account_list},
          {"groups", {{{"name", "Spending"}, {"categories", categories}}}},
          {"payees", payees},
          {"transactions", transactions}};
}

std::vector<BudgetLine> sample_budget_lines(const std::filesystem::path& samples) {
  // Every snapshot transaction goes into the single account "Checking", and children are folded
  // under their parents.
  const auto snapshot = get_trans_and_categories_from_pickle(1711929600, samples);
  return fold_splits(
      snapshot.transactions,
      [](const TransactionPtr& t) {
        return line_of("Checking", t->date, t->amount, t->merchant, t->original_merchant,
                       t->ledger_merchant, t->category, t->note);
      },
      [](const TransactionPtr& t) { return identifier_text(t->id); },
      [](const TransactionPtr& t) {
        // A record is a child only when is_child is set and a parent_id is present; either one
        // alone leaves it a plain line.
        return t->is_child && t->parent_id ? std::optional(identifier_text(*t->parent_id))
                                           : std::nullopt;
      });
}

std::vector<BudgetLine> generated_budget_lines(const GeneratedHistory& history) {
  // The same folding as for the sample, keyed by numeric ids turned into text; each transaction
  // keeps its own account.
  return fold_splits(
      history.transactions,
      [](const GeneratedTransaction& t) {
        return line_of(t.account, t.date, t.amount, t.merchant, t.original_merchant,
                       t.ledger_merchant, t.category, t.note);
      },
      [](const GeneratedTransaction& t) { return std::to_string(t.id); },
      [](const GeneratedTransaction& t) {
        return t.is_child && t.parent_id ? std::optional(std::to_string(*t.parent_id))
                                         : std::nullopt;
      });
}

Proposals propose(Ledger& ledger, const ReportPaths& reports, const Date& today,
                  bool retag_changed) {
  RunSettings settings(today);
  settings.ledger = "actual";
  settings.retag_changed = retag_changed;
  // The streams go in the order orders, items, refunds, while ReportPaths lists items first, so
  // each field is picked by name.
  ReportFilesSource source(ReportStream::open(reports.orders.string()),
                           ReportStream::open(reports.items.string()),
                           ReportStream::open(reports.refunds.string()));
  RunClock clock;
  // The clock is fixed to the given day, so the run's dates do not depend on when the test runs.
  clock.today = [today] { return today; };
  // A critical message fails the test through ADD_FAILURE without stopping it.
  UpdatesResult result = create_updates(
      settings, source, ledger,
      [](const std::string& message) { ADD_FAILURE() << "critical message: " << message; }, {},
      clock);
  // A failed run is reported, but its updates and stats are still returned.
  EXPECT_TRUE(result.success);
  return {std::move(result.updates), result.stats};
}

}  // namespace brellow::test_support

#pragma once

// Between Actual Budget's records (as read from the budget's copy) and the engine's: accounts
// to read, the category map, transactions, notes, amounts and the update requests. No
// process and no network here, so every rule is tested on its own.
//
// Actual keeps a payee per transaction and no description of its own, so what brellow
// proposes as a description goes into the notes, first, followed by the note's lines
// joined into one line (Actual shows a note on one line):
//   edit:    "Amazon.com: Yoga mat · Amazon order id: 111-... · Buyer: ..."
//   split:   the parent's notes hold the order's details, each line's notes its description
// Reading turns notes written so back into the description and the note the engine
// proposed, so a second run finds nothing to change.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brellow/engine/base/currency.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/ledger/update.h"
#include "brellow/engine/base/fatal_run_error.h"

namespace brellow {

// A failure that ends the run: the server, the budget or the accounts are not as given,
// a secret is missing or wrong, or an amount cannot be held exactly. The ledger logs the
// line before the run ends with it.
class ActualLedgerError : public FatalRunError {
 public:
  using FatalRunError::FatalRunError;
};

struct ActualAccount {
  std::string id;
  std::string name;
  bool offbudget = false;
  bool closed = false;
};

struct ActualCategory {
  std::string id;
  std::string name;
};

// The budget's accounts, categories and payee names by id.
struct ActualBudgetData {
  std::vector<ActualAccount> accounts;
  std::vector<ActualCategory> categories;
  std::unordered_map<std::string, std::string> payee_names;
  std::unordered_map<std::string, std::string> category_names;

  static ActualBudgetData from_json(const nlohmann::json& data);
};

// The ids of the accounts to read: the named ones (a comma-separated list of names), or
// every open on-budget account. A name the budget does not have is an ActualLedgerError
// that lists the names it has.
std::vector<std::string> chosen_account_ids(const std::vector<ActualAccount>& accounts,
                                            const std::optional<std::string>& names);

// Category name -> id; a name that occurs twice keeps its first id.
CategoryMap actual_category_map(const std::vector<ActualCategory>& categories);

// Amounts: Actual counts cents, negative for money going out; the engine counts
// micro-dollars, positive for a debit. An amount that is not whole cents is an
// ActualLedgerError.
MicroUsd micro_usd_from_actual(long long amount);
long long actual_from_micro_usd(MicroUsd amount);

// Notes as described above. Texts that start with one of these (case-insensitive) were
// written by brellow: the storefront domains and the description prefix overrides.
class ActualNotes {
 public:
  static constexpr std::string_view SEPARATOR = " \u00b7 ";

  explicit ActualNotes(std::vector<std::string> tagged_starts);

  // "description · line 1 · line 2"; the description alone when the note is empty.
  std::string with_description(std::string_view description, std::string_view note) const;
  static std::string one_line(std::string_view note);
  static std::string lines(std::string_view one_line);

  struct Read {
    std::string description;          // empty: not written by brellow
    std::optional<std::string> note;  // none: only a description
  };
  Read read(std::string_view notes) const;
  bool written_by_brellow(std::string_view notes) const;

 private:
  std::vector<std::string> tagged_starts_;
};

// The engine's records of Actual's transactions (grouped as Actual gives them): a
// split's lines are children that carry their parent's id; the split itself is left to
// the engine to rebuild. Transactions of Actual's splits count as tagged.
std::vector<TransactionPtr> transactions_from_actual(const nlohmann::json& transactions,
                                                     const ActualBudgetData& budget,
                                                     const ActualNotes& notes);

// The request for one update: an edit's notes and category, or a split's notes
// and lines (their amounts add up to the transaction's exactly, else ActualLedgerError).
// With keep_categories the lines keep the transaction's own category.
nlohmann::json actual_update_request(const Update& update, const ActualNotes& notes,
                                     bool keep_categories);

}  // namespace brellow

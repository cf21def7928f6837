#pragma once

// The record of one finance-service (Mint) transaction. Proposed lines are Transaction
// records too, made from the original with split().

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/base/progress.h"

namespace brellow {

struct Transaction;
using TransactionPtr = std::shared_ptr<Transaction>;

// merchant, amount as "$12.34", note and, unless categories are ignored, category.
using CompareKey = std::vector<std::string>;

// A service object that cannot be read into a record: a missing member, a member of the
// wrong JSON type or a date in neither of the service's forms.
class TransactionReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Transaction {
  // Identifiers keep the JSON type the service gave them; they are only copied,
  // compared and written back as text.
  nlohmann::json id;
  std::optional<nlohmann::json> parent_id;  // a split line's transaction
  Date date;
  Date original_date;   // as the bank gave it, before the person changed the date
  MicroUsd amount = 0;  // positive for a debit
  bool is_debit = true;
  bool is_pending = false;
  bool is_child = false;
  std::string merchant;           // the description the person sees
  std::string original_merchant;  // the bank's or card's own text
  std::string ledger_merchant;    // the ledger's cleaned-up payee
  std::string category;
  LedgerId category_id = 0;
  std::string note;
  // The ledger holds it as arranged before, by the person or an earlier run (a split in
  // Actual Budget): it is left alone like a tagged transaction unless re-tagging is asked.
  bool counts_as_tagged = false;

  bool matched = false;
  // The shipments (Order) or refunds (Refund) this transaction paid for, in match order.
  std::vector<AmazonRecordPtr> orders;
  // Matched to a card charge smaller than the order (a gift card paid the rest): that
  // rest. Zero for every other match.
  MicroUsd gift_card_part = 0;
  // On a parent rebuilt by unsplit: its children, in reading order.
  std::vector<TransactionPtr> children;

  // A new line for this transaction: a copy with the given description, category,
  // amount, debit flag and note, unmatched and without children. It keeps id and
  // category_id, so a single line addresses this transaction when sent.
  TransactionPtr split(MicroUsd new_amount, const std::string& new_category,
                       const std::string& desc, const std::string& new_note,
                       bool new_is_debit = true) const;
  // A copy whose children are copies too; the Amazon records in orders stay shared.
  TransactionPtr deep_copy() const;
  void match(std::vector<AmazonRecordPtr> matched_orders);
  // Turns a split child into a transaction of its own.
  void detach_from_parent();
  // category_id becomes the map's id for category; a category not in the map is an error.
  void update_category_id(const CategoryMap& category_map);
  CompareKey get_compare_tuple(bool ignore_category = false) const;
};

// The identifier as the service writes it: a string as it stands, a number in decimal.
std::string identifier_text(const nlohmann::json& id);

MicroUsd sum_amounts(std::span<const TransactionPtr> records);

// Folds split children back into rebuilt parents: the records that are not children
// in their order, then one parent per parent id in first-seen order.
std::vector<TransactionPtr> unsplit(std::span<const TransactionPtr> records);

// Whether the proposals would change nothing on old: compares the sets of keys of old's
// children (or of old itself) and of the proposals.
bool old_and_new_are_identical(const Transaction& old, std::span<const TransactionPtr> proposals,
                               bool ignore_category = false);

// One transaction as the dry run's JSON and Mint's snapshot files write it: the record's
// fields by name, id and pid as the ledger gave them, dates as "YYYY-MM-DD".
nlohmann::ordered_json transaction_json(const Transaction& transaction);

}  // namespace brellow

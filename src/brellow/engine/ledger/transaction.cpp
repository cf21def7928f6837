/*
 * Implements the transaction record's copying, splitting and matching, plus helpers that fold
 * split children back into parents, test whether proposed lines change anything and write a record
 * as JSON. Both split and deep_copy start from a member-wise copy of the record. unsplit rebuilds
 * each parent from its first child and sets its amount to the children's sum rounded to a cent.
 * Comparison works on sets of CompareKey, so line order does not matter and equal lines count
 * once.
 */
#include "brellow/engine/ledger/transaction.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <set>
#include <unordered_map>
#include <utility>

#include "brellow/engine/base/flattened_text.h"

namespace brellow {
namespace {

// A set, so the order of records is lost and duplicate keys collapse into one.
std::set<CompareKey> compare_keys(std::span<const TransactionPtr> records, bool ignore_category) {
  std::set<CompareKey> keys;
  for (const auto& record : records) keys.insert(record->get_compare_tuple(ignore_category));
  return keys;
}

}  // namespace

TransactionPtr Transaction::split(MicroUsd new_amount, const std::string& new_category,
                                  const std::string& desc, const std::string& new_note,
                                  bool new_is_debit) const {
  // The copy keeps id, parent_id, is_child, dates and category_id; only the match state and
  // children are reset below.
  auto line = std::make_shared<Transaction>(*this);
  line->matched = false;
  line->orders.clear();
  line->gift_card_part = 0;
  line->children.clear();
  line->merchant = desc;
  line->category = new_category;
  line->amount = new_amount;
  line->is_debit = new_is_debit;
  line->note = new_note;
  return line;
}

TransactionPtr Transaction::deep_copy() const {
  auto copy = std::make_shared<Transaction>(*this);
  // Children are replaced one by one with their own deep copies, recursing through any depth; the
  // orders vector is copied but its records stay shared.
  for (auto& child : copy->children) child = child->deep_copy();
  return copy;
}

void Transaction::match(std::vector<AmazonRecordPtr> matched_orders) {
  matched = true;
  // Replaces any earlier orders outright; gift_card_part is left as it was.
  orders = std::move(matched_orders);
}

void Transaction::detach_from_parent() {
  is_child = false;
  parent_id.reset();
}

void Transaction::update_category_id(const CategoryMap& category_map) {
  category_id = category_map.at(category);
}

CompareKey Transaction::get_compare_tuple(bool ignore_category) const {
  // Flattened: a ledger that keeps them on one line gives back what it was sent so.
  CompareKey key{flattened_text(merchant), micro_usd_to_usd_string(amount), flattened_text(note)};
  // The category goes last, so a key with a category has four parts and one without has three, and
  // the two never compare equal.
  if (!ignore_category) key.push_back(category);
  return key;
}

std::string identifier_text(const nlohmann::json& id) {
  // A string id gives its text without quotes; a number such as 42 gives "42".
  return id.is_string() ? id.get<std::string>() : id.dump();
}

MicroUsd sum_amounts(std::span<const TransactionPtr> records) {
  MicroUsd sum = 0;
  for (const auto& record : records) sum += record->amount;
  return sum;
}

std::vector<TransactionPtr> unsplit(std::span<const TransactionPtr> records) {
  struct Group {
    nlohmann::json parent_id;
    std::vector<TransactionPtr> children;
  };
  std::vector<TransactionPtr> result;
  std::vector<Group> groups;
  // By the parent id's JSON text: 5 and "5" differ.
  std::unordered_map<std::string, size_t> group_of_parent;
  for (const auto& record : records) {
    if (!record->is_child) {
      result.push_back(record);
      continue;
    }
    if (!record->parent_id) {
      throw TransactionReadError(fmt::format(
          "Mint transaction {} is a split child without a parent id", identifier_text(record->id)));
    }
    // The index is taken only on first insertion, so each parent keeps the position of its first
    // child and groups come out in first-seen order.
    const auto [it, inserted] =
        group_of_parent.try_emplace(record->parent_id->dump(), groups.size());
    if (inserted) groups.push_back({*record->parent_id, {}});
    groups[it->second].children.push_back(record);
  }
  for (auto& group : groups) {
    // Date, merchant, category, note and the other fields come from the first child read.
    auto parent = std::make_shared<Transaction>(*group.children.front());
    parent->id = group.parent_id;
    parent->detach_from_parent();
    parent->amount = round_micro_usd_to_cent(sum_amounts(group.children));
    // A zero or negative sum makes the parent a credit.
    parent->is_debit = parent->amount > 0;
    // Moving empties the group, which is not read again after this loop.
    parent->children = std::move(group.children);
    result.push_back(std::move(parent));
  }
  return result;
}

bool old_and_new_are_identical(const Transaction& old, std::span<const TransactionPtr> proposals,
                               bool ignore_category) {
  // An old record without children is compared as a single line.
  const std::set<CompareKey> old_keys =
      old.children.empty() ? std::set<CompareKey>{old.get_compare_tuple(ignore_category)}
                           : compare_keys(old.children, ignore_category);
  return old_keys == compare_keys(proposals, ignore_category);
}

nlohmann::ordered_json transaction_json(const Transaction& t) {
  nlohmann::ordered_json entry;
  entry["id"] = t.id;
  if (t.parent_id) entry["pid"] = *t.parent_id;
  entry["date"] = to_iso_string(t.date);
  entry["odate"] = to_iso_string(t.original_date);
  entry["amount"] = t.amount;
  entry["is_debit"] = t.is_debit;
  entry["is_pending"] = t.is_pending;
  entry["is_child"] = t.is_child;
  entry["merchant"] = t.merchant;
  entry["omerchant"] = t.original_merchant;
  entry["mmerchant"] = t.ledger_merchant;
  entry["category"] = t.category;
  entry["category_id"] = t.category_id;
  entry["note"] = t.note;
  return entry;
}

}  // namespace brellow

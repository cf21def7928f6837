#pragma once

// YNAB budgets for tests: transactions as YNAB holds them, and a budget holding the same
// transactions as a set of finance-service records (the sample snapshot, a generated
// history), the way they look in YNAB: tags this program wrote are in the memo.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/session/args.h"
#include "brellow/ledgers/ynab/ynab_memo.h"
#include "brellow/ledgers/ynab/ynab_records.h"
#include "fake_ynab_service.h"

namespace brellow::ynab::testing {

inline constexpr const char* kCardAccount = "acct-visa";

// A plain, approved transaction on the card; a negative amount is an outflow.
inline nlohmann::json ynab_transaction(const std::string& id, const std::string& date,
                                       std::int64_t milliunits, const std::string& payee) {
  return {{"id", id},
          {"date", date},
          {"amount", milliunits},
          {"memo", nullptr},
          {"approved", true},
          {"account_id", kCardAccount},
          {"payee_name", payee},
          {"category_id", nullptr},
          {"subtransactions", nlohmann::json::array()}};
}

inline std::int64_t milliunits_of(MicroUsd amount) {
  return milliunits_from_micro_usd(amount).value();
}

// The payee and memo YNAB would show for a record's description and note.
inline void describe(nlohmann::json& object, const Transaction& record, const std::string& payee) {
  const bool tagged = starts_with_tagged_prefix(
      record.merchant, split_at_commas(std::string(DEFAULT_AMAZON_DOMAINS)));
  object["payee_name"] = tagged ? payee : record.merchant;
  object["memo"] = tagged ? compose_memo(record.merchant, record.note) : record.note;
  if (object["memo"] == "") object["memo"] = nullptr;
}

struct BudgetLike {
  FakeBudget budget;
  std::map<std::string, std::string> category_ids;  // name -> YNAB id
};

// One on-budget card account, YNAB's internal group and one group with every category of
// the map; each record's transaction with id "txn-<id>", and the children of a split as
// the lines of one transaction. Pending records are left out, as YNAB lists none.
inline BudgetLike budget_like(const std::vector<TransactionPtr>& records,
                              const CategoryMap& categories) {
  BudgetLike like;
  FakeBudget& budget = like.budget;
  budget.id = "budget-household";
  budget.name = "Household";
  budget.accounts = {{kCardAccount, "Visa"}};
  budget.category_groups.push_back({"group-internal",
                                    "Internal Master Category",
                                    {{"cat-inflow", "Inflow: Ready to Assign"}},
                                    false,
                                    true});
  FakeCategoryGroup everyday{"group-everyday", "Everyday", {}};
  for (const auto& [name, id] : categories.entries()) {
    const std::string ynab_id = "cat-" + std::to_string(everyday.categories.size() + 1);
    everyday.categories.push_back({ynab_id, name});
    like.category_ids[name] = ynab_id;
  }
  budget.category_groups.push_back(everyday);
  const auto category_of = [&like](const Transaction& record) {
    const auto found = like.category_ids.find(record.category);
    return found == like.category_ids.end() ? nlohmann::json(nullptr)
                                            : nlohmann::json(found->second);
  };

  std::map<std::string, std::size_t> split_of_parent;  // pid text -> index in transactions
  for (const auto& record : records) {
    if (record->is_pending) continue;
    if (!record->is_child) {
      auto t = ynab_transaction("txn-" + identifier_text(record->id), to_iso_string(record->date),
                                milliunits_of(record->amount), record->merchant);
      t["import_payee_name_original"] = record->original_merchant;
      describe(t, *record, record->ledger_merchant);
      t["category_id"] = category_of(*record);
      budget.transactions.push_back(std::move(t));
      continue;
    }
    const std::string parent_id = "txn-" + identifier_text(*record->parent_id);
    auto [at, first] = split_of_parent.try_emplace(parent_id, budget.transactions.size());
    if (first) {
      auto parent =
          ynab_transaction(parent_id, to_iso_string(record->date), 0, record->ledger_merchant);
      parent["import_payee_name_original"] = record->original_merchant;
      budget.transactions.push_back(std::move(parent));
    }
    nlohmann::json& parent = budget.transactions[at->second];
    nlohmann::json line = {{"id", "line-" + identifier_text(record->id)},
                           {"amount", milliunits_of(record->amount)},
                           {"category_id", category_of(*record)}};
    describe(line, *record, "");
    if (line["payee_name"] == "") line["payee_name"] = nullptr;
    parent["amount"] = parent["amount"].get<std::int64_t>() + line["amount"].get<std::int64_t>();
    parent["subtransactions"].push_back(std::move(line));
  }
  return like;
}

}  // namespace brellow::ynab::testing

#pragma once

// YNAB as a ledger, through its public API with a personal access token. A whole run
// takes a handful of requests whatever the history's size (YNAB allows 200 an hour):
// the budgets (only when one is named), the accounts, the categories, the transactions
// since the start date, and one bulk request that saves every update.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/ledgers/ynab/ynab_api.h"
#include "brellow/ledgers/ynab/ynab_records.h"
#include "brellow/engine/base/session_hooks.h"

namespace brellow {

inline constexpr const char* YNAB_TOKEN_VARIABLE = "BRELLOW_YNAB_TOKEN";

struct YnabLedgerOptions {
  ynab::ApiOptions api;
  // Name or id; none: the budget used last.
  std::optional<std::string> budget;
  // Names; empty: every open on-budget account.
  std::vector<std::string> accounts;
  // Lower-case beginnings of the descriptions this program writes (storefronts, prefixes).
  std::vector<std::string> tagged_prefixes;
  bool change_categories = true;
};

class YnabLedger final : public Ledger {
 public:
  YnabLedger(YnabLedgerOptions options, SessionHooks hooks);

  const LedgerTraits& traits() const override;
  // Takes the token from BRELLOW_YNAB_TOKEN, or asks for it; says so when there is none.
  std::string unmet_requirement() const override;
  // The budget's currency setting (one request).
  std::optional<std::string> stated_currency() override;
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  // One request for all the updates. Updates of transactions that are split in YNAB are
  // left alone (YNAB cannot change a split's lines) and not counted as applied.
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override;

  // Requests made so far, for the rate limit.
  int requests() const;

 private:
  std::string token() const;
  ynab::Api& api();
  // The path of the chosen budget ("/plans/<id>"), found on first use.
  const std::string& plan_path();
  std::string chosen_plan_id();
  std::unordered_set<std::string> chosen_account_ids();
  // Sends the items, made of updates[positions[k]], in one request; returns how many YNAB
  // confirmed, or throws LedgerApplyError when it confirmed fewer.
  int save(const nlohmann::json& items, const std::vector<std::size_t>& positions,
           const std::vector<Update>& updates, ProgressSink& progress);
  // Runs one reading step; a failure is logged as it ends the run.
  template <typename Step>
  auto reading(Step step);

  YnabLedgerOptions options_;
  SessionHooks hooks_;
  // Asked for at most once a session; unmet_requirement() is const but may ask.
  mutable std::optional<std::string> token_;
  std::unique_ptr<ynab::Api> api_;
  int closed_requests_ = 0;
  std::string plan_path_;
  std::unordered_map<std::string, ynab::TransactionState> states_;
};

std::unique_ptr<Ledger> make_ynab_ledger(YnabLedgerOptions options, const SessionHooks& hooks);

}  // namespace brellow

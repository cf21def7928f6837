#pragma once

// Monarch Money as a ledger, through its private GraphQL API in the person's own signed-in
// browser. brellow never asks for, stores or types a Monarch password: the person signs
// in in the browser window, and the session lives in the browser's profile.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/ledgers/monarch/monarch_api.h"
#include "brellow/ledgers/monarch/monarch_records.h"
#include "brellow/engine/base/session_hooks.h"

namespace brellow {

struct MonarchLedgerOptions {
  // Names; empty: every account Monarch shows.
  std::vector<std::string> accounts;
  bool change_categories = true;
  // Transactions asked for per request.
  int page_size = 500;
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // The browser's profile folder; none: a temporary profile.
  std::optional<std::string> session_path;
  bool headless = false;
};

class MonarchLedger final : public Ledger {
 public:
  // connect signs in and gives the way requests reach Monarch; it runs on the first request
  // and the transport it gives ends with the session (closing a browser it owns).
  MonarchLedger(MonarchLedgerOptions options,
                std::function<std::unique_ptr<monarch::GraphqlTransport>()> connect);

  const LedgerTraits& traits() const override;
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  // One write per update (a split that was there and is replaced by one line takes two),
  // each checked on all three of Monarch's error layers and read back. Pending
  // transactions are left alone and not counted as applied.
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override;

  int requests() const;
  // Of the transactions read: pending ones, and split ones (by the person or Retail Sync).
  int pending() const { return pending_; }
  int already_split() const { return already_split_; }

 private:
  // What applying needs to know of a transaction beyond its record.
  struct State {
    std::int64_t cents = 0;  // Monarch's sign
    bool pending = false;
    bool split = false;
  };

  monarch::Api& api();
  std::vector<std::string> chosen_account_ids();
  // Resolves the parents of split lines; the lines become children of their parent.
  void attach_split_lines(std::vector<TransactionPtr>& lines);
  void apply_one(const Update& update, const State& state);
  void edit(const Update& update);
  void split(const Update& update, const State& state);
  monarch::SplitState read_back(const std::string& id);
  template <typename Step>
  auto reading(Step step);

  MonarchLedgerOptions options_;
  std::function<std::unique_ptr<monarch::GraphqlTransport>()> connect_;
  std::unique_ptr<monarch::Api> api_;
  int closed_requests_ = 0;
  std::unordered_map<std::string, State> states_;
  int pending_ = 0;
  int already_split_ = 0;
};

// The ledger the settings choose, signing in through the browser.
std::unique_ptr<Ledger> make_monarch_ledger(MonarchLedgerOptions options, const SessionHooks& hooks);

}  // namespace brellow

/*
 * Merges several accounts' Amazon histories into one. combine_account_histories walks them in the
 * given order, requires the first one's currency throughout and labels orders and refunds with
 * their account. A map from order id to the first account that held it decides what a later
 * history loses: its orders, items and refunds with an id already in the map are dropped, and each
 * dropped id adds a warning. Skipped-row counts are summed.
 */
#include "brellow/engine/amazon/account_histories.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "brellow/engine/base/iso_currency.h"

namespace brellow {
namespace {

template <typename Ptr>
void label(const std::vector<Ptr>& records, const std::string& account) {
  // Overwrites any label the record already had.
  for (const Ptr& record : records) record->account = account;
}

template <typename Ptr>
void append_kept(std::vector<Ptr>& into, const std::vector<Ptr>& records,
                 const std::set<std::string>& left_out) {
  // Kept records are appended in their original order.
  std::copy_if(records.begin(), records.end(), std::back_inserter(into),
               [&](const Ptr& record) { return !left_out.contains(record->order_id); });
}

void add_skipped(std::optional<SkippedSourceRows>& total,
                 const std::optional<SkippedSourceRows>& more) {
  if (!more) return;
  // The total stays empty until some history reports skipped rows, e.g. none, then {2,1}, then
  // none, then {0,3} give {2,4}.
  if (!total) total = SkippedSourceRows{};
  total->other_currency += more->other_currency;
  total->other_website += more->other_website;
}

// The order ids of a history that an earlier account already holds, with that account.
std::map<std::string, std::string> repeated_order_ids(
    const AmazonHistory& history, const std::map<std::string, std::string>& account_of) {
  // Keyed on the order id, so an id found in several records of one history is reported once.
  std::map<std::string, std::string> repeated;
  const auto check = [&](const std::string& order_id) {
    const auto earlier = account_of.find(order_id);
    if (earlier != account_of.end()) repeated.emplace(order_id, earlier->second);
  };
  for (const auto& order : history.orders) check(order->order_id);
  for (const auto& item : history.items) check(item->order_id);
  for (const auto& refund : history.refunds) check(refund->order_id);
  return repeated;
}

void remember_order_ids(const AmazonHistory& history, const std::string& account,
                        std::map<std::string, std::string>& account_of) {
  // emplace keeps an existing entry, so an id stays with the first account that held it.
  for (const auto& order : history.orders) account_of.emplace(order->order_id, account);
  for (const auto& item : history.items) account_of.emplace(item->order_id, account);
  for (const auto& refund : history.refunds) account_of.emplace(refund->order_id, account);
}

}  // namespace

AmazonHistory combine_account_histories(std::vector<AccountHistory> histories,
                                        std::vector<std::string>& warnings) {
  if (histories.empty()) throw std::invalid_argument("No Amazon history to combine");
  // A single history comes back as it is: no labels and no duplicate checks.
  if (histories.size() == 1) return std::move(histories.front().history);

  AmazonHistory combined;
  combined.currency = histories.front().history.currency;
  std::map<std::string, std::string> account_of;
  for (AccountHistory& part : histories) {
    AmazonHistory& history = part.history;
    // A currency mismatch throws; nothing is converted.
    if (history.currency != combined.currency) {
      throw CurrencyChoiceError(fmt::format(
          "The Amazon export of {} is in {}, that of {} in {}: a run is in one currency. "
          "Choose it with --currency",
          histories.front().account, combined.currency, part.account, history.currency));
    }
    label(history.orders, part.account);
    label(history.refunds, part.account);
    std::set<std::string> left_out;
    // The map holds only the ids of earlier histories at this point, so repeats within one history
    // are not dropped.
    for (const auto& [order_id, earlier] : repeated_order_ids(history, account_of)) {
      warnings.push_back(
          fmt::format("Amazon order {} is in the exports of both {} and {}; counted once, as {}'s",
                      order_id, earlier, part.account, earlier));
      left_out.insert(order_id);
    }
    // Recorded only after the check, so a history's own ids never count against it.
    remember_order_ids(history, part.account, account_of);
    append_kept(combined.orders, history.orders, left_out);
    append_kept(combined.items, history.items, left_out);
    append_kept(combined.refunds, history.refunds, left_out);
    add_skipped(combined.skipped_rows, history.skipped_rows);
  }
  return combined;
}

}  // namespace brellow

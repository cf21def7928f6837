// The data export of a generated history gives the tagging run what the order-history
// reports of the same history give: the same transactions matched to the same shipments
// and refunds, the same proposed amounts and the same unmatched orders and refunds.
//
// What may differ, and is therefore not compared:
// - descriptions and categories: the export has no UNSPSC code (an item's category comes
//   from its department), and a refund's title is joined from its order's items ("Refund
//   for order ... (n items)" where no item's total is the refund), with quantity 1 in the
//   older layout, which does not say how many units came back;
// - notes: the export names no buyer;
// - the split of a credit into lines: refund lines whose titles differ between the two
//   merge differently, so for a credit only the sum of its lines (its amount) is compared;
// - the counters that follow from the above (personal categories, already up to date).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "brellow/engine/amazon/account_histories.h"
#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "brellow/session/args.h"
#include "support/history_generator.h"
#include "support/time_zone.h"

namespace brellow {
namespace {

const Date kToday = std::chrono::year(2024) / 6 / 30;


template <typename Record>
std::vector<std::shared_ptr<Record>> read_report(const std::string& text) {
  std::istringstream input(text);
  std::vector<std::shared_ptr<Record>> records;
  read_report_records<Record>(input, "report.csv", [&](std::shared_ptr<Record> record) {
    records.push_back(std::move(record));
  });
  return records;
}

AmazonHistory from_reports(const GeneratedHistory& history) {
  return {read_report<Order>(orders_csv(history)), read_report<Item>(items_csv(history)),
          read_report<Refund>(refunds_csv(history)), std::nullopt};
}

AmazonHistory from_export(const GeneratedHistory& history, const ExportOptions& options) {
  const ExportRows rows = read_export(export_files(history, options),
                                      {std::string(DEFAULT_AMAZON_DOMAINS), options.currency});
  return convert_export_rows(rows, "Amazon.com").history;
}

// One matched record as matching sees it.
using MatchedRecord = std::tuple<bool, std::string, std::string, long long>;

MatchedRecord matched_record(const AmazonRecord& record) {
  return {record.is_debit(), record.order_id, to_iso_string_or_none(record.transact_date()),
          std::llround(record.transact_amount())};
}

// What one run decided, reduced to what must not depend on the source.
struct Outcome {
  // Transaction id -> the records it was matched to, sorted. Transactions the person split
  // before are rebuilt inside the run; they show in the proposals and counters instead.
  std::map<std::string, std::vector<MatchedRecord>> matches;
  // In order: the transaction, and the amounts of the proposed lines (a credit: their sum).
  std::vector<std::pair<std::string, std::vector<long long>>> proposals;
  std::vector<MatchedRecord> unmatched;  // sorted
  std::map<std::string, int> counters;

  bool operator==(const Outcome&) const = default;
};

// scale: what one cent of the history is in the run's micro-units (100 in yen, where
// each cent is written as a whole yen).
// updates: where given, receives the proposals themselves.
Outcome run(const GeneratedHistory& history, AmazonHistory amazon, double scale = 1,
            std::vector<Update>* updates_out = nullptr) {
  const auto objects = nlohmann::json::parse(transactions_json(history));
  const auto transactions =
      parse_from_json(objects.get_ref<const nlohmann::json::array_t&>(), kToday);
  for (const auto& t : transactions) t->amount *= scale;
  TaggingStats stats;
  const ProposedUpdates updates =
      propose_updates(amazon.orders, amazon.items, amazon.refunds, transactions, UpdateOptions{},
                      stats, DEFAULT_CATEGORIES_TO_IDS);
  Outcome outcome;
  for (const auto& t : unsplit(transactions)) {
    if (!t->matched) continue;
    auto& records = outcome.matches[identifier_text(t->id)];
    for (const auto& record : t->orders) records.push_back(matched_record(*record));
    std::sort(records.begin(), records.end());
  }
  for (const Update& update : updates.updates) {
    std::vector<long long> amounts;
    for (const auto& line : update.new_transactions) amounts.push_back(std::llround(line->amount));
    if (!update.original->orders.front()->is_debit()) {
      amounts = {std::llround(sum_amounts(update.new_transactions))};
    }
    outcome.proposals.emplace_back(identifier_text(update.original->id), std::move(amounts));
  }
  for (const auto& record : updates.unmatched_orders) {
    outcome.unmatched.push_back(matched_record(*record));
  }
  std::sort(outcome.unmatched.begin(), outcome.unmatched.end());
  if (updates_out != nullptr) *updates_out = updates.updates;
  outcome.counters = {{"order_match", stats.order_match},
                      {"order_unmatch", stats.order_unmatch},
                      {"refund_match", stats.refund_match},
                      {"refund_unmatch", stats.refund_unmatch},
                      {"trans_match", stats.trans_match},
                      {"trans_unmatch", stats.trans_unmatch},
                      {"misc_charge", stats.misc_charge},
                      {"adjust_itemized_tax", stats.adjust_itemized_tax},
                      {"skipped_orders_gift_card", stats.skipped_orders_gift_card},
                      {"skipped_orders_unshipped", stats.skipped_orders_unshipped}};
  return outcome;
}

GeneratedHistory generated(std::uint64_t seed) {
  HistoryOptions options;
  options.seed = seed;
  options.today = kToday;
  options.order_scale = 0.6;  // about 300 orders
  options.other_transaction_scale = 0.2;
  return generate_history(options);
}

// The history holds every situation the comparison is meant to cover.
void expect_varied(const GeneratedHistory& history) {
  int split = 0, multi_unit = 0, promoted = 0, gift_card = 0, unshipped = 0;
  for (const GeneratedOrder& order : history.orders) {
    split += order.shipments.size() > 1;
    gift_card += order.payment_instrument_type.find("Gift Certificate") != std::string::npos;
    for (const GeneratedItem& item : order.items) multi_unit += item.quantity > 1;
    for (const GeneratedShipment& shipment : order.shipments) {
      promoted += shipment.total_promotions > 0;
      unshipped += !shipment.shipment_date;
    }
  }
  EXPECT_GT(history.orders.size(), 200u);
  EXPECT_GT(split, 0);
  EXPECT_GT(multi_unit, 0);
  EXPECT_GT(promoted, 0);
  EXPECT_GT(gift_card, 0);
  EXPECT_GT(unshipped, 0);
  EXPECT_GT(history.refunds.size(), 0u);
}

class ExportEquivalenceTest : public testing::TestWithParam<std::uint64_t> {
 protected:
  // The generator writes the export's moments for this zone; the reports hold its dates.
  test_support::ScopedTimeZone zone_{EXPORT_TIME_ZONE};
};

TEST_P(ExportEquivalenceTest, EachLayoutAndSplitGivesWhatTheReportsGive) {
  const GeneratedHistory history = generated(GetParam());
  expect_varied(history);
  const Outcome expected = run(history, from_reports(history));
  ASSERT_GT(expected.matches.size(), 100u);
  ASSERT_FALSE(expected.unmatched.empty());

  for (const ExportLayout layout : {ExportLayout::current, ExportLayout::older}) {
    for (const int parts : {1, 3}) {
      SCOPED_TRACE(testing::Message() << (layout == ExportLayout::current ? "current" : "older")
                                      << " layout in " << parts << " part(s)");
      const Outcome got = run(history, from_export(history, {layout, parts, "USD", ""}));
      EXPECT_EQ(got.matches, expected.matches);
      EXPECT_EQ(got.proposals, expected.proposals);
      EXPECT_EQ(got.unmatched, expected.unmatched);
      EXPECT_EQ(got.counters, expected.counters);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExportEquivalenceTest, testing::Values(1, 2, 3, 4));

// The outcome with every amount multiplied.
Outcome scaled(Outcome outcome, long long factor) {
  for (auto& [id, records] : outcome.matches) {
    for (auto& record : records) std::get<3>(record) *= factor;
  }
  for (auto& [id, amounts] : outcome.proposals) {
    for (long long& amount : amounts) amount *= factor;
  }
  for (auto& record : outcome.unmatched) std::get<3>(record) *= factor;
  std::sort(outcome.unmatched.begin(), outcome.unmatched.end());
  return outcome;
}

// The same history from amazon.co.uk in pounds and from amazon.co.jp in yen (each cent a
// yen), against the same transactions in that currency: the same transactions match the
// same orders with the same amounts; only the currency's text and the storefront differ.
TEST(ExportCurrencyTest, PoundsAndYenGiveTheDollarRunsOutcome) {
  const test_support::ScopedTimeZone zone(EXPORT_TIME_ZONE);
  const GeneratedHistory history = generated(5);
  const Outcome dollars = run(history, from_export(history, {}));
  ASSERT_GT(dollars.matches.size(), 100u);
  struct Storefront {
    const char* currency;
    const char* website;
    long long scale;
  };
  for (const Storefront storefront : {Storefront{"GBP", "Amazon.co.uk", 1},
                                      Storefront{"JPY", "Amazon.co.jp", 100}}) {
    SCOPED_TRACE(storefront.currency);
    const ScopedRunCurrency currency(iso_currency_or_throw(storefront.currency));
    ExportOptions options;
    options.currency = storefront.currency;
    options.website = storefront.website;
    const AmazonHistory amazon = from_export(history, options);
    ASSERT_FALSE(amazon.orders.empty());
    EXPECT_EQ(amazon.orders.front()->website, storefront.website);
    const Outcome got = run(history, amazon, static_cast<double>(storefront.scale));
    const Outcome expected = scaled(dollars, storefront.scale);
    EXPECT_EQ(got.matches, expected.matches);
    EXPECT_EQ(got.proposals, expected.proposals);
    EXPECT_EQ(got.unmatched, expected.unmatched);
    EXPECT_EQ(got.counters, expected.counters);
  }
}

// A household: the first orders of the history are Robin's, the rest Sam's, each with
// their refunds; the transactions stay those of the one card both pay with.
std::pair<GeneratedHistory, GeneratedHistory> split_between_accounts(
    const GeneratedHistory& history) {
  const std::size_t half = history.orders.size() / 2;
  GeneratedHistory robin = history;
  GeneratedHistory sam = history;
  robin.orders.resize(half);
  sam.orders.erase(sam.orders.begin(), sam.orders.begin() + static_cast<std::ptrdiff_t>(half));
  robin.refunds.clear();
  sam.refunds.clear();
  for (GeneratedRefund refund : history.refunds) {
    if (refund.order < half) {
      robin.refunds.push_back(refund);
    } else {
      refund.order -= half;
      sam.refunds.push_back(refund);
    }
  }
  return {robin, sam};
}

TEST(HouseholdTest, TwoAccountsExportsMatchAsTheWholeHistoryAndNotesNameTheAccount) {
  const test_support::ScopedTimeZone zone(EXPORT_TIME_ZONE);
  const GeneratedHistory history = generated(5);
  const Outcome expected = run(history, from_export(history, {}));
  ASSERT_GT(expected.matches.size(), 100u);
  const auto [robin, sam] = split_between_accounts(history);
  std::vector<std::string> warnings;
  AmazonHistory household = combine_account_histories(
      {{"Robin", from_export(robin, {})}, {"Sam", from_export(sam, {})}}, warnings);
  EXPECT_TRUE(warnings.empty());

  std::vector<Update> updates;
  const Outcome got = run(history, std::move(household), 1, &updates);
  EXPECT_EQ(got.matches, expected.matches);
  EXPECT_EQ(got.proposals, expected.proposals);
  EXPECT_EQ(got.unmatched, expected.unmatched);
  EXPECT_EQ(got.counters, expected.counters);

  std::set<std::string> robins_orders;
  for (const GeneratedOrder& order : robin.orders) robins_orders.insert(order.order_id);
  ASSERT_FALSE(updates.empty());
  for (const Update& update : updates) {
    const std::string& order_id = update.original->orders.front()->order_id;
    const std::string account = robins_orders.contains(order_id) ? "Robin" : "Sam";
    for (const auto& line : update.new_transactions) {
      EXPECT_THAT(line->note, testing::HasSubstr("\nAccount: " + account + "\n")) << order_id;
    }
  }
}

TEST(HouseholdTest, AnOrderInTwoExportsIsCountedOnceAndNamed) {
  const test_support::ScopedTimeZone zone(EXPORT_TIME_ZONE);
  const GeneratedHistory history = generated(5);
  const AmazonHistory once = from_export(history, {});
  std::vector<std::string> warnings;
  const AmazonHistory twice = combine_account_histories(
      {{"Robin", from_export(history, {})}, {"Sam", from_export(history, {})}}, warnings);

  EXPECT_EQ(twice.orders.size(), once.orders.size());
  EXPECT_EQ(twice.items.size(), once.items.size());
  EXPECT_EQ(twice.refunds.size(), once.refunds.size());
  std::set<std::string> order_ids;
  for (const auto& order : once.orders) order_ids.insert(order->order_id);
  for (const auto& item : once.items) order_ids.insert(item->order_id);
  for (const auto& refund : once.refunds) order_ids.insert(refund->order_id);
  EXPECT_EQ(warnings.size(), order_ids.size());
  EXPECT_THAT(warnings.front(),
              testing::MatchesRegex(".* is in the exports of both Robin and Sam; counted once, "
                                    "as Robin's"));
  EXPECT_EQ(twice.orders.front()->account, "Robin");
}

}  // namespace
}  // namespace brellow

// Transactions whose text names an Amazon order: German direct debits start their purpose
// with the order id, some card descriptors hold a shortened one.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/tagging/matching.h"
#include "brellow/engine/tagging/order_id_text.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

const Date DAY = 2024y / 3 / 4;
constexpr MicroUsd EURO = 1'000'000;

TEST(OrderIdTextTest, FindsFullAndShortenedIdsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"302-8261071-1470719 AMZN Mktp DE 1V02XBKOPC8NG3EPYO", "302-8261071-1470719"},
      {"AMAZON PAYMENTS EUROPE S.C.A.;305-9903543-4820973 Amazon.de Z8QAT02VQAZ5ZNEF",
       "305-9903543-4820973"},
      {"AMAZON* 204-8922853-10 3528008547917 LUX", "204-8922853-10"},
      {"AMZN Mktp US*1FASU238B", std::nullopt},
      {"FOLGELASTSCHRIFT P02-4824442-5224501 amzn.com/pmts", std::nullopt},  // Amazon Pay
      {"1302-8261071-1470719", std::nullopt},                               // longer number
      {"302-8261071-14707190", std::nullopt},
      {"302-8261071-1 ref", std::nullopt},  // too short to say which order
      {"", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(order_id_in_text(text), id) << text;
}

TransactionPtr debit(const std::string& memo, int day) {
  auto t = std::make_shared<Transaction>();
  t->merchant = "AMAZON PAYMENTS EUROPE S.C.A.";
  t->note = memo;
  t->amount = 44 * EURO + 100'000;
  t->original_date = t->date = add_days(DAY, day);
  return t;
}

OrderPtr shipment(const std::string& order_id) {
  auto order = std::make_shared<Order>();
  order->order_id = order_id;
  order->total_charged = 44 * EURO + 100'000;
  order->shipment_date = DAY;
  return order;
}

// Two orders of the same amount shipped on the same day: amount and date cannot tell the
// debits apart, the ids can, whatever order the debits come in.
TEST(OrderIdMatchingTest, TheNamedOrderWinsAndNoOtherIsTaken) {
  const OrderPtr first = shipment("305-9903543-4820973");
  const OrderPtr second = shipment("303-0021792-4298774");
  const std::vector<TransactionPtr> debits = {
      debit("303-0021792-4298774 AMZN Mktp DE 31QJP02MX2YNO0STMU", 1),
      debit("305-9903543-4820973 Amazon.de Z8QAT02VQAZ5ZNEF", 0),
      debit("302-0000000-0000000 AMZN Mktp DE", 0),  // an order not in the history
  };
  match_transactions(debits, std::vector<OrderPtr>{first, second}, 3);
  ASSERT_EQ(debits[0]->orders.size(), 1u);
  EXPECT_EQ(debits[0]->orders[0], second);
  ASSERT_EQ(debits[1]->orders.size(), 1u);
  EXPECT_EQ(debits[1]->orders[0], first);
  EXPECT_FALSE(debits[2]->matched);
}

TEST(OrderIdMatchingTest, ANoteThisProgramWroteNamesNothing) {
  auto t = debit("Amazon order id: 305-9903543-4820973\nOrder date: 2024-03-01", 0);
  EXPECT_EQ(order_id_named_by(*t), std::nullopt);
  t->note.clear();
  t->original_merchant = "AMAZON* 305-9903543-48 LUX";
  EXPECT_EQ(order_id_named_by(*t), "305-9903543-48");
  EXPECT_TRUE(is_named_order("305-9903543-4820973", "305-9903543-48"));
  EXPECT_FALSE(is_named_order("305-9903543-4920973", "305-9903543-48"));
}

}  // namespace
}  // namespace brellow

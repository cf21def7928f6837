/*
 * Checks the history generator and its text writers. Most tests share one ten-year history that
 * ten_years builds on first use, and each reads it only through const references. The tests cover
 * four areas: the same seed must give byte-identical reports, each report must start with the
 * expected header, and volumes must reach set minimums. Shipment money must balance to the cent,
 * and each charge or credit must equal the shipments or refunds it pays. Every situation the
 * tagging handles must occur at least once. The money and date formatters, option validation and
 * file writing are each checked on fixed cases.
 */
#include "support/history_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "brellow/engine/base/currency.h"

namespace brellow {
namespace {

// Builds a Date without checking it, so ymd(2023, 2, 29) gives a date that is not valid; the
// options test relies on this to reach the generator's rejection of it.
constexpr Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// Fixes today at 30 June 2024 so that output never depends on the clock; with years = 1 this gives
// the "30 Jun 2023 to 30 Jun 2024" file names checked below.
HistoryOptions options(std::uint64_t seed, int years) {
  HistoryOptions o;
  o.seed = seed;
  o.years = years;
  o.today = ymd(2024, 6, 30);
  return o;
}

// The function-local static is built once, on the first call from any test, and every later test
// in the process reads that same instance instead of generating again.
const GeneratedHistory& ten_years() {
  static const GeneratedHistory history = generate_history(options(1, 10));
  return history;
}

// When the text has no line break, find returns npos and substr returns the whole text.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Counts line breaks, so a report whose rows each end in a newline has one per record plus one for
// the header.
size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

size_t item_count(const GeneratedHistory& history) {
  size_t count = 0;
  for (const auto& order : history.orders) count += order.items.size();
  return count;
}

// Matches only combined payments such as "<card> and Gift Certificate/Card"; a payment made
// entirely by gift card lacks the leading " and " and does not match.
bool is_part_gift_card(const GeneratedOrder& order) {
  return order.payment_instrument_type.find(" and Gift Certificate/Card") != std::string::npos;
}

// Covers all four writers with a fixed seed and clock; a different seed must change at least the
// items report and the transactions.
TEST(HistoryGeneratorTest, SameSeedGivesSameText) {
  const GeneratedHistory again = generate_history(options(1, 10));
  EXPECT_EQ(items_csv(again), items_csv(ten_years()));
  EXPECT_EQ(orders_csv(again), orders_csv(ten_years()));
  EXPECT_EQ(refunds_csv(again), refunds_csv(ten_years()));
  EXPECT_EQ(transactions_json(again), transactions_json(ten_years()));

  const GeneratedHistory other = generate_history(options(2, 10));
  EXPECT_NE(items_csv(other), items_csv(ten_years()));
  EXPECT_NE(transactions_json(other), transactions_json(ten_years()));
}

// The report name doubles as the test name through the instantiation's name generator, so it must
// be a valid test-name identifier.
struct HeaderCase {
  std::string report;
  std::function<std::string(const GeneratedHistory&)> write;
  std::string header;
};

// Lets the test framework print a failing case by its report name rather than by its raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.report;
}

class ReportHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ReportHeaderTest, StartsWithAmazonsHeader) {
  EXPECT_EQ(first_line(GetParam().write(ten_years())), GetParam().header);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportHeaderTest,
    testing::Values(
        HeaderCase{
            "Items", items_csv,
            "Order Date,Order ID,Title,Category,ASIN/ISBN,UNSPSC Code,Website,Release Date,"
            "Condition,Seller,Seller Credentials,List Price Per Unit,Purchase Price Per Unit,"
            "Quantity,Payment Instrument Type,Purchase Order Number,PO Line Number,"
            "Ordering Customer Email,Shipment Date,Shipping Address Name,"
            "Shipping Address Street 1,Shipping Address Street 2,Shipping Address City,"
            "Shipping Address State,Shipping Address Zip,Order Status,"
            "Carrier Name & Tracking Number,Item Subtotal,Item Subtotal Tax,Item Total,"
            "Tax Exemption Applied,Tax Exemption Type,Exemption Opt-Out,Buyer Name,Currency,"
            "Group Name"},
        HeaderCase{"Orders", orders_csv,
                   "Order Date,Order ID,Payment Instrument Type,Website,Purchase Order Number,"
                   "Ordering Customer Email,Shipment Date,Shipping Address Name,"
                   "Shipping Address Street 1,Shipping Address Street 2,Shipping Address City,"
                   "Shipping Address State,Shipping Address Zip,Order Status,"
                   "Carrier Name & Tracking Number,Subtotal,Shipping Charge,Tax Before Promotions,"
                   "Total Promotions,Tax Charged,Total Charged,Buyer Name,Group Name"},
        HeaderCase{"Refunds", refunds_csv,
                   "Order ID,Order Date,Title,Category,ASIN/ISBN,Website,Purchase Order Number,"
                   "Refund Date,Refund Condition,Refund Amount,Refund Tax Amount,"
                   "Tax Exemption Applied,Refund Reason,Quantity,Seller,Seller Credentials,"
                   "Buyer Name,Group Name"}),
    [](const auto& info) { return info.param.report; });

// Unique order IDs are shown by the set ending up the same size as the order list; the other
// counts are lower bounds for a ten-year history.
TEST(HistoryGeneratorTest, TenYearsMeetTheBenchmarkVolumes) {
  const GeneratedHistory& history = ten_years();
  std::set<std::string> order_ids;
  size_t shipments = 0;
  for (const auto& order : history.orders) {
    order_ids.insert(order.order_id);
    shipments += order.shipments.size();
  }
  EXPECT_EQ(order_ids.size(), history.orders.size());
  EXPECT_GE(order_ids.size(), 5000u);
  EXPECT_GE(item_count(history), 12000u);
  EXPECT_GE(history.refunds.size(), 1500u);
  EXPECT_GE(history.transactions.size(), 20000u);

  // One record per line: no generated text holds a line break.
  EXPECT_EQ(line_count(items_csv(history)), item_count(history) + 1);
  // The orders report writes one row per shipment, not per order, so its line count follows
  // shipments.
  EXPECT_EQ(line_count(orders_csv(history)), shipments + 1);
  EXPECT_EQ(line_count(refunds_csv(history)), history.refunds.size() + 1);
  // The transactions are one JSON array, so the parsed size is the number of objects.
  EXPECT_EQ(nlohmann::json::parse(transactions_json(history)).size(), history.transactions.size());
}

// For each order, every item subtotal must equal its unit price times quantity, and only items
// that are not cancelled may point at a shipment. Each shipment must balance (subtotal + tax +
// shipping - promotions = total) and equal the sum of its items' subtotals. A shipment has a date
// exactly when it has tracking, and shipped parcels in one order never share tracking.
TEST(HistoryGeneratorTest, ShipmentsAddUpToTheCent) {
  for (const auto& order : ten_years().orders) {
    SCOPED_TRACE(order.order_id);
    // Keyed by shipment index; operator[] below yields zero for a shipment that has no items.
    std::map<int, MicroUsd> item_subtotals;
    for (const auto& item : order.items) {
      EXPECT_EQ(item.item_subtotal, item.purchase_price_per_unit * item.quantity);
      EXPECT_EQ(item.shipment.has_value(), item.order_status != "Cancelled");
      if (item.shipment) item_subtotals[*item.shipment] += item.item_subtotal;
    }
    std::set<std::string> tracking;
    for (size_t s = 0; s < order.shipments.size(); ++s) {
      const auto& shipment = order.shipments[s];
      EXPECT_EQ(shipment.subtotal + shipment.tax_charged + shipment.shipping_charge -
                    shipment.total_promotions,
                shipment.total_charged);
      EXPECT_EQ(item_subtotals[static_cast<int>(s)], shipment.subtotal);
      EXPECT_EQ(shipment.shipment_date.has_value(), !shipment.tracking.empty());
      if (shipment.shipment_date) {
        // insert's second member is false when the tracking text was already seen in this order.
        EXPECT_TRUE(tracking.insert(shipment.tracking).second) << "shared tracking";
      }
    }
  }
}

// Amazon charges and credits fall in the window in which matching looks for them, and
// carry exactly what they pay for (apart from charges partly paid by gift card).
TEST(HistoryGeneratorTest, ChargesAndCreditsMatchWhatTheyPay) {
  // A split transaction's children carry parts of one charge, so the whole charge is the sum of
  // the children's amounts under their parent_id.
  const GeneratedHistory& history = ten_years();
  std::map<long long, MicroUsd> split_sums;
  for (const auto& t : history.transactions) {
    if (t.parent_id) split_sums[*t.parent_id] += t.amount;
  }
  auto charged_amount = [&](const GeneratedTransaction& t) {
    return t.parent_id ? split_sums.at(*t.parent_id) : t.amount;
  };

  for (const auto& t : history.transactions) {
    SCOPED_TRACE(t.id);
    if (!t.paid_shipments.empty()) {
      // All paid shipments must belong to one order, which the loop checks against the first
      // reference.
      const auto& order = history.orders[t.paid_shipments.front().order];
      MicroUsd total = 0;
      for (const auto& ref : t.paid_shipments) {
        EXPECT_EQ(ref.order, t.paid_shipments.front().order);
        total += order.shipments[ref.shipment].total_charged;
      }
      // When a gift card covered part of the order, the card charge is less than the shipments'
      // total.
      if (is_part_gift_card(order)) {
        EXPECT_LT(charged_amount(t), total);
      } else {
        EXPECT_EQ(charged_amount(t), total);
      }
      // The charge must post 0 to 3 days after the first paid shipment's date; that shipment is
      // assumed shipped, since its date is dereferenced.
      const int days = days_between(
          *order.shipments[t.paid_shipments.front().shipment].shipment_date, t.original_date);
      EXPECT_TRUE(days >= 0 && days <= 3) << days;
    }
    if (!t.paid_refunds.empty()) {
      MicroUsd total = 0;
      for (const size_t r : t.paid_refunds) {
        total += history.refunds[r].refund_amount + history.refunds[r].refund_tax_amount;
      }
      // Credits are negative amounts, so a credit for refunds of $10.00 plus $0.80 tax must carry
      // -10,800,000.
      EXPECT_EQ(charged_amount(t), -total);
      const int days =
          days_between(history.refunds[t.paid_refunds.front()].refund_date, t.original_date);
      EXPECT_TRUE(days >= 0 && days <= 3) << days;
    }
  }
  // Guards against a history with no splits, in which the split_sums path above would go untested.
  EXPECT_FALSE(split_sums.empty());
}

// Each situation that the tagging must handle, at least once in ten years.
TEST(HistoryGeneratorTest, TenYearsHoldEverySituation) {
  // Each situation is a named predicate, and at least one order or transaction in the history must
  // satisfy it.
  const GeneratedHistory& history = ten_years();
  using OrderTest = std::function<bool(const GeneratedOrder&)>;
  using TransactionTest = std::function<bool(const GeneratedTransaction&)>;
  // Lifts a per-shipment test to a per-order test; test is captured by value because the returned
  // lambda outlives this call.
  auto any_shipment = [](std::function<bool(const GeneratedShipment&)> test) {
    return [test](const GeneratedOrder& o) {
      return std::any_of(o.shipments.begin(), o.shipments.end(), test);
    };
  };
  auto any_item = [](std::function<bool(const GeneratedItem&)> test) {
    return [test](const GeneratedOrder& o) {
      return std::any_of(o.items.begin(), o.items.end(), test);
    };
  };
  // MicroUsd counts millionths of a dollar, so total_charged >= 1e9 means at least $1,000 on one
  // shipment.
  const std::pair<std::string, OrderTest> order_cases[] = {
      {"shipped in parts", [](const GeneratedOrder& o) { return o.shipments.size() > 1; }},
      {"unshipped", any_shipment([](const GeneratedShipment& s) { return !s.shipment_date; })},
      {"free shipping", any_shipment([](const GeneratedShipment& s) {
         // A free-shipping promotion exactly cancels a nonzero shipping charge.
         return s.shipping_charge > 0 && s.shipping_charge == s.total_promotions;
       })},
      {"other promotion", any_shipment([](const GeneratedShipment& s) {
         // Any promotion that is not just the shipping charge.
         return s.total_promotions > 0 && s.total_promotions != s.shipping_charge;
       })},
      {"shipping paid", any_shipment([](const GeneratedShipment& s) {
         return s.shipping_charge > 0 && s.total_promotions == 0;
       })},
      {"thousands of dollars",
       any_shipment([](const GeneratedShipment& s) { return s.total_charged >= 1e9; })},
      {"cancelled item",
       any_item([](const GeneratedItem& i) { return i.order_status == "Cancelled"; })},
      {"several units", any_item([](const GeneratedItem& i) { return i.quantity > 1; })},
      {"no UNSPSC code",
       any_item([](const GeneratedItem& i) { return i.product->unspsc_code.empty(); })},
      {"tracking missing from the items",
       any_item([](const GeneratedItem& i) { return !i.tracking_in_report; })},
      {"gift card",
       [](const GeneratedOrder& o) {
         return o.payment_instrument_type == "Gift Certificate/Card";
       }},
      {"part gift card", is_part_gift_card},
      {"tax a cent off its items",
       [](const GeneratedOrder& o) {
         // Seeks a shipment whose tax differs by exactly one cent from the sum of the tax on its
         // own items.
         for (size_t s = 0; s < o.shipments.size(); ++s) {
           MicroUsd item_tax = 0;
           for (const auto& i : o.items) {
             // Cancelled items have an empty shipment, which never compares equal to an index.
             if (i.shipment == static_cast<int>(s)) item_tax += i.item_subtotal_tax;
           }
           if (std::fabs(o.shipments[s].tax_charged - item_tax) == CENT_MICRO_USD) return true;
         }
         return false;
       }},
  };
  // The case name is streamed into the failure message so that a missing situation is named.
  for (const auto& [name, test] : order_cases) {
    EXPECT_TRUE(std::any_of(history.orders.begin(), history.orders.end(), test)) << name;
  }

  const std::pair<std::string, TransactionTest> transaction_cases[] = {
      {"one charge for several shipments",
       [](const GeneratedTransaction& t) { return t.paid_shipments.size() > 1; }},
      {"one credit for several refunds",
       [](const GeneratedTransaction& t) { return t.paid_refunds.size() > 1; }},
      {"refund credit",
       [](const GeneratedTransaction& t) { return !t.paid_refunds.empty() && !t.is_debit(); }},
      {"pending Amazon charge",
       [](const GeneratedTransaction& t) { return t.is_pending && !t.paid_shipments.empty(); }},
      {"split Amazon charge",
       [](const GeneratedTransaction& t) { return t.is_child && !t.paid_shipments.empty(); }},
      {"split elsewhere",
       [](const GeneratedTransaction& t) { return t.is_child && t.paid_shipments.empty(); }},
      {"tagged",
       [](const GeneratedTransaction& t) { return t.merchant.starts_with("Amazon.com: "); }},
      {"tagged refund",
       [](const GeneratedTransaction& t) { return t.merchant.starts_with("Amazon.com refund: "); }},
      {"personal category",
       [](const GeneratedTransaction& t) {
         // A tagged charge that carries a personal category instead of a shopping one.
         return t.merchant.starts_with("Amazon.com: ") && t.category == "Kitchen";
       }},
      {"renamed by the bank",
       [](const GeneratedTransaction& t) {
         // A charge that pays shipments even though the bank's original merchant text is generic.
         return !t.paid_shipments.empty() && t.original_merchant == "DEBIT CARD PAYMENT";
       }},
      {"Amazon but no order",
       [](const GeneratedTransaction& t) {
         // A merchant text that looks like the store's but pays no order, which tagging must leave
         // alone.
         return t.original_merchant.starts_with("Amazon Digital Svcs*") && t.paid_shipments.empty();
       }},
      {"groceries", [](const GeneratedTransaction& t) { return t.category == "Groceries"; }},
      {"income",
       [](const GeneratedTransaction& t) { return t.category == "Paycheck" && !t.is_debit(); }},
  };
  for (const auto& [name, test] : transaction_cases) {
    EXPECT_TRUE(std::any_of(history.transactions.begin(), history.transactions.end(), test))
        << name;
  }
}

// Compares each JSON object with the generated transaction at the same index, so the writer must
// keep their order.
TEST(HistoryGeneratorTest, TransactionsAreTheServicesObjects) {
  const GeneratedHistory& history = ten_years();
  const nlohmann::json objects = nlohmann::json::parse(transactions_json(history));
  ASSERT_EQ(objects.size(), history.transactions.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    const nlohmann::json& o = objects[i];
    const GeneratedTransaction& t = history.transactions[i];
    SCOPED_TRACE(o.dump());
    EXPECT_EQ(o.at("id").get<long long>(), t.id);
    // pid is written only for split children, so its presence must agree with isChild.
    EXPECT_EQ(o.contains("pid"), o.at("isChild").get<bool>());
    if (t.parent_id) {
      EXPECT_EQ(o.at("pid").get<long long>(), *t.parent_id);
    }
    const MicroUsd amount = parse_usd_as_micro_usd(o.at("amount").get<std::string>());
    // The JSON amount is unsigned and the sign comes from isDebit: a $5.00 credit is written as
    // "$5.00" with isDebit false and must equal -5,000,000.
    EXPECT_EQ(o.at("isDebit").get<bool>() ? amount : -amount, t.amount);
    EXPECT_EQ(o.at("date").get<std::string>(), mint_date_text(t.date, history.today));
    // The generated transactions' date and original date must write the same text.
    EXPECT_EQ(o.at("odate").get<std::string>(), o.at("date").get<std::string>());
    EXPECT_EQ(o.at("isPending").get<bool>(), t.is_pending);
    EXPECT_EQ(o.at("merchant").get<std::string>(), t.merchant);
    EXPECT_EQ(o.at("omerchant").get<std::string>(), t.original_merchant);
    EXPECT_EQ(o.at("mmerchant").get<std::string>(), t.ledger_merchant);
    EXPECT_EQ(o.at("category").get<std::string>(), t.category);
    EXPECT_EQ(o.at("categoryId").get<long long>(), t.category_id);
    EXPECT_EQ(o.at("note").get<std::string>(), t.note);
  }
  // Dates must not increase along the list.
  for (size_t i = 1; i < history.transactions.size(); ++i) {
    EXPECT_GE(history.transactions[i - 1].date, history.transactions[i].date) << "newest first";
  }
}

struct MoneyCase {
  MicroUsd amount;
  std::string text;
};

void PrintTo(const MoneyCase& c, std::ostream* out) {
  *out << c.text;
}

class ReportMoneyTextTest : public testing::TestWithParam<MoneyCase> {};

// Each case goes both ways: formatting the amount gives the text, and parsing the text gives back
// the amount.
TEST_P(ReportMoneyTextTest, WritesAndReadsBack) {
  EXPECT_EQ(report_money_text(GetParam().amount), GetParam().text);
  EXPECT_EQ(parse_usd_as_micro_usd(GetParam().text), GetParam().amount);
}

// 50,000 millionths is 5 cents; dollars are grouped in threes from the right, and negatives put
// the minus before the dollar sign.
INSTANTIATE_TEST_SUITE_P(Amounts, ReportMoneyTextTest,
                         testing::Values(MoneyCase{0, "$0.00"}, MoneyCase{50'000, "$0.05"},
                                         MoneyCase{999'990'000, "$999.99"},
                                         MoneyCase{1'234'560'000, "$1,234.56"},
                                         MoneyCase{1'000'000'000'000, "$1,000,000.00"},
                                         MoneyCase{-5'000'000, "-$5.00"},
                                         MoneyCase{-1'234'560'000, "-$1,234.56"}));

struct MintDateCase {
  Date date;
  Date today;
  std::string text;
};

void PrintTo(const MintDateCase& c, std::ostream* out) {
  *out << to_iso_string(c.date) << " on " << to_iso_string(c.today);
}

class MintDateTextTest : public testing::TestWithParam<MintDateCase> {};

// The year is dropped only when the date's year equals both today's calendar year and today's ISO
// week-numbering year.
TEST_P(MintDateTextTest, LeavesTheYearOffOnlyWhereTodaysWeekYearRestoresIt) {
  EXPECT_EQ(mint_date_text(GetParam().date, GetParam().today), GetParam().text);
}

// 2024-12-30 is a Monday in ISO week 1 of 2025, so even a date on that same day keeps its year;
// today 2021-01-02 is in week 53 of 2020, so 2021-01-01 keeps its year.
INSTANTIATE_TEST_SUITE_P(
    Dates, MintDateTextTest,
    testing::Values(MintDateCase{ymd(2024, 3, 7), ymd(2024, 6, 30), "Mar 7"},
                    MintDateCase{ymd(2024, 12, 25), ymd(2024, 12, 28), "Dec 25"},
                    MintDateCase{ymd(2023, 12, 31), ymd(2024, 6, 30), "12/31/23"},
                    // 2 January 2021 lies in week 53 of 2020, 30 December 2024 in week 1 of 2025.
                    MintDateCase{ymd(2021, 1, 1), ymd(2021, 1, 2), "01/01/21"},
                    MintDateCase{ymd(2024, 12, 30), ymd(2024, 12, 30), "12/30/24"},
                    MintDateCase{ymd(1999, 11, 5), ymd(2024, 6, 30), "11/05/99"}));

// Report dates keep all four digits, unlike the two-digit years of the transaction dates.
TEST(HistoryGeneratorTest, ReportDatesHaveFourDigitYears) {
  EXPECT_EQ(report_date_text(ymd(2021, 3, 7)), "03/07/2021");
}

struct OptionsCase {
  std::string name;
  std::function<void(HistoryOptions&)> change;
};

void PrintTo(const OptionsCase& c, std::ostream* out) {
  *out << c.name;
}

class HistoryOptionsTest : public testing::TestWithParam<OptionsCase> {};

// Starts from valid one-year options and changes one field, so the thrown invalid_argument can
// only come from that field.
TEST_P(HistoryOptionsTest, RejectsOutOfRange) {
  HistoryOptions o = options(1, 1);
  GetParam().change(o);
  EXPECT_THROW(generate_history(o), std::invalid_argument);
}

// Covers both ends of the year range (0 and 101), February 29 in a year that is not a leap year,
// and a negative and a NaN scale.
INSTANTIATE_TEST_SUITE_P(
    Options, HistoryOptionsTest,
    testing::Values(
        OptionsCase{"NoYears", [](HistoryOptions& o) { o.years = 0; }},
        OptionsCase{"TooManyYears", [](HistoryOptions& o) { o.years = 101; }},
        OptionsCase{"InvalidToday", [](HistoryOptions& o) { o.today = ymd(2023, 2, 29); }},
        OptionsCase{"NegativeScale", [](HistoryOptions& o) { o.order_scale = -1; }},
        OptionsCase{"NanScale",
                    [](HistoryOptions& o) { o.other_transaction_scale = std::nan(""); }}),
    [](const auto& info) { return info.param.name; });

// Uses its own one-year history with seed 3, so it does not depend on the shared ten-year one.
TEST(HistoryGeneratorTest, WritesFilesNamedLikeDownloadedReports) {
  const GeneratedHistory history = generate_history(options(3, 1));
  const auto directory =
      std::filesystem::path(testing::TempDir()) / "history_generator_test" / "new";
  // Clears earlier runs first so that stale files cannot satisfy the checks; the directory is
  // removed again at the end.
  std::filesystem::remove_all(directory.parent_path());
  const HistoryFiles files = write_history_files(history, directory);

  // Reads in binary mode so no newline translation can hide a difference from the in-memory text.
  auto content = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Report names use the part of the buyer email before '@' and the span from a year before today
  // to today.
  EXPECT_EQ(files.items, directory / "jordan.avery Items from 30 Jun 2023 to 30 Jun 2024.csv");
  EXPECT_EQ(files.orders, directory / "jordan.avery Orders from 30 Jun 2023 to 30 Jun 2024.csv");
  EXPECT_EQ(files.refunds, directory / "jordan.avery Refunds from 30 Jun 2023 to 30 Jun 2024.csv");
  EXPECT_EQ(files.transactions, directory / "Mint Transactions.json");
  EXPECT_EQ(content(files.items), items_csv(history));
  EXPECT_EQ(content(files.orders), orders_csv(history));
  EXPECT_EQ(content(files.refunds), refunds_csv(history));
  EXPECT_EQ(content(files.transactions), transactions_json(history));
  std::filesystem::remove_all(directory.parent_path());
}

}  // namespace
}  // namespace brellow

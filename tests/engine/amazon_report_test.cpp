/*
 * Tests reading the three order-history report files, for items, orders and refunds, into typed
 * records. Each test writes a CSV from a column table of headers with typical values, changing
 * only the cells under test, then opens it as a ReportStream and parses it. ProgressLog stands in
 * for the progress factory and records the label, maximum and steps the parser reports. The cases
 * cover date, money and quantity cells, CSV quoting, short and long records, empty reports and
 * missing columns with the error type and message each raises. They also cover duplicate keys, a
 * leading byte order mark, and reading from a stream that is already open.
 */
#include "brellow/engine/amazon/amazon_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brellow {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::ThrowsMessage;

// Columns of each report in the order Amazon writes them, with a typical value as it
// stands in the file.
using Columns = std::vector<std::pair<std::string, std::string>>;

// Eleven of these columns become typed Item fields and the rest go to other_columns, whose size
// the items test checks. Title carries its own quotes because its value contains commas.
const Columns ITEMS_COLUMNS = {
    {"Order Date", "03/07/2021"},
    {"Order ID", "112-3456789-0123456"},
    {"Title", "\"Ballpoint Pens, Blue, 12 Count\""},
    {"Category", "OFFICE_PRODUCTS"},
    {"ASIN/ISBN", "B00006IE7J"},
    {"UNSPSC Code", "44121701"},
    {"Website", "Amazon.com"},
    {"Release Date", ""},
    {"Condition", "new"},
    {"Seller", "Amazon.com Services LLC"},
    {"Seller Credentials", ""},
    {"List Price Per Unit", "$9.99"},
    {"Purchase Price Per Unit", "$7.49"},
    {"Quantity", "2"},
    {"Payment Instrument Type", "Visa - 1234"},
    {"Purchase Order Number", ""},
    {"PO Line Number", ""},
    {"Ordering Customer Email", "jo@example.com"},
    {"Shipment Date", "03/08/2021"},
    {"Shipping Address Name", "Jo Doe"},
    {"Shipping Address Street 1", "1 Main St"},
    {"Shipping Address Street 2", ""},
    {"Shipping Address City", "Springfield"},
    {"Shipping Address State", "IL"},
    {"Shipping Address Zip", "62701"},
    {"Order Status", "Shipped"},
    {"Carrier Name & Tracking Number", "AMZN_US(TBA123456789000)"},
    {"Item Subtotal", "$14.98"},
    {"Item Subtotal Tax", "$1.20"},
    {"Item Total", "$16.18"},
    {"Tax Exemption Applied", ""},
    {"Tax Exemption Type", ""},
    {"Exemption Opt-Out", ""},
    {"Buyer Name", "Jo Doe"},
    {"Currency", "USD"},
    {"Group Name", ""},
};

// The money cells add up: 14.98 + 5.99 shipping + 1.20 tax − 5.99 promotions = 16.18 total
// charged.
const Columns ORDERS_COLUMNS = {
    {"Order Date", "03/07/2021"},
    {"Order ID", "112-3456789-0123456"},
    {"Payment Instrument Type", "Visa - 1234"},
    {"Website", "Amazon.com"},
    {"Purchase Order Number", ""},
    {"Ordering Customer Email", "jo@example.com"},
    {"Shipment Date", "03/08/2021"},
    {"Shipping Address Name", "Jo Doe"},
    {"Shipping Address Street 1", "1 Main St"},
    {"Shipping Address Street 2", ""},
    {"Shipping Address City", "Springfield"},
    {"Shipping Address State", "IL"},
    {"Shipping Address Zip", "62701"},
    {"Order Status", "Shipped"},
    {"Carrier Name & Tracking Number", "UPS(1Z999AA10123456784)"},
    {"Subtotal", "$14.98"},
    {"Shipping Charge", "$5.99"},
    {"Tax Before Promotions", "$1.68"},
    {"Total Promotions", "$5.99"},
    {"Tax Charged", "$1.20"},
    {"Total Charged", "$16.18"},
    {"Buyer Name", "Jo Doe"},
    {"Group Name", ""},
};

// Money cells here have no dollar sign. 10.00 + 0.80 tax is the 10.80 total the refund test
// expects.
const Columns REFUNDS_COLUMNS = {
    {"Order ID", "112-3456789-0123456"},
    {"Order Date", "03/07/2021"},
    {"Title", "Desk Lamp"},
    {"Category", "HOME"},
    {"ASIN/ISBN", "B07XYZ1234"},
    {"Website", "Amazon.com"},
    {"Purchase Order Number", ""},
    {"Refund Date", "03/20/2021"},
    {"Refund Condition", "Completed"},
    {"Refund Amount", "10.00"},
    {"Refund Tax Amount", "0.80"},
    {"Tax Exemption Applied", ""},
    {"Refund Reason", "Customer Return"},
    {"Quantity", "1"},
    {"Seller", "Amazon.com Services LLC"},
    {"Seller Credentials", ""},
    {"Buyer Name", "Jo Doe"},
    {"Group Name", ""},
};

std::string header_line(const Columns& columns) {
  std::string line;
  // Headers are joined without quoting, so a header must not contain a comma or a quote.
  for (const auto& [header, value] : columns) line += (line.empty() ? "" : ",") + header;
  return line + "\n";
}

// A line of typical values with some replaced, written as they stand in the file.
std::string record_line(const Columns& columns,
                        const std::map<std::string, std::string>& changes = {}) {
  std::string line;
  bool first = true;
  for (const auto& [header, value] : columns) {
    const auto change = changes.find(header);
    // A change replaces the typical value as raw text, so a value that needs quotes must bring
    // them, as the quoted title cases do. A change whose header is not in columns is ignored.
    line += (first ? "" : ",") + (change == changes.end() ? value : change->second);
    first = false;
  }
  return line + "\n";
}

Columns without(Columns columns, const std::string& header) {
  // columns is taken by value, so the shared tables stay unchanged. Every column with that header
  // is removed.
  std::erase_if(columns, [&](const auto& column) { return column.first == header; });
  return columns;
}

Columns with_header_renamed(Columns columns, const std::string& from, const std::string& to) {
  // Only the header changes; the column keeps its place and typical value.
  for (auto& column : columns) {
    if (column.first == from) column.first = to;
  }
  return columns;
}

std::string report_of(const Columns& columns,
                      const std::vector<std::map<std::string, std::string>>& records) {
  std::string text = header_line(columns);
  // An empty map gives the typical record, so {{}} means one typical record and {} a header-only
  // report.
  for (const auto& changes : records) text += record_line(columns, changes);
  return text;
}

// Report files written to a folder of their own, removed after the test.
class ReportTest : public ::testing::Test {
 protected:
  // The folder name carries the process id, so test processes running at once get separate
  // folders. Each test gets a fresh fixture, and the folder is removed when that test ends.
  ReportTest()
      : folder_(std::filesystem::path(::testing::TempDir()) /
                ("brellow-reports-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  ~ReportTest() override { std::filesystem::remove_all(folder_); }

  ReportStream write_report(const std::string& text) {
    // Each report gets its own numbered name, so several reports in one test do not overwrite each
    // other. Binary mode keeps line endings such as \r\n exactly as given.
    const auto path = folder_ / ("report-" + std::to_string(++files_) + ".csv");
    // The ofstream is a temporary, so the file is flushed and closed before open reads it.
    std::ofstream(path, std::ios::binary) << text;
    return ReportStream::open(path.string());
  }

 private:
  std::filesystem::path folder_;
  int files_ = 0;
};

// Records every sink a factory hands out.
struct ProgressLog {
  // What one sink received: the label and maximum it was created with, each increment passed to
  // next, and the number of finish calls.
  struct Sink {
    std::string label;
    int maximum;
    std::vector<int> steps;
    int finishes = 0;
  };

  class RecordingSink : public ProgressSink {
   public:
    explicit RecordingSink(Sink& sink) : sink_(sink) {}
    void next(int increment) override { sink_.steps.push_back(increment); }
    void finish() override { ++sink_.finishes; }

   private:
    Sink& sink_;
  };

  // Sinks live in a deque because appending to it keeps existing elements in place, so the
  // reference each RecordingSink holds stays valid. The lambda captures this, so the ProgressLog
  // must outlive the parse.
  ProgressFactory factory() {
    return [this](const std::string& label, int maximum) {
      sinks.push_back({label, maximum, {}, 0});
      return std::make_unique<RecordingSink>(sinks.back());
    };
  }

  std::deque<Sink> sinks;
};

Date date(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

struct DateCase {
  std::string text;
  Date expected;
};

class AmazonDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(AmazonDateTest, ReadsMonthDayYear) {
  EXPECT_EQ(parse_amazon_date(GetParam().text), GetParam().expected);
}

// Two-digit years turn at 68/69: 00 to 68 read as 2000 to 2068, and 69 to 99 as 1969 to 1999.
// Months and days may have one digit or two.
INSTANTIATE_TEST_SUITE_P(Cases, AmazonDateTest,
                         ::testing::Values(DateCase{"12/31/2020", date(2020, 12, 31)},
                                           DateCase{"12/31/20", date(2020, 12, 31)},
                                           DateCase{"1/2/2021", date(2021, 1, 2)},
                                           DateCase{"03/07/21", date(2021, 3, 7)},
                                           DateCase{"2/29/2024", date(2024, 2, 29)},
                                           DateCase{"1/1/00", date(2000, 1, 1)},
                                           DateCase{"1/1/68", date(2068, 1, 1)},
                                           DateCase{"1/1/69", date(1969, 1, 1)},
                                           DateCase{"1/1/99", date(1999, 1, 1)}));

class UnreadableDateTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UnreadableDateTest, IsAReadErrorNamingTheText) {
  EXPECT_THAT([] { parse_amazon_date(GetParam()); },
              ThrowsMessage<ReportReadError>(HasSubstr(GetParam())));
}

// Each must fail, including impossible dates such as 2/30 and 2/29 in a non-leap year, surrounding
// spaces, years of three or five digits, and other layouts.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDateTest,
                         ::testing::Values("2020-12-31", "2/30/2021", "2/29/2023", "13/1/2021",
                                           "0/1/2021", "1/0/2021", "123/1/2021", "1/2/021",
                                           "1/2/20211", "1/2/2", " 1/2/2021", "1/2/2021 ",
                                           "1//2021", "March 7, 2021"));

TEST(AmazonDateTest, EmptyOrMissingTextIsNoDate) {
  // Empty text and no text both give no date rather than an error.
  EXPECT_EQ(parse_amazon_date(""), std::nullopt);
  EXPECT_EQ(parse_amazon_date(std::nullopt), std::nullopt);
}

TEST(ReportKeyTest, LowerCasesAndJoinsWordsWithUnderscores) {
  // Words are lowercased and joined with underscores, and a slash also becomes an underscore, as
  // in asin_isbn.
  EXPECT_EQ(normalize_report_key("Item Subtotal Tax"), "item_subtotal_tax");
  EXPECT_EQ(normalize_report_key("ASIN/ISBN"), "asin_isbn");
  EXPECT_EQ(normalize_report_key("UNSPSC Code"), "unspsc_code");
}

TEST_F(ReportTest, BuildsItemsWithTypedFieldsAndKeepsEveryOtherColumn) {
  const auto items = parse_items_csv(write_report(report_of(ITEMS_COLUMNS, {{}})));
  ASSERT_EQ(items.size(), 1u);
  const Item& item = *items[0];
  EXPECT_EQ(item.order_id, "112-3456789-0123456");
  EXPECT_EQ(item.title, "Ballpoint Pens, Blue, 12 Count");
  EXPECT_EQ(item.quantity, 2);
  // Money is held in micro-dollars: $14.98 becomes 14,980,000.
  EXPECT_EQ(item.item_subtotal, 14'980'000);
  EXPECT_EQ(item.item_subtotal_tax, 1'200'000);
  EXPECT_EQ(item.item_total, 16'180'000);
  EXPECT_EQ(item.purchase_price_per_unit, 7'490'000);
  EXPECT_EQ(item.asin_isbn, "B00006IE7J");
  EXPECT_EQ(item.unspsc_code, "44121701");
  EXPECT_EQ(item.order_status, "Shipped");
  EXPECT_EQ(item.tracking, "AMZN_US(TBA123456789000)");
  EXPECT_FALSE(item.matched);

  // Typed columns are not repeated in other_columns. The remaining keys are normalized headers,
  // and empty cells are kept with empty values.
  EXPECT_EQ(item.other_columns.size(), ITEMS_COLUMNS.size() - 11);
  EXPECT_THAT(item.other_columns, ::testing::Contains(Pair("order_date", "03/07/2021")));
  EXPECT_THAT(item.other_columns, ::testing::Contains(Pair("list_price_per_unit", "$9.99")));
  EXPECT_THAT(item.other_columns,
              ::testing::Contains(Pair("shipping_address_street_1", "1 Main St")));
  EXPECT_THAT(item.other_columns, ::testing::Contains(Pair("group_name", "")));
}

TEST_F(ReportTest, BuildsOneOrderPerShipmentLine) {
  // Two lines with the same order ID give two orders, one per shipment line. The second line's
  // shipment date is empty.
  const auto orders = parse_orders_csv(write_report(report_of(
      ORDERS_COLUMNS,
      {{},
       {{"Carrier Name & Tracking Number", "AMZN_US(TBA000000000001)"}, {"Shipment Date", ""}}})));
  ASSERT_EQ(orders.size(), 2u);
  const Order& first = *orders[0];
  EXPECT_EQ(first.order_id, "112-3456789-0123456");
  EXPECT_EQ(first.order_date, date(2021, 3, 7));
  EXPECT_EQ(first.shipment_date, date(2021, 3, 8));
  EXPECT_EQ(first.subtotal, 14'980'000);
  EXPECT_EQ(first.shipping_charge, 5'990'000);
  EXPECT_EQ(first.tax_before_promotions, 1'680'000);
  EXPECT_EQ(first.total_promotions, 5'990'000);
  EXPECT_EQ(first.tax_charged, 1'200'000);
  EXPECT_EQ(first.total_charged, 16'180'000);
  // For this debit, transact_amount equals total_charged.
  EXPECT_EQ(first.transact_amount(), 16'180'000);
  EXPECT_EQ(first.tracking, "UPS(1Z999AA10123456784)");
  EXPECT_EQ(first.buyer_name, "Jo Doe");
  EXPECT_EQ(first.ordering_customer_email, "jo@example.com");
  EXPECT_EQ(first.website, "Amazon.com");
  EXPECT_EQ(first.payment_instrument_type, "Visa - 1234");
  EXPECT_TRUE(first.is_debit());
  EXPECT_FALSE(first.items_matched);

  const Order& second = *orders[1];
  EXPECT_EQ(second.order_id, first.order_id);
  EXPECT_EQ(second.tracking, "AMZN_US(TBA000000000001)");
  // With the shipment date empty, transact_date is none even though order_date is set.
  EXPECT_EQ(second.transact_date(), std::nullopt);
}

TEST_F(ReportTest, RefundTotalIsAmountPlusTax) {
  const auto refunds = parse_refunds_csv(write_report(report_of(REFUNDS_COLUMNS, {{}})));
  ASSERT_EQ(refunds.size(), 1u);
  const Refund& refund = *refunds[0];
  // 10.00 + 0.80 = 10.80 dollars, which is 10,800,000 micro-dollars.
  EXPECT_EQ(refund.total_refund_amount, 10'800'000);
  // The amount is negative because a refund is not a debit.
  EXPECT_EQ(refund.transact_amount(), -10'800'000);
  EXPECT_EQ(refund.refund_date, date(2021, 3, 20));
  EXPECT_EQ(refund.order_date, date(2021, 3, 7));
  EXPECT_EQ(refund.refund_reason, "Customer Return");
  EXPECT_EQ(refund.title, "Desk Lamp");
  EXPECT_EQ(refund.quantity, 1);
  EXPECT_EQ(refund.asin_isbn, "B07XYZ1234");
  EXPECT_FALSE(refund.is_debit());
}

struct MoneyCase {
  std::string cell;
  MicroUsd expected;
};

class MoneyCellTest : public ReportTest, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(MoneyCellTest, ReadsDollarsAsMicroDollars) {
  const auto items =
      parse_items_csv(write_report(report_of(ITEMS_COLUMNS, {{{"Item Total", GetParam().cell}}})));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->item_total, GetParam().expected);
}

// A dollar sign, a leading minus and thousands separators inside a quoted cell are accepted;
// "$0.01" is 10,000 micro-dollars. An empty or unreadable cell reads as 0 rather than failing,
// unlike a quantity.
INSTANTIATE_TEST_SUITE_P(Cases, MoneyCellTest,
                         ::testing::Values(MoneyCase{"\"$1,299.99\"", 1'299'990'000},
                                           MoneyCase{"$0.01", 10'000},
                                           MoneyCase{"-$5.00", -5'000'000}, MoneyCase{"", 0},
                                           MoneyCase{"n/a", 0}));

struct QuantityCase {
  std::string cell;
  std::optional<int> expected;  // none: a read error
};

class QuantityCellTest : public ReportTest, public ::testing::WithParamInterface<QuantityCase> {};

TEST_P(QuantityCellTest, IsAWholeNumberOrAReadError) {
  const ReportStream report =
      write_report(report_of(ITEMS_COLUMNS, {{}, {{"Quantity", GetParam().cell}}}));
  if (GetParam().expected) {
    const auto items = parse_items_csv(report);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->quantity, *GetParam().expected);
  } else {
    EXPECT_THAT([&] { parse_items_csv(report); },
                ThrowsMessage<ReportReadError>(
                    AllOf(HasSubstr(report.path), HasSubstr("record 2"), HasSubstr("Quantity"))));
  }
}

// Surrounding spaces and a single sign are allowed. A decimal, empty text, a word, a double sign,
// an inner space, and 99999999999, which is larger than a 32-bit int holds, are all errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantityCellTest,
    ::testing::Values(QuantityCase{" 2 ", 2}, QuantityCase{"+3", 3}, QuantityCase{"-1", -1},
                      QuantityCase{"2.0", std::nullopt}, QuantityCase{"", std::nullopt},
                      QuantityCase{"two", std::nullopt}, QuantityCase{"+-2", std::nullopt},
                      QuantityCase{"1 2", std::nullopt},
                      QuantityCase{"99999999999", std::nullopt}));

TEST_F(ReportTest, QuotedTitleWithCommaLineBreakAndQuoteIsOneFieldAndOneRecord) {
  const ReportStream report = write_report(report_of(
      ITEMS_COLUMNS, {{{"Title", "\"Cable, 6 ft\r\n\"\"braided\"\"\""}}, {{"Title", "Lamp"}}}));
  // The count is 2, one per record, even though the text spans more lines.
  EXPECT_EQ(num_lines_csv(report), 2u);
  const auto items = parse_items_csv(report);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->title, "Cable, 6 ft\r\n\"braided\"");
  EXPECT_EQ(items[1]->title, "Lamp");
}

TEST_F(ReportTest, ShortRecordLacksItsTrailingColumns) {
  const std::string cut_line = "03/09/2021,112-0000000-0000001,Visa - 1234\n";
  // A record with fewer cells than the header leaves the trailing columns empty: no date, zero
  // money, empty text and no other_columns entries.
  const auto orders = parse_orders_csv(write_report(report_of(ORDERS_COLUMNS, {{}}) + cut_line));
  ASSERT_EQ(orders.size(), 2u);
  const Order& cut = *orders[1];
  EXPECT_EQ(cut.order_id, "112-0000000-0000001");
  EXPECT_EQ(cut.order_date, date(2021, 3, 9));
  EXPECT_EQ(cut.shipment_date, std::nullopt);
  EXPECT_EQ(cut.total_charged, 0);
  EXPECT_EQ(cut.buyer_name, "");
  EXPECT_EQ(cut.website, "");
  EXPECT_EQ(cut.other_columns.size(), 0u);
}

TEST_F(ReportTest, ShortItemsRecordWithoutQuantityIsAReadError) {
  // Quantity has no fallback: a record cut before it fails to parse, unlike the orders record
  // above.
  const ReportStream report =
      write_report(report_of(ITEMS_COLUMNS, {{}}) + "03/09/2021,112-0000000-0000001\n");
  EXPECT_THAT([&] { parse_items_csv(report); },
              ThrowsMessage<ReportReadError>(AllOf(HasSubstr("record 2"), HasSubstr("Quantity"))));
}

TEST_F(ReportTest, RecordLongerThanTheHeaderIsAFormatErrorNamingTheSurplus) {
  std::string long_line = record_line(REFUNDS_COLUMNS);
  long_line.insert(long_line.size() - 1, ",extra");
  const ReportStream report = write_report(report_of(REFUNDS_COLUMNS, {{}}) + long_line);
  EXPECT_THAT([&] { parse_refunds_csv(report); },
              ThrowsMessage<ReportFormatError>(AllOf(HasSubstr(report.path), HasSubstr("record 2"),
                                                     HasSubstr("line 3"), HasSubstr("\"extra\""))));
}

struct EmptyCase {
  std::string name;
  std::string text;
  std::size_t records;
};

class EmptyReportTest : public ReportTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyReportTest, GivesNoRecordsAndNoProgress) {
  ProgressLog progress;
  const auto orders = parse_orders_csv(write_report(GetParam().text), progress.factory());
  EXPECT_EQ(orders.size(), GetParam().records);
  // A progress sink is requested only when there is at least one record.
  EXPECT_EQ(progress.sinks.size(), GetParam().records == 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyReportTest,
    ::testing::Values(
        EmptyCase{"zero_bytes", "", 0}, EmptyCase{"header_only", header_line(ORDERS_COLUMNS), 0},
        EmptyCase{"header_and_empty_lines", header_line(ORDERS_COLUMNS) + "\r\n\r\n", 0},
        EmptyCase{"header_and_notice",
                  header_line(ORDERS_COLUMNS) + "\"No data found for this time period\"\n", 0},
        // Columns the records need may be missing when there are no records.
        EmptyCase{"header_without_needed_columns", "Order ID,Buyer Name\n", 0},
        EmptyCase{"one_record_with_empty_buyer_name",
                  report_of(ORDERS_COLUMNS, {{{"Buyer Name", ""}}}), 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReportTest, OneRecordReportWithoutBuyerNameColumnIsAReadError) {
  // With a record present, a missing required column fails, unlike the header-only case above that
  // lacks it.
  const ReportStream report = write_report(report_of(without(ORDERS_COLUMNS, "Buyer Name"), {{}}));
  EXPECT_THAT(
      [&] { parse_orders_csv(report); },
      ThrowsMessage<ReportReadError>(AllOf(HasSubstr(report.path), HasSubstr("Buyer Name"))));
}

TEST_F(ReportTest, ProgressHasOneStepPerRecordAndOneFinish) {
  ProgressLog progress;
  parse_refunds_csv(write_report(report_of(REFUNDS_COLUMNS, {{}, {}, {}})), progress.factory());
  ASSERT_EQ(progress.sinks.size(), 1u);
  EXPECT_EQ(progress.sinks[0].label, "Parsing Amazon Refunds");
  // The maximum is the record count, each record adds one step, and finish is called once.
  EXPECT_EQ(progress.sinks[0].maximum, 3);
  EXPECT_EQ(progress.sinks[0].steps, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(progress.sinks[0].finishes, 1);
}

enum class Kind { orders, items, refunds };
enum class Failure { format, read };

struct MissingColumnCase {
  std::string name;
  Kind kind;
  std::string text;
  Failure failure;
  std::string named;  // the field or column the message names
};

class MissingColumnTest : public ReportTest,
                          public ::testing::WithParamInterface<MissingColumnCase> {};

// Two records are written but the error must name record 1, so the columns are checked while the
// first record is built.
TEST_P(MissingColumnTest, FailsWhenTheFirstRecordIsBuilt) {
  const ReportStream report = write_report(GetParam().text);
  const auto parse = [&] {
    switch (GetParam().kind) {
      case Kind::orders:
        return parse_orders_csv(report).size();
      case Kind::items:
        return parse_items_csv(report).size();
      case Kind::refunds:
        return parse_refunds_csv(report).size();
    }
    // This line is reached only for a value outside the enum; it keeps every path returning a
    // size.
    return std::size_t{0};
  };
  const auto message =
      AllOf(HasSubstr(report.path), HasSubstr("record 1"), HasSubstr(GetParam().named));
  if (GetParam().failure == Failure::format) {
    EXPECT_THAT(parse, ThrowsMessage<ReportFormatError>(message));
  } else {
    EXPECT_THAT(parse, ThrowsMessage<ReportReadError>(message));
  }
}

// The error differs by column. A missing Item Subtotal Tax is a format error naming the field key,
// while the other cases are read errors naming the column or field. A header that matches only
// after lowercasing is not taken as the money column.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingColumnTest,
    ::testing::Values(
        MissingColumnCase{"items_without_subtotal_tax", Kind::items,
                          report_of(without(ITEMS_COLUMNS, "Item Subtotal Tax"), {{}, {}}),
                          Failure::format, "item_subtotal_tax"},
        // Named like the field but not the money column the field is read from.
        MissingColumnCase{
            "items_with_subtotal_tax_in_other_case", Kind::items,
            report_of(with_header_renamed(ITEMS_COLUMNS, "Item Subtotal Tax", "item subtotal tax"),
                      {{}, {}}),
            Failure::read, "Item Subtotal Tax"},
        MissingColumnCase{"items_without_title", Kind::items,
                          report_of(without(ITEMS_COLUMNS, "Title"), {{}, {}}), Failure::read,
                          "title"},
        MissingColumnCase{"refunds_without_refund_amount", Kind::refunds,
                          report_of(without(REFUNDS_COLUMNS, "Refund Amount"), {{}, {}}),
                          Failure::read, "Refund Amount"},
        MissingColumnCase{"refunds_without_refund_tax_amount", Kind::refunds,
                          report_of(without(REFUNDS_COLUMNS, "Refund Tax Amount"), {{}, {}}),
                          Failure::read, "Refund Tax Amount"},
        MissingColumnCase{"orders_without_order_date", Kind::orders,
                          report_of(without(ORDERS_COLUMNS, "Order Date"), {{}, {}}), Failure::read,
                          "Order Date"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReportTest, UnreadableDateNamesFileRecordAndColumn) {
  const ReportStream report =
      write_report(report_of(ORDERS_COLUMNS, {{}, {}, {{"Shipment Date", "2021-03-08"}}}));
  EXPECT_THAT([&] { parse_orders_csv(report); },
              ThrowsMessage<ReportReadError>(AllOf(HasSubstr(report.path), HasSubstr("record 3"),
                                                   HasSubstr("line 4"), HasSubstr("Shipment Date"),
                                                   HasSubstr("2021-03-08"))));
}

TEST_F(ReportTest, TextThatIsNotUtf8IsAReadErrorNamingTheFile) {
  const ReportStream report =
      write_report(report_of(REFUNDS_COLUMNS, {{}, {{"Title", "L\xE1mpara"}}}));
  EXPECT_THAT([&] { parse_refunds_csv(report); },
              ThrowsMessage<ReportReadError>(AllOf(HasSubstr(report.path), HasSubstr("UTF-8"))));
}

TEST_F(ReportTest, LaterOfTwoColumnsWithOneKeyWins) {
  Columns columns = REFUNDS_COLUMNS;
  // TITLE normalizes to the same key as Title, and Group Name now appears twice.
  columns.push_back({"TITLE", "\"Desk Lamp, white\""});
  columns.push_back({"Group Name", "Household"});
  const auto refunds = parse_refunds_csv(write_report(report_of(columns, {{}})));
  ASSERT_EQ(refunds.size(), 1u);
  // In both cases the later column's value wins, and the key appears once.
  EXPECT_EQ(refunds[0]->title, "Desk Lamp, white");
  EXPECT_EQ(std::count_if(refunds[0]->other_columns.begin(), refunds[0]->other_columns.end(),
                          [](const auto& column) { return column.first == "group_name"; }),
            1);
  EXPECT_THAT(refunds[0]->other_columns, ::testing::Contains(Pair("group_name", "Household")));
}

TEST_F(ReportTest, ByteOrderMarkIsNotPartOfTheFirstColumn) {
  // The three leading bytes are a UTF-8 byte order mark. The first column still reads as the order
  // ID.
  const auto refunds =
      parse_refunds_csv(write_report("\xEF\xBB\xBF" + report_of(REFUNDS_COLUMNS, {{}})));
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(refunds[0]->order_id, "112-3456789-0123456");
}

// A report is read from the stream opened when it was chosen, once: counting and building
// see the same text even when the file has gone since.
TEST_F(ReportTest, ReportIsReadFromItsOpenStreamOnly) {
  const ReportStream report = write_report(report_of(ORDERS_COLUMNS, {{}, {}}));
  // The file is removed after it is opened, so only the open stream can supply the text.
  std::filesystem::remove(report.path);
  EXPECT_EQ(parse_orders_csv(report).size(), 2u);
  // The parse has already read the stream once, so counting afterwards fails with a read error
  // naming the path instead of reopening the file.
  EXPECT_THAT([&] { num_lines_csv(report); },
              ThrowsMessage<ReportReadError>(HasSubstr(report.path)));
}

}  // namespace
}  // namespace brellow

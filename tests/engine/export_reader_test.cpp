/*
 * Tests reading an Amazon data export, first cell by cell (money, placeholders, moments,
 * departments, file paths) and then as whole CSV files built in memory from the Row and RefundRow
 * defaults and passed through read_export and then convert_export_rows. order_history and
 * retail_order_history write the same Row in the two column layouts, so a test can compare what
 * each layout yields; refund_details does the same for refunds. The reading tests run under a
 * fixture that sets the time zone to UTC so that each moment lands on the expected calendar date,
 * while the value tests set their own zones. Checks cover grouping into shipments, sums, warnings,
 * skipped-row counters and errors that name file, line and column.
 */
#include "brellow/engine/amazon/export_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/amazon/export_values.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/amazon/department_category.h"
#include "brellow/engine/tagging/proposed_lines.h"
#include "support/time_zone.h"

namespace brellow {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// MicroUsd counts millionths of a dollar, so USD is one dollar and CENT one cent; "12.89" is
// expected as 12'890'000.
constexpr MicroUsd USD = 1'000'000;
constexpr MicroUsd CENT = 10'000;
// The storefronts to keep, handed to read_export as one comma-separated string by read(); rows of
// any other website are counted in skipped.other_website.
constexpr std::string_view kDomains = "amazon.com,amazon.ca";
// The current layout's file paths; a file's kind is decided by the trailing part of its path, so
// these also stand for the same files inside longer export folders.
constexpr std::string_view kOrderHistory = "Your Orders/Your Amazon Orders/Order History.csv";
constexpr std::string_view kRefundDetails = "Your Orders/Your Returns & Refunds/Refund Details.csv";

// constexpr so that dates can be built inside the case tables below.
constexpr Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

using TimeZone = test_support::ScopedTimeZone;

// ---------------------------------------------------------------------------------------
// Values

TEST(ExportValuesTest, MoneyForms) {
  // Accepted forms include a leading $, a sign before or after it, commas grouped in threes,
  // single quotes around the value, surrounding spaces and up to six decimals; misgrouped commas,
  // a decimal comma, seven decimals, a trailing dot, an exponent, a currency suffix and the
  // ten-digit value are all expected to give no value.
  const std::vector<std::pair<std::string_view, std::optional<MicroUsd>>> cases = {
      {"12.89", 12'890'000},
      {"76.2", 76'200'000},
      {"3", 3 * USD},
      {"0", 0},
      {"-5.00", -5 * USD},
      {"$14.52", 14'520'000},
      {"-$5", -5 * USD},
      {"$-5.00", -5 * USD},
      {"1,016.38", 1'016'380'000},
      {"$1,234,567.5", 1'234'567'500'000},
      {"'-0.68'", -680'000},
      {"'-18'", -18 * USD},
      {" 12.50 ", 12'500'000},
      {"0.000001", 1},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,01.38", std::nullopt},
      {"1016,38", std::nullopt},
      {"12.3456789", std::nullopt},
      {"$", std::nullopt},
      {"--5", std::nullopt},
      {"1.", std::nullopt},
      {"1e5", std::nullopt},
      {"12.50 USD", std::nullopt},
      {"1234567890", std::nullopt}};
  // The text is streamed into the failure message so a failing case can be told apart from the
  // others.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_export_money(text), expected) << text;
  }
}

// Blank cells, whitespace-only cells and the two placeholders, matched without regard to case,
// give no value; any other text is trimmed and kept.
TEST(ExportValuesTest, PlaceholdersAreNoValue) {
  for (const std::string_view cell :
       {"", "  ", "Not Available", "Not Applicable", "not available"}) {
    EXPECT_EQ(export_cell_value(cell), std::nullopt) << cell;
  }
  EXPECT_EQ(export_cell_value(" Visa - 0094 "), "Visa - 0094");
  // The placeholder must be the whole cell: a longer text that merely starts with it stays as it
  // is.
  EXPECT_EQ(export_cell_value("Not Available Yet"), "Not Available Yet");
}

// A moment ending in Z is turned into the calendar date of the local zone set by ScopedTimeZone;
// e.g. 2024-07-01T03:59:59Z minus 4 hours is 23:59:59 on June 30. A missing Z, any other offset,
// an impossible day, hour 24 and a dot with no fraction are all rejected.
TEST(ExportValuesTest, MomentsBecomeLocalCalendarDates) {
  const TimeZone new_york("America/New_York");
  const std::vector<std::pair<std::string_view, std::optional<Date>>> cases = {
      {"2023-05-23T19:14:07Z", ymd(2023, 5, 23)},
      {"2023-05-31T13:00:59.799Z", ymd(2023, 5, 31)},
      // 02:00 UTC is the evening before in New York.
      {"2024-03-10T02:00:00Z", ymd(2024, 3, 9)},
      {"2024-07-01T03:59:59Z", ymd(2024, 6, 30)},  // summer time: 4 hours behind
      {"2024-07-01T04:00:00Z", ymd(2024, 7, 1)},
      {"2024-01-01T04:59:59.999Z", ymd(2023, 12, 31)},  // winter: 5 hours behind
      {"2024-01-01T05:00:00Z", ymd(2024, 1, 1)},
      {"2023-05-23", ymd(2023, 5, 23)},  // a bare date is taken as it is
      {"05/23/2023", std::nullopt},
      {"2023-05-23T19:14:07", std::nullopt},
      {"2023-05-23T19:14:07+02:00", std::nullopt},
      {"2023-02-30T10:00:00Z", std::nullopt},
      {"2023-05-23T24:00:00Z", std::nullopt},
      {"2023-05-23T19:14:07.Z", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_export_date(text), expected) << text;
  }
  // Created while new_york still exists, and the check expects Tokyo's zone in force: 9 hours
  // ahead, 20:00 UTC on March 10 is 05:00 on March 11.
  const TimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(parse_export_date("2024-03-10T20:00:00Z"), ymd(2024, 3, 11));
}

// Lookup ignores case ("GROCERY" gives "Groceries"); an unknown or empty department gives no
// category.
TEST(ExportValuesTest, DepartmentsGiveDefaultCategories) {
  EXPECT_EQ(category_for_department("Books"), "Books");
  EXPECT_EQ(category_for_department("GROCERY"), "Groceries");
  EXPECT_EQ(category_for_department("Industrial & Scientific"), std::nullopt);
  EXPECT_EQ(category_for_department(""), std::nullopt);
  // Every name the table gives is one the default category map knows.
  for (const std::string_view department : {"appliances",
                                            "apparel",
                                            "automotive",
                                            "baby",
                                            "beauty",
                                            "books",
                                            "electronics",
                                            "garden",
                                            "grocery",
                                            "health & household",
                                            "home & kitchen",
                                            "kitchen",
                                            "movies & tv",
                                            "music",
                                            "musical instruments",
                                            "office products",
                                            "pet supplies",
                                            "sports",
                                            "tools & home improvement",
                                            "toys & games",
                                            "video games",
                                            "lighting"}) {
    // The loop ties the department table to DEFAULT_CATEGORIES_TO_IDS: a department mapped to a
    // category name that map lacks fails here.
    const auto category = category_for_department(department);
    ASSERT_TRUE(category) << department;
    EXPECT_TRUE(DEFAULT_CATEGORIES_TO_IDS.contains(*category)) << *category;
  }
}

// Kinds follow from the last folder and file name together; either slash is accepted, numbered
// Retail folders need digits, and the file name must match exactly, so a bare "Order History.csv"
// with no folder is not recognised.
TEST(ExportValuesTest, FilesAreFoundByTheirPathSuffix) {
  using enum ExportFileKind;
  const std::vector<std::pair<std::string_view, std::optional<ExportFileKind>>> cases = {
      {"Your Amazon Orders/Order History.csv", order_history},
      {"Your Orders/Your Amazon Orders/Order History.csv", order_history},
      {"Part 2\\Your Amazon Orders\\Order History.csv", order_history},
      {"Your Amazon Orders/Digital Content Orders.csv", digital_content_orders},
      {"Your Returns & Refunds/Refund Details.csv", refund_details},
      {"Retail.OrderHistory.1/Retail.OrderHistory.1.csv", retail_order_history},
      {"Your Orders/Retail.OrderHistory.12/Retail.OrderHistory.12.csv", retail_order_history},
      {"Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv",
       retail_refund_payments},
      {"Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv", retail_customer_returns},
      {"Digital-Ordering.1/Digital Orders.csv", digital_orders},
      {"Order History.csv", std::nullopt},
      {"Your Amazon Orders/Order History.csv.bak", std::nullopt},
      {"Your Amazon Orders/Cart History.csv", std::nullopt},
      {"Your Returns & Refunds/Returns Status.csv", std::nullopt},
      {"Retail.OrderHistory.1/Retail.OrderHistory.1.json", std::nullopt},
      {"Retail.OrderHistory.x/Retail.OrderHistory.x.csv", std::nullopt},
      {"Digital-Ordering.1/Digital Orders Monetary.csv", std::nullopt},
      {"Your Amazon Orders/", std::nullopt}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(export_file_kind(path), expected) << path;
}

// ---------------------------------------------------------------------------------------
// Reading and conversion

// A row of the current order history; every column has a plain default.
struct Row {
  // The defaults add up: 10.00 plus 0.80 tax, no shipping or discount, 10.80 total, so a default
  // row converts without warnings.
  std::string order_id = "112-0000000-0000001";
  std::string order_date = "2024-03-01T18:00:00Z";
  // Milliseconds here exercise the fractional form of a moment.
  std::string ship_date = "2024-03-02T18:00:00.123Z";
  std::string tracking = "AMZN_US(TBA000000000001)";
  std::string currency = "USD";
  std::string website = "Amazon.com";
  std::string status = "Closed";
  std::string title = "Widget";
  std::string asin = "B000000001";
  // Empty, so an item from a default row falls back to DEFAULT_CATEGORY.
  std::string department = "";
  std::string payment = "Visa - 0094";
  std::string quantity = "1";
  std::string unit_price = "10.00";
  std::string unit_tax = "0.80";
  std::string shipping = "0";
  std::string discounts = "0";
  std::string total = "10.80";
};

// Quotes a field only when it holds a comma, quote or newline, doubling inner quotes as CSV
// requires: a"b becomes "a""b".
std::string quoted_field(const std::string& value) {
  if (value.find_first_of(",\"\n") == std::string::npos) return value;
  std::string text = "\"";
  for (const char c : value) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

// Joins the fields with commas and ends each line with CRLF, as both layouts here are written.
std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + quoted_field(fields[i]);
  return line + "\r\n";
}

// The current layout: columns sorted by name, a byte-order mark first.
std::string order_history(const std::vector<Row>& rows) {
  // A UTF-8 byte-order mark comes before the header, and each row below lists its fields in the
  // same order as the header's columns.
  std::string text =
      "\xEF\xBB\xBF" +
      csv_line({"ASIN", "Carrier Name & Tracking Number", "Currency", "Department", "Order Date",
                "Order ID", "Order Status", "Original Quantity", "Payment Method Type",
                "Product Name", "Ship Date", "Shipping Charge", "Total Amount", "Total Discounts",
                "Unit Price", "Unit Price Tax", "Website"});
  for (const Row& r : rows) {
    text += csv_line({r.asin, r.tracking, r.currency, r.department, r.order_date, r.order_id,
                      r.status, r.quantity, r.payment, r.title, r.ship_date, r.shipping, r.total,
                      r.discounts, r.unit_price, r.unit_tax, r.website});
  }
  return text;
}

// The older layout, its columns in their own order.
std::string retail_order_history(const std::vector<Row>& rows) {
  // The older layout has no byte-order mark, names its columns differently ("Total Owed",
  // "Quantity", "Payment Instrument Type") and has no Department column, so Row::department is not
  // written.
  std::string text = csv_line({"Website", "Order ID", "Order Date", "Currency", "Unit Price",
                               "Unit Price Tax", "Shipping Charge", "Total Discounts", "Total Owed",
                               "ASIN", "Quantity", "Payment Instrument Type", "Order Status",
                               "Ship Date", "Carrier Name & Tracking Number", "Product Name"});
  for (const Row& r : rows) {
    text += csv_line({r.website, r.order_id, r.order_date, r.currency, r.unit_price, r.unit_tax,
                      r.shipping, r.discounts, r.total, r.asin, r.quantity, r.payment, r.status,
                      r.ship_date, r.tracking, r.title});
  }
  return text;
}

// The defaults refund the default Row's whole 10.80 total for the same order.
struct RefundRow {
  std::string order_id = "112-0000000-0000001";
  std::string amount = "10.80";
  std::string date = "2024-03-20T18:00:00.000Z";
  std::string created = "2024-03-20T17:00:00.000Z";
  std::string quantity = "1";
  std::string reason = "Customer Return";
  std::string status = "Completed";
  std::string currency = "USD";
  std::string website = "Amazon.com";
};

std::string refund_details(const std::vector<RefundRow>& rows) {
  std::string text =
      csv_line({"Creation Date", "Currency", "Order ID", "Payment Status", "Quantity",
                "Refund Amount", "Refund Date", "Reversal Reason", "Reversal Status", "Website"});
  for (const RefundRow& r : rows) {
    // Payment Status is written as "Completed" for every row; only Reversal Status varies, through
    // r.status.
    text += csv_line({r.created, r.currency, r.order_id, "Completed", r.quantity, r.amount, r.date,
                      r.reason, r.status, r.website});
  }
  return text;
}

// Every read in these tests keeps the same two storefronts.
ExportRows read(const std::vector<ExportFile>& files) {
  return read_export(files, {std::string(kDomains)});
}

ExportConversion convert(const std::vector<ExportFile>& files) {
  return convert_export_rows(read(files), "Amazon.com");
}

// Wraps the rows as a single current-layout order history at kOrderHistory and converts it.
ExportConversion convert_orders(const std::vector<Row>& rows) {
  return convert({{std::string(kOrderHistory), order_history(rows)}});
}

// UTC keeps every 18:00Z moment of the defaults on the same calendar day.
class ExportReadingTest : public testing::Test {
 protected:
  TimeZone zone_{"UTC"};
};

// first and second share order ID, ship date and tracking, so they make one shipment;
// later_shipment differs in ship date and tracking, so the same order gives a second Order record.
TEST_F(ExportReadingTest, ShipmentsGroupTheirRowsAndAddUpTheirAmounts) {
  Row first;
  first.title = "Kettle";
  first.department = "Kitchen";
  first.quantity = "2";
  first.unit_price = "$1,005.00";
  first.unit_tax = "80.40";
  first.shipping = "5.99";
  first.discounts = "'-5.99'";
  first.total = "2,170.80";  // 2 x (1005.00 + 80.40) + 5.99 - 5.99
  Row second;
  second.title = "Tea";
  second.department = "Grocery";
  second.total = "10.80";
  Row later_shipment;  // same order, another parcel
  later_shipment.title = "Mug";
  later_shipment.ship_date = "2024-03-04T18:00:00Z";
  later_shipment.tracking = "UPS(1Z0000)";
  later_shipment.unit_price = "4.00";
  later_shipment.unit_tax = "0.32";
  later_shipment.total = "4.32";

  const ExportConversion converted = convert_orders({first, second, later_shipment});
  EXPECT_THAT(converted.warnings, testing::IsEmpty());
  const AmazonHistory& h = converted.history;
  ASSERT_EQ(h.orders.size(), 2u);
  const Order& shipment = *h.orders[0];
  EXPECT_EQ(shipment.order_id, "112-0000000-0000001");
  EXPECT_EQ(shipment.order_date, ymd(2024, 3, 1));
  EXPECT_EQ(shipment.shipment_date, ymd(2024, 3, 2));
  EXPECT_EQ(shipment.tracking, "AMZN_US(TBA000000000001)");
  EXPECT_EQ(shipment.website, "Amazon.com");
  EXPECT_EQ(shipment.payment_instrument_type, "Visa - 0094");
  // Subtotals add across the shipment's rows: 2 x 1005.00 + 10.00 = 2020.00, and tax 2 x 80.40 +
  // 0.80 = 161.60.
  EXPECT_EQ(shipment.subtotal, 2020 * USD);
  EXPECT_EQ(shipment.tax_charged, 161 * USD + 60 * CENT);
  EXPECT_EQ(shipment.shipping_charge, 5'990'000);
  // The discount cell reads '-5.99', yet total_promotions holds it as a positive amount.
  EXPECT_EQ(shipment.total_promotions, 5'990'000);
  // 2170.80 + 10.80 = 2181.60, the same as 2020.00 + 161.60 + 5.99 - 5.99 from the subtotals.
  EXPECT_EQ(shipment.total_charged, 2181 * USD + 60 * CENT);
  EXPECT_EQ(shipment.total_by_subtotals(), shipment.total_charged);
  EXPECT_FALSE(shipment.names_buyer);
  EXPECT_EQ(h.orders[1]->shipment_date, ymd(2024, 3, 4));
  EXPECT_EQ(h.orders[1]->total_charged, 4'320'000);

  ASSERT_EQ(h.items.size(), 3u);
  const Item& kettle = *h.items[0];
  EXPECT_EQ(kettle.title, "Kettle");
  EXPECT_EQ(kettle.quantity, 2);
  EXPECT_EQ(kettle.purchase_price_per_unit, 1005 * USD);
  EXPECT_EQ(kettle.item_subtotal, 2010 * USD);
  EXPECT_EQ(kettle.item_subtotal_tax, 160 * USD + 80 * CENT);
  EXPECT_EQ(kettle.item_total, 2170 * USD + 80 * CENT);
  EXPECT_EQ(kettle.asin_isbn, "B000000001");
  // The row's status "Closed" becomes the item status "Shipped".
  EXPECT_EQ(kettle.order_status, "Shipped");
  EXPECT_EQ(kettle.tracking, "AMZN_US(TBA000000000001)");
  // The "Kitchen" department maps to "Home Supplies"; the Tea row's "Grocery" maps to "Groceries".
  EXPECT_EQ(item_category(kettle), "Home Supplies");
  EXPECT_EQ(item_category(*h.items[1]), "Groceries");
  EXPECT_EQ(item_category(*h.items[2]), DEFAULT_CATEGORY);  // no department
}

// With quantity 3, unit amounts would give 3 x (30.00 + 2.00) = 96.00, not 32.00; taken as line
// amounts, 30.00 + 2.00 = 32.00 matches, and the unit price is 30.00 / 3 = 10.00.
TEST_F(ExportReadingTest, ARowMayGiveTheLinesAmountsInsteadOfUnitAmounts) {
  Row line;
  line.quantity = "3";
  line.unit_price = "30.00";  // the line: 3 x 10.00
  line.unit_tax = "2.00";     // 0.67 a unit would not divide evenly
  line.total = "32.00";
  const AmazonHistory h = convert_orders({line}).history;
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(h.items[0]->item_subtotal, 30 * USD);
  EXPECT_EQ(h.items[0]->item_subtotal_tax, 2 * USD);
  EXPECT_EQ(h.items[0]->purchase_price_per_unit, 10 * USD);
  EXPECT_EQ(h.orders[0]->total_charged, 32 * USD);
}

// Two units should come to 2 x 10.80 = 21.60. A gap of a cent or a shortfall is moved into tax
// (1.60 becomes 1.61 or 0.60); a larger excess of 3.99 leaves tax at 1.60. The total is kept as
// charged in every case.
TEST_F(ExportReadingTest, ARowThatDoesNotAddUpIsKeptWithAWarning) {
  struct Case {
    std::string total;
    MicroUsd tax_charged;  // of the shipment
    const char* said;
  };
  // Items of 10.00 + 0.80 tax, twice.
  const std::vector<Case> cases = {
      {"21.61", 161 * CENT, "the difference of $0.01 is counted as tax"},  // a tax cent
      {"20.60", 60 * CENT, "the difference of -$1.00 is counted as tax"},  // a shortfall
      {"25.59", 160 * CENT, "kept as charged"}};  // gift wrap: left to the misc charge
  for (const Case& c : cases) {
    Row row;
    row.quantity = "2";
    row.total = c.total;
    const ExportConversion converted = convert_orders({row});
    ASSERT_EQ(converted.warnings.size(), 1u) << c.total;
    EXPECT_THAT(converted.warnings[0], AllOf(HasSubstr("Amazon order 112-0000000-0000001"),
                                             HasSubstr(std::string(kOrderHistory)),
                                             HasSubstr("line 2"), HasSubstr(c.said)));
    const Order& shipment = *converted.history.orders[0];
    EXPECT_EQ(shipment.total_charged, parse_export_money(c.total)) << c.total;
    EXPECT_EQ(shipment.tax_charged, c.tax_charged) << c.total;
    EXPECT_EQ(converted.history.items[0]->item_subtotal, 20 * USD) << c.total;
  }
}

// Both rows lack a ship date and tracking, so they fall into one shipment with no date and empty
// tracking, and its total is rebuilt from the parts: 2 x 10.80 = 21.60.
TEST_F(ExportReadingTest, UnshippedRowsMakeAShipmentWithoutADate) {
  Row waiting;
  waiting.status = "Authorized";
  waiting.ship_date = "Not Available";
  waiting.tracking = "Not Available";
  waiting.total = "Not Available";  // the total then is what the parts add up to
  Row also_waiting = waiting;
  also_waiting.title = "Other";
  const AmazonHistory h = convert_orders({waiting, also_waiting}).history;
  ASSERT_EQ(h.orders.size(), 1u);
  EXPECT_EQ(h.orders[0]->shipment_date, std::nullopt);
  EXPECT_EQ(h.orders[0]->tracking, "");
  EXPECT_EQ(h.orders[0]->total_charged, 21 * USD + 60 * CENT);
  // "Authorized" becomes the item status "Not Yet Shipped".
  EXPECT_EQ(h.items[0]->order_status, "Not Yet Shipped");
}

// read() is called without conversion so the skipped counters can be checked. The cancelled row
// counts only as cancelled, though its currency is a placeholder; the euro row is skipped before
// its price is parsed. A subdomain of a listed storefront and an upper-cased website are both
// kept.
TEST_F(ExportReadingTest, CancelledForeignAndOtherStorefrontRowsAreLeftOut) {
  Row kept;
  Row cancelled;
  cancelled.status = "Cancelled";
  cancelled.currency = "Not Available";
  Row euros;
  euros.currency = "EUR";
  euros.unit_price = "1.234,56";  // never read
  Row german;
  german.website = "Amazon.de";
  Row smile;
  smile.website = "smile.amazon.com";
  smile.title = "Smile";
  Row canadian;
  canadian.website = "AMAZON.CA";
  canadian.title = "Maple";
  const ExportRows rows =
      read({{std::string(kOrderHistory),
             order_history({kept, cancelled, euros, german, smile, canadian})}});
  ASSERT_EQ(rows.orders.size(), 3u);
  EXPECT_EQ(rows.orders[1].title, "Smile");
  EXPECT_EQ(rows.orders[2].title, "Maple");
  EXPECT_EQ(rows.skipped.cancelled, 1);
  EXPECT_EQ(rows.skipped.other_currency, 1);
  EXPECT_EQ(rows.skipped.other_website, 1);
}

// The older layout, spread over two numbered files, must give the same orders, totals and notes as
// the current one; the discount cell "-1.00" becomes total_promotions of 1.00.
TEST_F(ExportReadingTest, BothLayoutsGiveTheSameRecords) {
  Row row;
  row.discounts = "-1.00";
  row.total = "9.80";
  Row second = row;
  second.order_id = "112-0000000-0000002";
  const auto current = convert_orders({row, second}).history;
  const auto older =
      convert({{"Retail.OrderHistory.1/Retail.OrderHistory.1.csv", retail_order_history({row})},
               {"Retail.OrderHistory.2/Retail.OrderHistory.2.csv", retail_order_history({second})}})
          .history;
  ASSERT_EQ(older.orders.size(), current.orders.size());
  for (std::size_t i = 0; i < current.orders.size(); ++i) {
    EXPECT_EQ(older.orders[i]->order_id, current.orders[i]->order_id);
    EXPECT_EQ(older.orders[i]->total_charged, current.orders[i]->total_charged);
    EXPECT_EQ(older.orders[i]->total_promotions, 1 * USD);
    EXPECT_EQ(older.orders[i]->get_note(), current.orders[i]->get_note());
  }
}

// Each distinct row is kept as many times as it appears in the single file where it appears most.
// Part 1 keeps a, b, b; part 2 keeps only c, as it has b twice and a once; part 3 has b three
// times, so one more b is kept. Repeats skipped: b, b, a in part 2 and c, b, b in part 3, six in
// all.
TEST_F(ExportReadingTest, RepeatedRowsOfASplitExportCountOnce) {
  Row a;
  Row b;
  b.order_id = "112-0000000-0000002";
  Row c;
  c.order_id = "112-0000000-0000003";
  // Two lines of the very same thing in one shipment are two rows of one file: both count.
  const std::vector<ExportFile> files = {
      {"Your Orders Part 1/Your Amazon Orders/Order History.csv", order_history({a, b, b})},
      {"Your Orders Part 2/Your Amazon Orders/Order History.csv", order_history({b, c, b, a})},
      {"Your Orders Part 3/Your Amazon Orders/Order History.csv", order_history({c, b, b, b})}};
  const ExportRows rows = read(files);
  std::vector<std::string> ids;
  // An order ID here has 19 characters, so substr(18) leaves its last digit.
  for (const auto& row : rows.orders) ids.push_back(row.order_id.substr(18));
  EXPECT_THAT(ids, ElementsAre("1", "2", "2", "3", "2"));
  EXPECT_EQ(rows.skipped.repeated_rows, 6);
}

TEST_F(ExportReadingTest, MissingColumnsAndUnreadableCellsNameFileLineAndColumn) {
  // A header with neither total column: the error names the file and both column names the reader
  // accepts.
  const std::string without_total =
      "Order ID,Order Date,Ship Date,Carrier Name & Tracking Number,Currency,Website,Order "
      "Status,Product Name,Original Quantity,Unit Price,Unit Price Tax,Shipping Charge,Total "
      "Discounts\n";
  try {
    read({{std::string(kOrderHistory), without_total}});
    FAIL() << "no error";
  } catch (const ReportFormatError& error) {
    EXPECT_THAT(error.what(),
                AllOf(HasSubstr(std::string(kOrderHistory)),
                      HasSubstr("\"Total Amount\" or \"Total Owed\""), HasSubstr("missing")));
  }

  struct Case {
    Row row;
    std::string column;
    std::string said;
  };
  std::vector<Case> cases(4);
  cases[0].row.unit_price = "ten";
  cases[0].column = "\"Unit Price\" holds \"ten\", which is not an amount of money";
  cases[1].row.order_date = "03/01/2024";
  cases[1].column = "\"Order Date\" holds \"03/01/2024\"";
  cases[2].row.quantity = "1.5";
  cases[2].column = "\"Original Quantity\" holds \"1.5\", which is not a whole number";
  // A placeholder counts as no value, so the reader reports the order ID as empty rather than
  // quoting the text.
  cases[3].row.order_id = "Not Available";
  cases[3].column = "\"Order ID\" is empty";
  for (const Case& c : cases) {
    try {
      read({{std::string(kOrderHistory), order_history({Row{}, c.row})}});
      ADD_FAILURE() << "no error for " << c.column;
    } catch (const ReportFormatError& error) {
      EXPECT_THAT(error.what(),
                  AllOf(HasSubstr(std::string(kOrderHistory) + ", line 3"), HasSubstr(c.column)));
    }
  }
}

// Errors are expected when no order history file is given, on bytes that are not valid UTF-8, on
// an unclosed quote, and on a line of 20 commas, whose 21 fields do not match the 17 header
// columns.
TEST_F(ExportReadingTest, AnExportWithoutOrderHistoryOrWithBrokenTextIsAFormatError) {
  EXPECT_THROW(read({{"Your Orders/Your Amazon Orders/Cart History.csv", "a,b\n"}}),
               ReportFormatError);
  EXPECT_THROW(read({{std::string(kOrderHistory), order_history({Row{}}) + "\xff\xfe\n"}}),
               ReportFormatError);
  EXPECT_THROW(read({{std::string(kOrderHistory), order_history({Row{}}) + "a,\"unclosed\n"}}),
               ReportFormatError);
  EXPECT_THROW(read({{std::string(kOrderHistory), order_history({Row{}}) + std::string(20, ',')}}),
               ReportFormatError);
}

// With both layouts present only the current file's rows are read; the older file is passed over
// with a note naming its path.
TEST_F(ExportReadingTest, TheCurrentLayoutWinsWhenBothArePresent) {
  Row row;
  Row older_row;
  older_row.order_id = "112-0000000-0000009";
  const ExportRows rows = read(
      {{std::string(kOrderHistory), order_history({row})},
       {"Retail.OrderHistory.1/Retail.OrderHistory.1.csv", retail_order_history({older_row})}});
  ASSERT_EQ(rows.orders.size(), 1u);
  EXPECT_EQ(rows.orders[0].order_id, row.order_id);
  ASSERT_EQ(rows.notes.size(), 1u);
  EXPECT_THAT(rows.notes[0], HasSubstr("Retail.OrderHistory.1/Retail.OrderHistory.1.csv"));
}

// whole_kettle's 21.60 matches the Kettle item's total, so it takes that item's title, ASIN and
// order date; repeated differs only in creation time and counts once. part matches no item and is
// named for its order and its two items; lamp takes Amazon.ca from its order. The kept refunds, in
// file order, are whole_kettle, part, lamp and unknown_order.
TEST_F(ExportReadingTest, RefundsAreCountedOnceAndNamedFromTheirOrder) {
  Row kettle;
  kettle.title = "Kettle";
  kettle.unit_price = "20.00";
  kettle.unit_tax = "1.60";
  kettle.total = "21.60";
  Row tea;
  tea.title = "Tea";
  Row single;
  single.order_id = "112-0000000-0000002";
  single.title = "Lamp";
  single.website = "Amazon.ca";

  RefundRow whole_kettle;
  whole_kettle.amount = "21.60";
  RefundRow repeated = whole_kettle;  // once more, created at another moment
  repeated.created = "2024-03-21T09:00:00Z";
  RefundRow part;  // matches no item's total
  part.amount = "5.00";
  part.date = "2024-03-22T18:00:00Z";
  RefundRow lamp;
  lamp.order_id = single.order_id;
  lamp.amount = "3.00";
  lamp.website = "Not Available";  // takes its order's
  lamp.quantity = "2";
  RefundRow pending = part;
  pending.date = "2024-03-25T18:00:00Z";
  pending.status = "Pending";
  RefundRow unknown_order;
  unknown_order.order_id = "112-0000000-0000099";
  unknown_order.amount = "7.00";
  RefundRow german = part;
  german.date = "2024-03-26T18:00:00Z";
  german.website = "Amazon.de";

  const ExportConversion converted = convert(
      {{std::string(kOrderHistory), order_history({kettle, tea, single})},
       {std::string(kRefundDetails),
        refund_details({whole_kettle, repeated, part, lamp, pending, unknown_order, german})}});
  const auto& refunds = converted.history.refunds;
  ASSERT_EQ(refunds.size(), 4u);
  EXPECT_EQ(refunds[0]->title, "Kettle");
  EXPECT_EQ(refunds[0]->total_refund_amount, 21'600'000);
  // The amount posted to the ledger is the refund amount negated.
  EXPECT_EQ(refunds[0]->transact_amount(), -21'600'000);
  EXPECT_EQ(refunds[0]->refund_date, ymd(2024, 3, 20));
  EXPECT_EQ(refunds[0]->order_date, ymd(2024, 3, 1));
  EXPECT_EQ(refunds[0]->refund_reason, "Customer Return");
  EXPECT_EQ(refunds[0]->website, "Amazon.com");
  EXPECT_EQ(refunds[0]->asin_isbn, "B000000001");
  EXPECT_EQ(refunds[1]->title, "Refund for order 112-0000000-0000001 (2 items)");
  EXPECT_EQ(refunds[2]->title, "Lamp");
  EXPECT_EQ(refunds[2]->quantity, 2);
  EXPECT_EQ(refunds[2]->website, "Amazon.ca");
  EXPECT_EQ(refunds[3]->title, "Refund for order 112-0000000-0000099");
  // With no matching order there is no item to name it from, only the order ID, and the note
  // carries no buyer.
  EXPECT_EQ(refunds[3]->order_date, ymd(2024, 3, 20));  // its own date, for want of the order's
  EXPECT_THAT(refunds[3]->get_note(), Not(HasSubstr("Buyer")));

  // A second, smaller read checks the skipped counters: one repeat, one pending refund and one
  // refund from another storefront.
  const ExportRows rows = read(
      {{std::string(kOrderHistory), order_history({kettle})},
       {std::string(kRefundDetails), refund_details({whole_kettle, repeated, pending, german})}});
  EXPECT_EQ(rows.skipped.repeated_refunds, 1);
  EXPECT_EQ(rows.skipped.refunds_not_completed, 1);
  EXPECT_EQ(rows.skipped.other_website, 1);
}

// In the older layout refunds come from the payments file: R1 (10.8) and R2 (quoted '2') are kept,
// while R3 in CAD is dropped. A return whose amount equals a refund gives that refund its reason,
// so C1's 10.8 matches R1 and yields "Defective".
TEST_F(ExportReadingTest, OlderRefundsComeFromPaymentsWithReasonsFromReturns) {
  Row kettle;
  const std::string payments =
      "\"OrderID\",\"ReversalID\",\"RefundCompletionDate\",\"Currency\",\"AmountRefunded\","
      "\"Status\",\"DisbursementType\"\n"
      "112-0000000-0000001,R1,2024-03-20T18:00:00Z,USD,10.8,Completed,Refund\n"
      "112-0000000-0000001,R2,2024-03-21T18:00:00Z,USD,'2',Completed,Refund\n"
      "112-0000000-0000001,R3,2024-03-21T18:00:00Z,CAD,2,Completed,Refund\n";
  const std::string returns =
      "\"OrderId\",\"ContractId\",\"DateOfReturn\",\"ReturnAmount\",\"ReturnAmountCurrency\","
      "\"ReturnReason\",\"Resolution\"\n"
      "112-0000000-0000001,C1,2024-03-18T18:00:00Z,10.8,USD,Defective,Refund\n"
      "112-0000000-0000001,C2,2024-03-18T18:00:00Z,Not Available,Not Available,Late,Refund\n";
  const AmazonHistory h =
      convert({{"Retail.OrderHistory.1/Retail.OrderHistory.1.csv", retail_order_history({kettle})},
               {"Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv", payments},
               {"Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv", returns}})
          .history;
  // Returns give reasons, never refunds of their own.
  ASSERT_EQ(h.refunds.size(), 2u);
  EXPECT_EQ(h.refunds[0]->total_refund_amount, 10'800'000);
  EXPECT_EQ(h.refunds[0]->refund_reason, "Defective");
  // 10.80 equals the default Row's total, so the refund is named after its item, "Widget".
  EXPECT_EQ(h.refunds[0]->title, "Widget");
  EXPECT_EQ(h.refunds[1]->total_refund_amount, 2 * USD);
  EXPECT_EQ(h.refunds[1]->refund_reason, "");  // two returns, neither for this amount
  EXPECT_EQ(h.refunds[1]->quantity, 1);
}

// Each row of the current digital file is one component of an order, summed per order ID: 9.99 +
// 0.80 - 2.00 = 8.79, with 0.80 of it as tax. The shipment date is the order date and SUCCESS
// becomes "Shipped".
TEST_F(ExportReadingTest, DigitalOrdersAreOneShipmentOfOneItem) {
  const std::string current =
      "ASIN,\"Component Type\",\"Order Date\",\"Order ID\",\"Order Status\",\"Product "
      "Name\",\"Transaction Amount\"\n"
      "B0EBOOK001,Price Amount,2024-02-01T20:00:00Z,D01-1111111-1111111,SUCCESS,A Novel,9.99\n"
      "B0EBOOK001,Tax,2024-02-01T20:00:00Z,D01-1111111-1111111,SUCCESS,A Novel,0.80\n"
      "B0EBOOK001,Promotion,2024-02-01T20:00:00Z,D01-1111111-1111111,SUCCESS,A Novel,'-2.00'\n"
      "B0SONG0001,Price Amount,2024-02-02T20:00:00Z,D01-2222222-2222222,CANCELLED_BY_AMAZON,"
      "Song,1.29\n"
      "B0FREE0001,Price Amount,2024-02-03T20:00:00Z,D01-3333333-3333333,SUCCESS,Free,0\n";
  const ExportConversion converted =
      convert({{std::string(kOrderHistory), order_history({Row{}})},
               {"Your Orders/Your Amazon Orders/Digital Content Orders.csv", current}});
  const AmazonHistory& h = converted.history;
  // Only the default physical order and the e-book remain: the cancelled song and the zero-amount
  // order add no shipment.
  ASSERT_EQ(h.orders.size(), 2u);
  const Order& ebook = *h.orders[1];
  EXPECT_EQ(ebook.order_id, "D01-1111111-1111111");
  EXPECT_EQ(ebook.shipment_date, ymd(2024, 2, 1));
  EXPECT_EQ(ebook.total_charged, 8'790'000);
  EXPECT_EQ(ebook.tax_charged, 800'000);
  EXPECT_EQ(ebook.total_by_subtotals(), ebook.total_charged);
  ASSERT_EQ(h.items.size(), 2u);
  EXPECT_EQ(h.items[1]->title, "A Novel");
  EXPECT_EQ(h.items[1]->item_total, 8'790'000);
  EXPECT_EQ(h.items[1]->order_status, "Shipped");

  // In the older digital file, each row is an item of one order: 8.99 + 0.72 + 1.29 + 0.10 =
  // 11.10, and the item titles are joined with ", ".
  const std::string older =
      "OrderId,DigitalOrderItemId,OrderDate,Title,OurPrice,OurPriceTax\n"
      "D01-4444444-4444444,1,2020-05-01T20:00:00Z,Album,8.99,0.72\n"
      "D01-4444444-4444444,2,2020-05-01T20:00:00Z,Single,1.29,0.10\n";
  const AmazonHistory o =
      convert({{"Retail.OrderHistory.1/Retail.OrderHistory.1.csv", retail_order_history({Row{}})},
               {"Digital-Ordering.1/Digital Orders.csv", older}})
          .history;
  ASSERT_EQ(o.orders.size(), 2u);
  EXPECT_EQ(o.orders[1]->total_charged, 11'100'000);
  EXPECT_EQ(o.items[1]->title, "Album, Single");
}

}  // namespace
}  // namespace brellow

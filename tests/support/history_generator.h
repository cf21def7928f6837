#pragma once

// Synthetic shopping histories for benchmarks and tools: the three Amazon order-history
// reports (Items, Orders and Shipments, Refunds), the same orders as Amazon's data export,
// and the finance-service transactions of
// the same years, with the untidiness of a real history: orders shipped in parts and paid
// by one charge or by one charge per shipment, cancelled and unshipped items, refunds,
// promotions and free shipping, a tax charged a cent away from its items' taxes, pending
// and split transactions, transactions tagged in earlier runs, payments that never reach
// the finance service and plenty of spending elsewhere. A year holds about 520 orders
// (1,300 item lines, 180 refund lines) and 2,150 transactions.
//
// The same options give the same history, byte for byte, with every standard library:
// randomness comes from std::mt19937_64 alone, drawn through our own distributions
// (the standard ones differ between libraries).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_reader.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

struct HistoryOptions {
  std::uint64_t seed = 1;
  int years = 1;  // 1 to 100
  Date today{};   // the last day of the history; required
  // Multipliers of the yearly volumes: orders (and with them their items, refunds,
  // charges and credits), and the transactions that are not Amazon's.
  double order_scale = 1.0;
  double other_transaction_scale = 1.0;
  // Some product titles hold a line break, as Amazon's reports sometimes give them; the
  // history is otherwise the same as without.
  bool line_break_titles = false;
};

// Something the person buys. Items point into one catalogue that lives as long as the
// program.
struct Product {
  std::string title;
  std::string amazon_category;  // the reports' "Category" text
  std::string asin_isbn;
  std::string unspsc_code;  // may be empty
  std::string seller;
  std::string mint_category;      // where its UNSPSC code leads in the finance service
  std::string personal_category;  // what the person prefers when tagging it, or empty
  long long min_price_cents = 0;
  long long max_price_cents = 0;
  bool is_book = false;
};

struct ShippingAddress {
  std::string name;
  std::string street_1;
  std::string street_2;
  std::string city;
  std::string state;
  std::string zip;
  int tax_basis_points = 0;  // sales tax rate in hundredths of a percent
};

// One line of the Items report.
struct GeneratedItem {
  const Product* product = nullptr;
  int quantity = 1;
  MicroUsd list_price_per_unit = 0;
  MicroUsd purchase_price_per_unit = 0;
  MicroUsd item_subtotal = 0;
  MicroUsd item_subtotal_tax = 0;
  std::string order_status;        // "Shipped", "Cancelled" or "Not Yet Shipped"
  std::optional<int> shipment;     // index into its order's shipments; none when cancelled
  bool tracking_in_report = true;  // false: the Items report leaves the tracking blank
  std::optional<Date> release_date;

  MicroUsd item_total() const { return item_subtotal + item_subtotal_tax; }
};

// One line of the Orders and Shipments report.
struct GeneratedShipment {
  std::optional<Date> shipment_date;  // none while unshipped
  std::string tracking;               // empty while unshipped
  std::string order_status;
  MicroUsd subtotal = 0;
  MicroUsd shipping_charge = 0;
  MicroUsd tax_before_promotions = 0;
  MicroUsd total_promotions = 0;
  MicroUsd tax_charged = 0;
  MicroUsd total_charged = 0;  // subtotal + tax_charged + shipping_charge - total_promotions
};

struct GeneratedOrder {
  std::string order_id;
  Date order_date;
  std::string payment_instrument_type;
  const ShippingAddress* ship_to = nullptr;
  std::vector<GeneratedItem> items;          // in report order
  std::vector<GeneratedShipment> shipments;  // in report order, earliest first
};

// One line of the Refunds report.
struct GeneratedRefund {
  std::size_t order = 0;  // index into the history's orders
  std::size_t item = 0;   // index into that order's items
  Date refund_date;
  std::string refund_reason;
  int quantity = 1;
  MicroUsd refund_amount = 0;
  MicroUsd refund_tax_amount = 0;
};

struct ShipmentRef {
  std::size_t order = 0;
  std::size_t shipment = 0;
};

// One transaction object of the finance service.
struct GeneratedTransaction {
  long long id = 0;
  std::optional<long long> parent_id;  // on a child of a split transaction
  Date date;
  Date original_date;
  MicroUsd amount = 0;  // positive for a debit
  bool is_pending = false;
  bool is_child = false;
  std::string merchant;
  std::string original_merchant;
  std::string ledger_merchant;
  std::string category;
  long long category_id = 0;
  std::string note;
  std::string account;
  std::string fi;
  // What an Amazon charge or credit paid for: shipments of one order, or refund lines
  // (indices into the history's refunds). Every child of a split carries its parent's.
  std::vector<ShipmentRef> paid_shipments;
  std::vector<std::size_t> paid_refunds;

  bool is_debit() const { return amount > 0; }
};

struct GeneratedHistory {
  Date start;  // the first day of the history
  Date today;
  std::string buyer_name;
  std::string buyer_email;
  std::string website;                 // the storefront's name, as the reports give it
  std::vector<GeneratedOrder> orders;  // by order date
  std::vector<GeneratedRefund> refunds;
  std::vector<GeneratedTransaction> transactions;  // as the service lists them: newest first
};

// Options outside their ranges are a std::invalid_argument.
GeneratedHistory generate_history(const HistoryOptions& options);

// The reports as CSV text with Amazon's headers.
std::string items_csv(const GeneratedHistory& history);
std::string orders_csv(const GeneratedHistory& history);
std::string refunds_csv(const GeneratedHistory& history);

// The transactions as the service's JSON array of objects, in the history's order.
std::string transactions_json(const GeneratedHistory& history);

// The history's posted transactions as one card issuer's CSV statement, oldest first, at
// most max_lines lines: a split transaction is one line of its whole amount, described by
// the bank's original text; purchases are negative.
std::string card_statement_csv(const GeneratedHistory& history,
                               std::size_t max_lines = static_cast<std::size_t>(-1));

struct HistoryFiles {
  std::filesystem::path items;
  std::filesystem::path orders;
  std::filesystem::path refunds;
  std::filesystem::path transactions;
};

// Writes the three reports under the names the report fetcher gives downloads of the
// history's whole span (so a run over those dates reuses them), and the transactions as
// "Mint Transactions.json". Creates the directory when needed; a file that cannot be
// written is a std::runtime_error naming it.
HistoryFiles write_history_files(const GeneratedHistory& history,
                                 const std::filesystem::path& directory);

// The data export ("Request Your Data", Your Orders) of the same orders and refunds, in
// one of its two layouts, for a person whose clock is 8 hours behind UTC (moments are
// written in UTC; read them with TZ set to EXPORT_TIME_ZONE to get the reports' dates).
//
// Each item of a shipment is a row; the shipment's shipping charge and promotions sit on
// its first row, and so does a tax cent the shipment charged beyond its items' taxes, so
// that row does not add up. Rows of quantity above 1 give the unit price and tax when
// the line's tax divides evenly, else the line's amounts. Cancelled items are rows of a
// cancelled order. The current layout repeats each refund row of an order of several
// items once more, with another creation date, as Amazon is reported to do. With parts
// above 1 the rows are divided into that many parts (each under a top folder of its own
// in the current layout, numbered files in the older one), neighbouring parts sharing
// the rows of three orders. The same history gives the same files, byte for byte.
enum class ExportLayout { current, older };

// Another storefront's export of the same history: its currency and website on every
// row, the numbers as they are. A currency without decimals (JPY) writes each cent of the
// history as one whole unit, so the history's arithmetic stays exact.
struct ExportOptions {
  ExportLayout layout = ExportLayout::current;
  int parts = 1;
  std::string currency = "USD";
  std::string website{};  // empty: the history's own
};

inline constexpr const char* EXPORT_TIME_ZONE = "<-08>8";

std::vector<ExportFile> export_files(const GeneratedHistory& history,
                                     const ExportOptions& options = {});

// Writes the files under directory, as the folder the export's zip unpacks to; a file
// that cannot be written is a std::runtime_error naming it.
void write_export_folder(const std::vector<ExportFile>& files,
                         const std::filesystem::path& directory);

// Text forms. Money as the reports write it: "$1,234.56", "-$5.00".
std::string report_money_text(MicroUsd amount);
// "03/07/2021".
std::string report_date_text(const Date& date);
// The service's date text: "Mar 7" for a date of the current year, "03/07/21" for others.
// The short form is only used where a reader that completes it with today's ISO
// week-numbering year gets the date back, so around New Year the long form is used.
std::string mint_date_text(const Date& date, const Date& today);

}  // namespace brellow

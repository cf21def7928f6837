// The history written as Amazon's data export, in the current and the older layout.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "support/csv_field.h"
#include "support/history_generator.h"

namespace brellow {
namespace {

// Written wherever a column has no value: gift fields, serial numbers, and the ship date, tracking
// and subtotals of a shipment with no shipment date.
constexpr std::string_view kNotAvailable = "Not Available";
constexpr int kUtcOffsetHours = -8;  // the person's clock, as EXPORT_TIME_ZONE says
constexpr int kOverlapOrders = 3;    // shared by neighbouring parts

// clang-format off
constexpr std::array<std::string_view, 29> kCurrentOrderColumns = {
    "ASIN", "Billing Address", "Carrier Name & Tracking Number", "Currency", "Department",
    "Gift Message", "Gift Recipient Contact", "Gift Sender Name", "Item Serial Number",
    "Order Date", "Order ID", "Order Status", "Original Quantity", "Payment Method Type",
    "Product Condition", "Product Name", "Purchase Order Number", "Ship Date",
    "Shipment Item Subtotal", "Shipment Item Subtotal Tax", "Shipment Status", "Shipping Address",
    "Shipping Charge", "Shipping Option", "Total Amount", "Total Discounts", "Unit Price",
    "Unit Price Tax", "Website"};

// The older layout names some columns differently from the current one ("Total Owed" for "Total
// Amount", "Quantity", "Payment Instrument Type") and lacks "Department", so order_row builds its
// fields in a separate order to match these names one to one.
constexpr std::array<std::string_view, 28> kOlderOrderColumns = {
    "Website", "Order ID", "Order Date", "Purchase Order Number", "Currency", "Unit Price",
    "Unit Price Tax", "Shipping Charge", "Total Discounts", "Total Owed",
    "Shipment Item Subtotal", "Shipment Item Subtotal Tax", "ASIN", "Product Condition",
    "Quantity", "Payment Instrument Type", "Order Status", "Shipment Status", "Ship Date",
    "Shipping Option", "Shipping Address", "Billing Address", "Carrier Name & Tracking Number",
    "Product Name", "Gift Message", "Gift Sender Name", "Gift Recipient Contact Details",
    "Item Serial Number"};

// Only the current layout writes this file; the older one spreads refunds over the payments and
// customer-returns files below.
constexpr std::array<std::string_view, 13> kRefundDetailsColumns = {
    "Creation Date", "Currency", "Direct Debit Refund Amount", "Disbursement Type", "Order ID",
    "Payment Status", "Quantity", "Refund Amount", "Refund Date", "Reversal Amount State",
    "Reversal Reason", "Reversal Status", "Website"};

constexpr std::array<std::string_view, 7> kRefundPaymentsColumns = {
    "OrderID", "ReversalID", "RefundCompletionDate", "Currency", "AmountRefunded", "Status",
    "DisbursementType"};

constexpr std::array<std::string_view, 7> kCustomerReturnsColumns = {
    "OrderId", "ContractId", "DateOfReturn", "ReturnAmount", "ReturnAmountCurrency",
    "ReturnReason", "Resolution"};
// clang-format on

std::uint64_t mix(std::uint64_t x) {
  // Each step folds high bits into low ones and multiplies, so inputs that differ in one bit give
  // unrelated outputs; the result depends on nothing but x.
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// A fixed pseudo-random number for a text and a salt: the export must not draw from the
// history's random numbers, so that the history stays what it was.
std::uint64_t hash_of(std::string_view text, std::uint64_t salt) {
  // Each byte is xored into the running value and mixed again, so the same text and salt always
  // give the same number, and changing the salt gives an unrelated one for the same text.
  std::uint64_t h = mix(salt);
  for (const char c : text) h = mix(h ^ static_cast<unsigned char>(c));
  return h;
}

// Comma-separated values as the export writes them: a byte-order mark first, fields
// quoted where they hold a comma, a quote or a line break.
class ExportCsv {
 public:
  ExportCsv(bool quote_every_header_name, std::string_view line_end)
      : quote_every_header_name_(quote_every_header_name), line_end_(line_end) {
    // The mark starts the text before any header, so every file this class builds begins with it,
    // in both layouts.
    text_ = "\xEF\xBB\xBF";
  }

  template <std::size_t N>
  void header(const std::array<std::string_view, N>& names) {
    bool first = true;
    for (const std::string_view name : names) {
      if (!first) text_ += ',';
      first = false;
      // The current layout quotes names of more than one word, the older one every name.
      const bool quote = quote_every_header_name_ || name.find(' ') != std::string_view::npos;
      // In the current layout "Order ID" is quoted but "ASIN" and "Website" are not; in the older
      // layout every name is quoted.
      text_ += quote ? fmt::format("\"{}\"", name) : std::string(name);
    }
    text_ += line_end_;
  }

  // Fields are joined in the order given, so callers must pass them in the order of the header
  // written before.
  void row(const std::vector<std::string>& fields) {
    bool first = true;
    for (const std::string& value : fields) {
      if (!first) text_ += ',';
      first = false;
      field(value);
    }
    text_ += line_end_;
  }

  // Moves the text out, leaving the object empty; each writer method calls it once, as its last
  // step.
  std::string take() { return std::move(text_); }

 private:
  void field(std::string_view value) { append_csv_field(text_, value); }

  bool quote_every_header_name_;
  std::string line_end_;
  std::string text_;
};

// Rounds to the nearest cent, so amounts carrying fractions of a cent in micro-units still print
// as whole cents.
long long to_cents(MicroUsd amount) {
  return std::llround(amount / CENT_MICRO_USD);
}

// The moment, in UTC, of a local time on a local calendar day.
std::string utc_moment(const Date& local_day, long long local_seconds, bool milliseconds,
                       std::uint64_t salt) {
  // The offset is negative, so this adds eight hours: a local 22:00 (79200 s) becomes 108000 s,
  // which the next two lines turn into the next day at 06:00:00.
  const long long utc_seconds = local_seconds - kUtcOffsetHours * 3600LL;
  const Date day = add_days(local_day, static_cast<int>(utc_seconds / 86400));
  // utc_seconds is never negative here, as local times are positive and eight hours are added, so
  // division and remainder give the day and the time of day without correction.
  const long long second = utc_seconds % 86400;
  std::string text = fmt::format("{}T{:02}:{:02}:{:02}", to_iso_string(day), second / 3600,
                                 second / 60 % 60, second % 60);
  // The milliseconds come from the salt alone, so the same salt always gives the same fraction
  // (salt 6 gives ".006").
  if (milliseconds) text += fmt::format(".{:03}", salt % 1000);
  return text + "Z";
}

// A local time of day from 07:00 to 22:00 that depends only on the key.
long long local_time_of_day(std::string_view key, std::uint64_t salt) {
  // The remainder is below 54000 s, so times run from 07:00:00 up to 21:59:59; with the eight
  // hours added they stay in the same or the next UTC day.
  return 7 * 3600 + static_cast<long long>(hash_of(key, salt) % (15 * 3600));
}

class ExportWriter {
 public:
  ExportWriter(const GeneratedHistory& history, const ExportOptions& options)
      : history_(history),
        current_(options.layout == ExportLayout::current),
        currency_(options.currency),
        website_(options.website.empty() ? history.website : options.website),
        whole_units_(find_iso_currency(options.currency)->minor_digits == 0) {}

  std::string order_history(std::size_t first_order, std::size_t end_order) const {
    // The current layout ends lines with CR LF and quotes only multi-word header names; the older
    // one ends lines with LF and quotes every name.
    ExportCsv csv(!current_, current_ ? "\r\n" : "\n");
    if (current_) {
      csv.header(kCurrentOrderColumns);
    } else {
      csv.header(kOlderOrderColumns);
    }
    for (std::size_t o = first_order; o < end_order; ++o) {
      const GeneratedOrder& order = history_.orders[o];
      // Shipments are written in their order, each item under the shipment its index names; items
      // with no shipment follow as cancelled rows with no shipping, discounts or total.
      for (std::size_t s = 0; s < order.shipments.size(); ++s) add_shipment(csv, order, s);
      for (const GeneratedItem& item : order.items) {
        if (!item.shipment) csv.row(order_row(order, item, nullptr, 0, false));
      }
    }
    return csv.take();
  }

  std::string refund_details(std::size_t first_order, std::size_t end_order) const {
    ExportCsv csv(false, "\r\n");
    csv.header(kRefundDetailsColumns);
    // in_order counts among all of an order's refunds, not only those in this part, so a refund
    // gets the same number and times in every part that holds its order.
    for_each_refund(first_order, end_order, [&](const GeneratedRefund& refund, int in_order) {
      const GeneratedOrder& order = history_.orders[refund.order];
      const std::string created =
          utc_moment(refund.refund_date, local_time_of_day(order.order_id, 3), true,
                     hash_of(order.order_id, 4));
      std::vector<std::string> row = {created,
                                      currency_,
                                      "0",
                                      "Refund",
                                      order.order_id,
                                      "Completed",
                                      std::to_string(refund.quantity),
                                      money(refund.refund_amount + refund.refund_tax_amount),
                                      refund_moment(refund, in_order),
                                      "Final",
                                      refund.refund_reason,
                                      "Completed",
                                      website_};
      csv.row(row);
      // An order of two or more items gets the same refund a second time, differing only in its
      // creation moment, so readers see repeated refund rows with one refund behind them.
      if (order.items.size() >= 2) {
        row[0] = utc_moment(refund.refund_date, local_time_of_day(order.order_id, 5), true, 6);
        csv.row(row);
      }
    });
    return csv.take();
  }

  std::string refund_payments(std::size_t first_order, std::size_t end_order) const {
    ExportCsv csv(true, "\n");
    csv.header(kRefundPaymentsColumns);
    for_each_refund(first_order, end_order, [&](const GeneratedRefund& refund, int in_order) {
      const GeneratedOrder& order = history_.orders[refund.order];
      // The reversal id is the order id past its first four characters plus the refund's number
      // within its order, so two refunds of one order never share an id.
      csv.row({order.order_id, fmt::format("{}-{}", order.order_id.substr(4), in_order),
               refund_moment(refund, in_order), currency_,
               money(refund.refund_amount + refund.refund_tax_amount), "Completed", "Refund"});
    });
    return csv.take();
  }

  std::string customer_returns(std::size_t first_order, std::size_t end_order) const {
    ExportCsv csv(true, "\n");
    csv.header(kCustomerReturnsColumns);
    for_each_refund(first_order, end_order, [&](const GeneratedRefund& refund, int in_order) {
      const GeneratedOrder& order = history_.orders[refund.order];
      // The return is dated three days before the refund, at a local time of its own, with no
      // milliseconds in either layout.
      csv.row({order.order_id, fmt::format("C{}-{}", order.order_id.substr(4), in_order),
               utc_moment(add_days(refund.refund_date, -3), local_time_of_day(order.order_id, 7),
                          false, 0),
               money(refund.refund_amount + refund.refund_tax_amount), currency_, refund.refund_reason,
               "Refund"});
    });
    return csv.take();
  }

 private:
  // The refunds of the orders in [first_order, end_order), each with its number among
  // its order's refunds.
  template <typename Visit>
  void for_each_refund(std::size_t first_order, std::size_t end_order, Visit visit) const {
    // No refund names this index, so the first refund always starts its count at 0; the count then
    // rises only while consecutive refunds name the same order, which relies on the history
    // listing an order's refunds together.
    std::size_t previous_order = history_.orders.size();
    int in_order = 0;
    for (const GeneratedRefund& refund : history_.refunds) {
      in_order = refund.order == previous_order ? in_order + 1 : 0;
      previous_order = refund.order;
      if (refund.order >= first_order && refund.order < end_order) visit(refund, in_order);
    }
  }

  // Distinct for every refund of an order, so that no two refunds look alike.
  std::string refund_moment(const GeneratedRefund& refund, int in_order) const {
    const GeneratedOrder& order = history_.orders[refund.order];
    // Each further refund of the same order is seven seconds later, so an order's refunds never
    // share a moment; only the current layout adds milliseconds.
    const long long local = local_time_of_day(order.order_id, 8) + 7LL * in_order;
    return utc_moment(refund.refund_date, local, current_, hash_of(order.order_id, 9) + in_order);
  }

  void add_shipment(ExportCsv& csv, const GeneratedOrder& order, std::size_t s) const {
    const GeneratedShipment& shipment = order.shipments[s];
    // Only the shipment's first item row carries the shipping charge, the discounts and the
    // unexplained remainder, so summing the shipment's totals gives what it charged once.
    bool first = true;
    for (const GeneratedItem& item : order.items) {
      if (item.shipment != static_cast<int>(s)) continue;
      csv.row(order_row(order, item, &shipment, s, first));
      first = false;
    }
  }

  // What the shipment charged beyond its items, shipping and promotions: a tax cent.
  static MicroUsd unexplained(const GeneratedOrder& order, const GeneratedShipment& shipment,
                              std::size_t s) {
    MicroUsd items = 0;
    for (const GeneratedItem& item : order.items) {
      if (item.shipment == static_cast<int>(s)) items += item.item_total();
    }
    // Promotions are stored as a positive amount taken off, hence added back: charged 10.05, items
    // 9.00, shipping 1.00, promotions 0.50 gives 0.55.
    return shipment.total_charged - items - shipment.shipping_charge + shipment.total_promotions;
  }

  std::vector<std::string> order_row(const GeneratedOrder& order, const GeneratedItem& item,
                                     const GeneratedShipment* shipment, std::size_t s,
                                     bool first) const {
    const bool cancelled = shipment == nullptr;
    const bool shipped = shipment != nullptr && shipment->shipment_date.has_value();
    // first is true only for rows that add_shipment writes, so shipment is never null when it is
    // dereferenced here or on the line that adds the unexplained remainder.
    const MicroUsd shipping = first ? shipment->shipping_charge : 0;
    const MicroUsd discounts = first ? -shipment->total_promotions : 0;
    // Per unit where the line's tax divides evenly, else the line's amounts.
    const bool per_unit = to_cents(item.item_subtotal_tax) % item.quantity == 0;
    const MicroUsd unit_price = per_unit ? item.purchase_price_per_unit : item.item_subtotal;
    const MicroUsd unit_tax =
        per_unit ? item.item_subtotal_tax / item.quantity : item.item_subtotal_tax;
    // Discounts are negative here, so shipping is added and promotions taken off, all on the first
    // row of a shipment only.
    MicroUsd total = item.item_total() + shipping + discounts;
    if (first) total += unexplained(order, *shipment, s);
    // A cancelled row still shows its prices and quantity but owes nothing.
    if (cancelled) total = 0;

    const Product& product = *item.product;
    const std::string address =
        fmt::format("{} {} {} {} {} United States", order.ship_to->name, order.ship_to->street_1,
                    order.ship_to->city, order.ship_to->state, order.ship_to->zip);
    const std::string order_date =
        utc_moment(order.order_date, local_time_of_day(order.order_id, 1), current_,
                   hash_of(order.order_id, 2));
    const std::string ship_date =
        shipped ? utc_moment(*shipment->shipment_date, local_time_of_day(order.order_id, 10 + s),
                             current_, hash_of(order.order_id, 20 + s))
                : std::string(kNotAvailable);
    const std::string tracking = shipped ? shipment->tracking : std::string(kNotAvailable);
    // An item with no shipment is Cancelled; a shipment with a date is Closed, one without it
    // Authorized.
    const std::string status = cancelled ? "Cancelled" : shipped ? "Closed" : "Authorized";
    const std::string subtotal = shipped ? money(item.item_subtotal) : std::string(kNotAvailable);
    const std::string subtotal_tax =
        shipped ? money(item.item_subtotal_tax) : std::string(kNotAvailable);
    const std::string quantity = std::to_string(item.quantity);
    const std::string na(kNotAvailable);
    // The current layout's fields follow kCurrentOrderColumns and the older layout's follow
    // kOlderOrderColumns; a column added to either array needs its field at the same place here.
    if (current_) {
      return {product.asin_isbn,
              address,
              tracking,
              currency_,
              product.amazon_category,
              na,
              na,
              na,
              na,
              order_date,
              order.order_id,
              status,
              quantity,
              order.payment_instrument_type,
              "New",
              product.title,
              "Not Applicable",
              ship_date,
              subtotal,
              subtotal_tax,
              shipped ? "Shipped" : na,
              address,
              money(shipping),
              "std-us",
              money(total),
              money(discounts),
              unit_money(unit_price, order),
              money(unit_tax),
              website_};
    }
    return {website_,
            order.order_id,
            order_date,
            "Not Applicable",
            currency_,
            unit_money(unit_price, order),
            money(unit_tax),
            money(shipping),
            money(discounts),
            money(total),
            subtotal,
            subtotal_tax,
            product.asin_isbn,
            "New",
            quantity,
            order.payment_instrument_type,
            status,
            shipped ? "Shipped" : na,
            ship_date,
            "std-us",
            address,
            address,
            tracking,
            product.title,
            na,
            na,
            na,
            na};
  }

  // The current layout writes two decimals, thousands separators and negatives wrapped in
  // apostrophes; the older one as few decimals as the amount needs ("76.2", "3").
  std::string money(MicroUsd amount) const {
    const long long cents = to_cents(amount);
    const long long magnitude = std::llabs(cents);
    const std::string sign = cents < 0 ? "-" : "";
    // For currencies with no minor unit, each cent of the history is written as one whole unit:
    // -500 gives "'-500'" in the current layout and "-500" in the older one.
    if (whole_units_) {
      const std::string text = fmt::format("{}{}", sign, magnitude);
      return current_ && cents < 0 ? "'" + text + "'" : text;
    }
    if (!current_) {
      // Older layout: 7620 cents gives "76.2", 300 gives "3", 305 gives "3.05"; a sign is written
      // only for negative amounts.
      std::string text = fmt::format("{}{}", sign, magnitude / 100);
      if (magnitude % 100 != 0) {
        text += magnitude % 10 == 0 ? fmt::format(".{}", magnitude % 100 / 10)
                                    : fmt::format(".{:02}", magnitude % 100);
      }
      return text;
    }
    const std::string dollars = std::to_string(magnitude / 100);
    std::string grouped;
    for (std::size_t i = 0; i < dollars.size(); ++i) {
      // A comma goes before each digit that leaves a multiple of three digits after it: "1234"
      // becomes "1,234", so 123456 cents prints "1,234.56".
      if (i > 0 && (dollars.size() - i) % 3 == 0) grouped += ',';
      grouped += dollars[i];
    }
    const std::string text = fmt::format("{}{}.{:02}", sign, grouped, magnitude % 100);
    return cents < 0 ? "'" + text + "'" : text;
  }

  // Some orders' unit prices carry a dollar sign, as some exports are reported to write.
  std::string unit_money(MicroUsd amount, const GeneratedOrder& order) const {
    const std::string text = money(amount);
    // Only the current layout in dollars adds the sign, to roughly one order in five, chosen by
    // the order id so every row of the order agrees.
    const bool dollar_sign = current_ && currency_ == "USD" && hash_of(order.order_id, 30) % 5 == 0;
    return dollar_sign ? "$" + text : text;
  }

  // Held by reference: the writer must not outlive the history it was built from.
  const GeneratedHistory& history_;
  bool current_;
  std::string currency_;
  std::string website_;
  // Set from the currency's minor digits; it makes money write whole units with no decimal point,
  // whatever the layout.
  bool whole_units_;
};

struct PartRange {
  std::size_t first;
  std::size_t end;
};

// Parts after the first also start up to three orders early: 10 orders in 3 parts give [0,3),
// [0,6) and [3,10), so neighbouring parts share orders and their refunds.
std::vector<PartRange> part_ranges(std::size_t orders, int parts) {
  std::vector<PartRange> ranges;
  for (int p = 0; p < parts; ++p) {
    const std::size_t first =
        orders * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
    const std::size_t end =
        orders * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts);
    // The min keeps the start from going below zero when a part begins before the third order.
    const std::size_t shared = p == 0 ? 0 : std::min<std::size_t>(kOverlapOrders, first);
    ranges.push_back({first - shared, end});
  }
  return ranges;
}

}  // namespace

std::vector<ExportFile> export_files(const GeneratedHistory& history,
                                     const ExportOptions& options) {
  // Zero or negative parts would yield no files at all, so they are refused before anything is
  // written.
  if (options.parts < 1) throw std::invalid_argument("an export has at least one part");
  const ExportWriter writer(history, options);
  const auto ranges = part_ranges(history.orders.size(), options.parts);
  std::vector<ExportFile> files;
  for (std::size_t p = 0; p < ranges.size(); ++p) {
    const auto [first, end] = ranges[p];
    if (options.layout == ExportLayout::current) {
      // A single part is written under "Your Orders"; several are numbered from 1 in their top
      // folder names.
      const std::string top =
          options.parts == 1 ? "Your Orders" : fmt::format("Your Orders Part {}", p + 1);
      files.push_back(
          {top + "/Your Amazon Orders/Order History.csv", writer.order_history(first, end)});
      files.push_back(
          {top + "/Your Returns & Refunds/Refund Details.csv", writer.refund_details(first, end)});
      continue;
    }
    // The older layout writes one part at the top of the export and numbers both the part folder
    // and the order-history file name when there are several; the payments and returns files keep
    // the suffix 1 in every part.
    const std::string top = options.parts == 1 ? "" : fmt::format("Part {}/", p + 1);
    files.push_back(
        {fmt::format("{}Retail.OrderHistory.{}/Retail.OrderHistory.{}.csv", top, p + 1, p + 1),
         writer.order_history(first, end)});
    files.push_back({top + "Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv",
                     writer.refund_payments(first, end)});
    files.push_back({top + "Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv",
                     writer.customer_returns(first, end)});
  }
  return files;
}

void write_export_folder(const std::vector<ExportFile>& files,
                         const std::filesystem::path& directory) {
  for (const ExportFile& file : files) {
    const std::filesystem::path path = directory / file.path;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the CR LF line ends and the leading mark byte for byte, and truncation
    // replaces any file left from an earlier export.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.contents.data(), static_cast<std::streamsize>(file.contents.size()));
    out.close();
    // Checking after close also catches failures that surface only when the buffer is flushed;
    // files already written stay on disk.
    if (!out) throw std::runtime_error(fmt::format("Could not write \"{}\"", path.string()));
  }
}

}  // namespace brellow

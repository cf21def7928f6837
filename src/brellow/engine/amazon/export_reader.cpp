/*
 * Reads the CSV files of an Amazon data export into one ExportRows. export_file_kind classifies
 * each path, files_by_kind groups and sorts the recognized files, and preferred picks one layout
 * per kind of record. read_export then drives a single ExportReading through a fixed sequence: a
 * currency-counting pass over the order history, the full order history, digital orders, and
 * refunds (with older-layout returns). Every reader writes into the same ExportRows, and later
 * steps rely on earlier ones: refunds look up website_of_order, which only the order-history pass
 * fills. The set of refund keys persists across files.
 */
#include "brellow/engine/amazon/export_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <unordered_set>

#include "brellow/engine/amazon/export_table.h"
#include "brellow/engine/amazon/export_values.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/base/currency_choice.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// ---------------------------------------------------------------------------------------
// Files by path

std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The extra step at i == size closes the last part; empty parts are dropped, so "a//b/" gives
  // "a" and "b", and a leading slash adds no empty folder.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "<prefix>N", "<prefix>N.N", ... with whole numbers N.
bool is_numbered(std::string_view name, std::string_view prefix, int numbers) {
  // Example with prefix "Retail.CustomerReturns." and numbers 2: "Retail.CustomerReturns.1.2"
  // passes, "...1" fails for want of a second group, and "...1.2a" fails because text remains
  // after the last group.
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  for (int n = 0; n < numbers; ++n) {
    if (n > 0) {
      if (name.empty() || name.front() != '.') return false;
      name.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < name.size() && is_digit(name[digits])) ++digits;
    if (digits == 0) return false;
    name.remove_prefix(digits);
  }
  return name.empty();
}

// "Retail.OrderHistory.2.csv" in any folder, the older layout's own names.
bool is_numbered_csv(std::string_view file, std::string_view prefix, int numbers) {
  // Drops the four characters of ".csv" before matching; the match is case-sensitive, so a name
  // ending in ".CSV" is not recognized.
  return file.ends_with(".csv") && is_numbered(file.substr(0, file.size() - 4), prefix, numbers);
}

bool equals_without_case(std::string_view a, std::string_view b) {
  // Comparing sizes first lets strings of different lengths fail without lowering either one.
  return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

// "Cancelled" in the order history, "CANCELLED_BY_AMAZON" among digital orders.
bool is_cancelled_status(std::optional<std::string_view> status) {
  // A missing or no-value status is never cancelled; any status containing "cancel", in any case,
  // is.
  return status && to_lower_ascii(*status).find("cancel") != std::string::npos;
}

class StorefrontFilter {
 public:
  explicit StorefrontFilter(std::string_view amazon_domains) { add(amazon_domains); }

  void add(std::string_view amazon_domains) {
    // Domains are lowered once here, so keeps only has to lower the website; add appends, so
    // domains given later widen the list rather than replace it.
    for (const std::string& domain : split_at_commas(to_lower_ascii(amazon_domains))) {
      domains_.push_back(domain);
    }
  }

  // A row without a website is kept: nothing says it is of another storefront.
  bool keeps(std::string_view website) const {
    // With no domains at all, only rows without a website pass.
    if (website.empty()) return true;
    const std::string name = to_lower_ascii(website);
    const std::string_view without_smile =
        std::string_view(name).starts_with("smile.") ? std::string_view(name).substr(6) : name;
    // "smile.amazon.com" is kept by the domain "amazon.com", through the name with the
    // six-character prefix removed; "amazon.com" is kept by the same domain directly.
    return std::any_of(domains_.begin(), domains_.end(), [&](const std::string& domain) {
      return domain == name || domain == without_smile;
    });
  }

 private:
  std::vector<std::string> domains_;
};

// ASCII letters only, other bytes unchanged, so currency counts are keyed in upper case whatever
// case the file used.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Readers, one per kind of file

class ExportReading {
 public:
  // Holds one run's reading state: the storefront filter, the rows being filled, and the refund
  // keys already seen. That state lasts across every file and every read_files call made on this
  // object.
  ExportReading(const ExportReadOptions& options, ExportRows& rows)
      : storefronts_(options.amazon_domains), rows_(rows) {}

  // Counts the order history's rows per currency, reading nothing else of them.
  // A file missing a column says so here as the full reading would.
  void count_currencies(ExportTable& table, RepeatFilter& repeats) {
    // Columns are looked up before the first row, so a file missing a required column fails even
    // when it holds no rows.
    const Columns c = order_history_columns(table);
    while (table.next_row()) {
      // Repeats are skipped so that a row repeated in another part counts once; a row without a
      // currency value is not counted at all.
      if (repeats.is_repeat(table) || is_cancelled_status(table.value(c.status))) continue;
      const auto code = table.value(c.currency);
      if (code) ++rows_.rows_by_currency[upper_ascii(*code)];
    }
  }

  void keep_storefronts(std::string_view domains) { storefronts_.add(domains); }

  // The files of one kind, in path order, each read by read_one.
  template <typename ReadOne>
  void read_files(const std::vector<const ExportFile*>& files, ReadOne read_one,
                  bool lists_files = true) {
    // Repeats are only looked for when a kind has more than one file. Each call builds its own
    // filter, so the counting pass and the full pass do not share the rows they have seen.
    RepeatFilter repeats(files.size() > 1);
    for (const ExportFile* file : files) {
      if (lists_files) rows_.files.push_back(file->path);
      // The index passed is that of the path just appended, so each row's place indexes
      // rows_.files.
      ExportTable table(*file, rows_.files.size() - 1);
      // start_file runs before the header check, so a headerless file still starts a new file for
      // the filter.
      repeats.start_file();
      // A file without even a header record yields no rows, but its path stays listed.
      if (!table.has_header()) continue;
      (this->*read_one)(table, repeats);
    }
  }

  void read_order_history(ExportTable& table, RepeatFilter& repeats) {
    const Columns c = order_history_columns(table);
    while (next_new_row(table, repeats)) {
      std::string order_id = table.required_text(c.order_id);
      const std::string website = table.text(c.website);
      // Recorded before the filters so that refunds of skipped orders can still find their
      // storefront; try_emplace keeps the first website seen for an order id.
      rows_.website_of_order.try_emplace(order_id, website);
      if (!keeps(table, c.status, c.currency, website)) continue;
      rows_.orders.push_back(order_row(table, c, std::move(order_id), website));
    }
  }

 private:
  struct Columns {
    std::size_t order_id, order_date, ship_date, tracking, currency, website, status, title;
    std::optional<std::size_t> asin, department, payment_type;
    std::size_t quantity, unit_price, unit_tax, shipping, discounts, total;
  };

  // Two names in one lookup accept either heading, such as "Total Amount" or "Total Owed".
  // Optional columns stay none when absent, and then read as empty text or zero.
  static Columns order_history_columns(const ExportTable& table) {
    return Columns{
        table.required_column({"Order ID"}),
        table.required_column({"Order Date"}),
        table.required_column({"Ship Date"}),
        table.required_column({"Carrier Name & Tracking Number"}),
        table.required_column({"Currency"}),
        table.required_column({"Website"}),
        table.required_column({"Order Status"}),
        table.required_column({"Product Name"}),
        table.column({"ASIN"}),
        table.column({"Department"}),
        table.column({"Payment Method Type", "Payment Instrument Type"}),
        table.required_column({"Original Quantity", "Quantity"}),
        table.required_column({"Unit Price"}),
        table.required_column({"Unit Price Tax"}),
        table.required_column({"Shipping Charge"}),
        table.required_column({"Total Discounts"}),
        table.required_column({"Total Amount", "Total Owed"}),
    };
  }

 public:
  void read_digital_content_orders(ExportTable& table, RepeatFilter& repeats) {
    const DigitalColumns c{
        table.required_column({"Order ID"}), table.required_column({"Order Date"}),
        table.column({"Product Name"}),      table.column({"ASIN"}),
        table.column({"Order Status"}),      table.column({"Currency"}),
        table.column({"Website"}),           table.column({"Payment Information"}),
    };
    const std::size_t amount = table.required_column({"Transaction Amount"});
    const auto component = table.column({"Component Type"});
    while (next_new_row(table, repeats)) {
      if (!keeps_digital(table, c)) continue;
      ExportDigitalRow row = digital_row(table, c);
      row.amount = table.money(amount);
      // A component is tax when its type contains "tax" in any case; without a Component Type
      // column the text is empty, so no row is tax.
      row.is_tax = to_lower_ascii(table.text(component)).find("tax") != std::string::npos;
      rows_.digital.push_back(std::move(row));
    }
  }

  // Older digital orders: one row per item, with its price and its tax.
  void read_digital_orders(ExportTable& table, RepeatFilter& repeats) {
    const DigitalColumns c{
        table.required_column({"OrderId"}),
        table.required_column({"OrderDate"}),
        table.column({"Title", "ProductName", "Product Name"}),
        table.column({"ASIN"}),
        table.column({"OrderStatus"}),
        table.column({"OurPriceCurrencyCode", "Currency"}),
        table.column({"Marketplace", "Website"}),
        table.column({"PaymentInformation"}),
    };
    const std::size_t price = table.required_column({"OurPrice"});
    const std::size_t tax = table.required_column({"OurPriceTax"});
    while (next_new_row(table, repeats)) {
      if (!keeps_digital(table, c)) continue;
      ExportDigitalRow row = digital_row(table, c);
      row.amount = table.money(price);
      // Each older row becomes two components, price then tax, sharing order id, date and title.
      // The copy is taken before is_tax is set, so only the second row is tax.
      ExportDigitalRow tax_row = row;
      tax_row.amount = table.money(tax);
      tax_row.is_tax = true;
      rows_.digital.push_back(std::move(row));
      rows_.digital.push_back(std::move(tax_row));
    }
  }

  void read_refund_details(ExportTable& table, RepeatFilter& repeats) {
    const std::size_t order_id = table.required_column({"Order ID"});
    const std::size_t amount = table.required_column({"Refund Amount"});
    const std::size_t date = table.required_column({"Refund Date"});
    const std::size_t currency = table.required_column({"Currency"});
    const auto website = table.column({"Website"});
    const auto quantity = table.column({"Quantity"});
    const auto reason = table.column({"Reversal Reason"});
    const std::vector<std::optional<std::size_t>> statuses = {table.column({"Reversal Status"}),
                                                              table.column({"Payment Status"})};
    while (next_new_row(table, repeats)) {
      const auto refunded = table.optional_money(amount);
      // A refund is completed when each status column is absent, empty, or says "Completed" in any
      // case.
      const bool completed = std::all_of(statuses.begin(), statuses.end(), [&](auto column) {
        const auto status = table.value(column);
        return !status || equals_without_case(*status, "Completed");
      });
      // Failing either test, an uncompleted refund or an empty amount, counts under
      // refunds_not_completed.
      if (!completed || !refunded) {
        ++rows_.skipped.refunds_not_completed;
        continue;
      }
      ExportRefundRow row;
      row.place = table.place();
      row.order_id = table.required_text(order_id);
      // Amazon is said to repeat a refund once per item or per creation date; the same
      // order, moment and amount is one refund.
      const std::string key = fmt::format("{}\x1f{}\x1f{}", row.order_id, table.cell(date),
                                          static_cast<long long>(*refunded));
      // The key joins the order id, the raw date text and the amount in whole micro-units. Because
      // refund_keys_ outlives the file, a match from any earlier file also counts as a repeated
      // refund, and it is counted before any currency or website test.
      if (!refund_keys_.insert(key).second) {
        ++rows_.skipped.repeated_refunds;
        continue;
      }
      row.website = table.text(website);
      if (!keeps_refund(table.value(currency), row)) continue;
      row.refund_date = table.optional_date(date);
      row.amount = *refunded;
      // An empty or absent Quantity reads as 1.
      row.quantity = table.optional_quantity(quantity).value_or(1);
      row.reason = table.text(reason);
      rows_.refunds.push_back(std::move(row));
    }
  }

  void read_refund_payments(ExportTable& table, RepeatFilter& repeats) {
    const std::size_t order_id = table.required_column({"OrderID", "OrderId"});
    const std::size_t date = table.required_column({"RefundCompletionDate"});
    const std::size_t currency = table.required_column({"Currency"});
    const std::size_t amount = table.required_column({"AmountRefunded"});
    while (next_new_row(table, repeats)) {
      const auto refunded = table.optional_money(amount);
      // This older file has no status column, so an empty amount is the only mark of an incomplete
      // refund.
      if (!refunded) {
        ++rows_.skipped.refunds_not_completed;
        continue;
      }
      ExportRefundRow row;
      row.place = table.place();
      row.order_id = table.required_text(order_id);
      // There is no website column here, so keeps_refund always takes the order's website when the
      // order history named one.
      if (!keeps_refund(table.value(currency), row)) continue;
      row.refund_date = table.optional_date(date);
      row.amount = *refunded;
      rows_.refunds.push_back(std::move(row));
    }
  }

  void read_customer_returns(ExportTable& table, RepeatFilter& repeats) {
    const std::size_t order_id = table.required_column({"OrderId", "OrderID"});
    const auto amount = table.column({"ReturnAmount"});
    const auto reason = table.column({"ReturnReason"});
    // Unlike the other readers, this one does not count repeats, silently drops rows without an
    // order id, and applies no currency or storefront filter.
    while (table.next_row()) {
      if (repeats.is_repeat(table)) continue;
      const auto id = table.value(order_id);
      if (!id) continue;
      rows_.returns.push_back({std::string(*id), table.optional_money(amount), table.text(reason)});
    }
  }

 private:
  // Moves to the next row that no other part of the export gave already, counting the
  // repeats it passes.
  bool next_new_row(ExportTable& table, RepeatFilter& repeats) {
    // Each repeat passed is counted before moving on; false only at the end of the file.
    while (table.next_row()) {
      if (!repeats.is_repeat(table)) return true;
      ++rows_.skipped.repeated_rows;
    }
    return false;
  }

  struct DigitalColumns {
    std::size_t order_id, order_date;
    std::optional<std::size_t> title, asin, status, currency, website, payment_type;
  };

  // Cancelled rows are left out; rows in another currency or of another storefront are
  // skipped and counted.
  bool keeps(const ExportTable& table, std::optional<std::size_t> status,
             std::optional<std::size_t> currency, std::string_view website) {
    // The tests stop at the first one that fails, so a cancelled row in another currency counts
    // only as cancelled.
    if (is_cancelled_status(table.value(status))) {
      ++rows_.skipped.cancelled;
      return false;
    }
    // An empty currency cell fails this test too and is counted as another currency.
    if (!is_run_currency(table.value(currency))) {
      ++rows_.skipped.other_currency;
      return false;
    }
    if (!storefronts_.keeps(website)) {
      ++rows_.skipped.other_website;
      return false;
    }
    return true;
  }

  // A file that does not say its currency is taken to be in the run's.
  bool keeps_digital(const ExportTable& table, const DigitalColumns& c) {
    if (is_cancelled_status(table.value(c.status))) {
      ++rows_.skipped.cancelled;
      return false;
    }
    // Only an absent Currency column lets a row through untested; a present column with an empty
    // cell is skipped as another currency.
    if (c.currency && !is_run_currency(table.value(c.currency))) {
      ++rows_.skipped.other_currency;
      return false;
    }
    if (!storefronts_.keeps(table.text(c.website))) {
      ++rows_.skipped.other_website;
      return false;
    }
    return true;
  }

  // The refund's website is its own or else its order's.
  bool keeps_refund(std::optional<std::string_view> currency, ExportRefundRow& row) {
    if (!is_run_currency(currency)) {
      ++rows_.skipped.other_currency;
      return false;
    }
    // website_of_order is filled only by read_order_history, so this fallback needs the order
    // history read first. An unknown order leaves the website empty, which the filter keeps.
    if (row.website.empty()) {
      const auto order = rows_.website_of_order.find(row.order_id);
      if (order != rows_.website_of_order.end()) row.website = order->second;
    }
    if (!storefronts_.keeps(row.website)) {
      ++rows_.skipped.other_website;
      return false;
    }
    return true;
  }

  static ExportOrderRow order_row(const ExportTable& table, const Columns& c, std::string order_id,
                                  std::string website) {
    ExportOrderRow row;
    row.place = table.place();
    row.order_id = std::move(order_id);
    row.order_date = table.date(c.order_date);
    row.ship_date = table.optional_date(c.ship_date);
    // The raw text is kept only when the date was read, so an empty ship_moment always goes with a
    // missing ship_date; an unreadable date has already thrown.
    if (row.ship_date) row.ship_moment = table.text(c.ship_date);
    row.tracking = table.text(c.tracking);
    row.website = std::move(website);
    row.payment_type = table.text(c.payment_type);
    row.title = table.text(c.title);
    row.asin = table.text(c.asin);
    row.department = table.text(c.department);
    const auto quantity = table.optional_quantity(c.quantity);
    // Here an empty quantity stops the reading with an error naming the cell, unlike refunds,
    // where it defaults to 1.
    if (!quantity) throw table.problem(c.quantity, "is empty");
    row.quantity = *quantity;
    // Empty money cells read as 0; only total_owed keeps empty apart from zero.
    row.unit_price = table.money(c.unit_price);
    row.unit_tax = table.money(c.unit_tax);
    row.shipping = table.money(c.shipping);
    row.discounts = table.money(c.discounts);
    row.total_owed = table.optional_money(c.total);
    return row;
  }

  static ExportDigitalRow digital_row(const ExportTable& table, const DigitalColumns& c) {
    ExportDigitalRow row;
    row.place = table.place();
    row.order_id = table.required_text(c.order_id);
    row.order_date = table.date(c.order_date);
    row.title = table.text(c.title);
    row.asin = table.text(c.asin);
    row.website = table.text(c.website);
    row.payment_type = table.text(c.payment_type);
    return row;
  }

  bool is_run_currency(std::optional<std::string_view> currency) const {
    // A missing value never matches, and case is ignored, so "usd" in a file matches a run in
    // "USD".
    return currency && equals_without_case(*currency, rows_.currency);
  }

  StorefrontFilter storefronts_;
  ExportRows& rows_;
  std::unordered_set<std::string> refund_keys_;
};

using FilesByKind = std::map<ExportFileKind, std::vector<const ExportFile*>>;

FilesByKind files_by_kind(const std::vector<ExportFile>& files) {
  FilesByKind by_kind;
  for (const ExportFile& file : files) {
    // Paths of kinds the reader does not use are dropped here.
    if (const auto kind = export_file_kind(file.path)) by_kind[*kind].push_back(&file);
  }
  for (auto& [kind, list] : by_kind) {
    // Sorting by path makes the parts be read in path order whatever order the caller gave;
    // stable_sort keeps duplicates of the same path in their given order.
    std::stable_sort(list.begin(), list.end(),
                     [](const ExportFile* a, const ExportFile* b) { return a->path < b->path; });
  }
  return by_kind;
}

// The current layout's files of a kind, or else the older layout's; a note says when the
// older ones are ignored.
const std::vector<const ExportFile*>& preferred(const FilesByKind& by_kind, ExportFileKind current,
                                                ExportFileKind older, std::string_view what,
                                                std::vector<std::string>& notes) {
  // The static empty list lets the function return a reference on every path.
  static const std::vector<const ExportFile*> none;
  const auto current_files = by_kind.find(current);
  const auto older_files = by_kind.find(older);
  if (current_files != by_kind.end()) {
    if (older_files != by_kind.end()) {
      // With three older files, for example, the note names the first path "and 2 more".
      notes.push_back(fmt::format(
          "The export holds {} in both layouts; the older files ({} and {} more) are ignored", what,
          older_files->second.front()->path, older_files->second.size() - 1));
    }
    return current_files->second;
  }
  return older_files != by_kind.end() ? older_files->second : none;
}

}  // namespace

std::optional<ExportFileKind> export_file_kind(std::string_view path) {
  const auto parts = path_parts(path);
  // A path made only of separators has no parts and is of no kind.
  if (parts.empty()) return std::nullopt;
  const std::string_view file = parts.back();
  // A single-part path gets an empty folder, so only the older retail files can be recognized
  // without a folder.
  const std::string_view folder = parts.size() >= 2 ? parts[parts.size() - 2] : "";
  if (folder == "Your Amazon Orders") {
    if (file == "Order History.csv") return ExportFileKind::order_history;
    if (file == "Digital Content Orders.csv") return ExportFileKind::digital_content_orders;
  }
  if (folder == "Your Returns & Refunds" && file == "Refund Details.csv") {
    return ExportFileKind::refund_details;
  }
  // Older retail files are matched by file name alone, in any folder, so each part of a split
  // export can hold them under its own top folder.
  if (is_numbered_csv(file, "Retail.OrderHistory.", 1)) {
    return ExportFileKind::retail_order_history;
  }
  if (is_numbered_csv(file, "Retail.OrdersReturned.Payments.", 1)) {
    return ExportFileKind::retail_refund_payments;
  }
  if (is_numbered_csv(file, "Retail.CustomerReturns.", 2)) {
    return ExportFileKind::retail_customer_returns;
  }
  // The digital file name is not numbered, so its numbered folder is what marks it.
  if (file == "Digital Orders.csv" && is_numbered(folder, "Digital-Ordering.", 1)) {
    return ExportFileKind::digital_orders;
  }
  return std::nullopt;
}

ExportRows read_export(const std::vector<ExportFile>& files, const ExportReadOptions& options) {
  using enum ExportFileKind;
  const FilesByKind by_kind = files_by_kind(files);
  ExportRows rows;
  const auto& order_files =
      preferred(by_kind, order_history, retail_order_history, "order histories", rows.notes);
  // Every other kind is optional, but without an order history there is nothing to convert.
  if (order_files.empty()) {
    throw ReportFormatError(
        "The Amazon data export holds no order history: neither \"Your Amazon Orders/Order "
        "History.csv\" nor \"Retail.OrderHistory.1/Retail.OrderHistory.1.csv\" was found in it");
  }
  ExportReading reading(options, rows);
  // The counting pass runs first, with lists_files false so that only the full pass lists paths.
  // The currency has to be known before any row is filtered.
  reading.read_files(order_files, &ExportReading::count_currencies, false);
  // The chosen code becomes the one that every later keep test compares against.
  rows.currency = choose_currency_of_rows(options.currency, rows.rows_by_currency).code;
  if (options.with_storefronts_of_currency) {
    // These domains are added after the currency is chosen and before any row is filtered by
    // website.
    reading.keep_storefronts(storefront_domains_of_currency(rows.currency));
  }
  // Read before the refunds, because keeps_refund falls back on the website_of_order this pass
  // fills.
  reading.read_files(order_files, &ExportReading::read_order_history);
  const auto& digital_files =
      preferred(by_kind, digital_content_orders, digital_orders, "digital orders", rows.notes);
  // Current-layout digital files get the component reader; otherwise the older per-item reader
  // runs, on an empty list when no digital files exist.
  if (!digital_files.empty() && by_kind.contains(digital_content_orders)) {
    reading.read_files(digital_files, &ExportReading::read_digital_content_orders);
  } else {
    reading.read_files(digital_files, &ExportReading::read_digital_orders);
  }
  const auto& refund_files =
      preferred(by_kind, refund_details, retail_refund_payments, "refunds", rows.notes);
  // Customer returns are read only alongside the older refund payments; when Refund Details is
  // present they are not read.
  if (by_kind.contains(refund_details)) {
    reading.read_files(refund_files, &ExportReading::read_refund_details);
  } else {
    reading.read_files(refund_files, &ExportReading::read_refund_payments);
    const auto returns = by_kind.find(retail_customer_returns);
    if (returns != by_kind.end()) {
      reading.read_files(returns->second, &ExportReading::read_customer_returns);
    }
  }
  return rows;
}

}  // namespace brellow

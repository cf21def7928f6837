// The history written as the files a person downloads: Amazon's reports and the finance
// service's transactions.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "brellow/engine/amazon/report_columns.h"
#include "support/csv_field.h"
#include "support/history_generator.h"

namespace brellow {
namespace {

// Indexed by month number minus one.
constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int year_of(const Date& date) {
  return static_cast<int>(date.year());
}
unsigned month_of(const Date& date) {
  return static_cast<unsigned>(date.month());
}
unsigned day_of(const Date& date) {
  return static_cast<unsigned>(date.day());
}

// The ISO 8601 week-numbering year: that of the Thursday of the date's week.
int iso_week_year(const Date& date) {
  // iso_encoding numbers Monday 1 through Sunday 7, so adding 4 - weekday lands on the Thursday of
  // the same ISO week: Monday 2024-12-30 moves to 2025-01-02 and gives 2025, and Saturday
  // 2021-01-02 moves to 2020-12-31 and gives 2020.
  const std::chrono::sys_days days(date);
  const int weekday = static_cast<int>(std::chrono::weekday(days).iso_encoding());  // Monday 1
  return year_of(Date(days + std::chrono::days(4 - weekday)));
}

// "07 Mar 2021", as the report fetcher names report files.
std::string report_name_date(const Date& date) {
  // Day zero-padded to two digits, month abbreviated, year padded to four digits.
  return fmt::format("{:02} {} {:04}", day_of(date), kMonthAbbreviations[month_of(date) - 1],
                     year_of(date));
}

// Comma-separated values in the common spreadsheet dialect: a field holding a comma, a
// double quote or a line break is quoted, its double quotes doubled.
class CsvText {
 public:
  // Reserves the caller's size estimate so that appending rows seldom reallocates.
  explicit CsvText(size_t expected_bytes) { text_.reserve(expected_bytes); }

  // The header goes through the same row path, so any column name is quoted by the same rules as
  // data.
  template <size_t N>
  void header(const std::array<std::string_view, N>& names) {
    append_row(names);
  }

  // The fields may be temporaries: they live until the call returns.
  void row(std::initializer_list<std::string_view> fields) { append_row(fields); }

  // Moves the text out; after this the object holds no guaranteed content and should not be
  // reused.
  std::string take() { return std::move(text_); }

 private:
  template <typename Fields>
  void append_row(const Fields& fields) {
    // Puts a comma before every field except the first, and ends every row, the last included,
    // with a newline, so the text has one line break per row.
    bool first = true;
    for (const std::string_view value : fields) {
      if (!first) text_ += ',';
      first = false;
      field(value);
    }
    text_ += '\n';
  }

  void field(std::string_view value) { append_csv_field(text_, value); }

  std::string text_;
};

// JSON written straight to text: a history's transactions as a document tree would take
// several times longer to build, write and free than the rest of the history.
class JsonText {
 public:
  // first_ tells whether the next value in the open container needs no comma. open sets it so a
  // container's first member gets none, and close clears it so the next sibling gets one; this
  // needs no stack, because the closed container was itself a member of its parent.
  explicit JsonText(size_t expected_bytes) { text_.reserve(expected_bytes); }

  JsonText& begin_array() { return open('['); }
  JsonText& end_array() { return close(']'); }
  JsonText& begin_object() { return open('{'); }
  JsonText& end_object() { return close('}'); }

  JsonText& member(std::string_view name, std::string_view value) {
    key(name);
    quoted(value);
    return *this;
  }
  JsonText& member(std::string_view name, const std::string& value) {
    return member(name, std::string_view(value));
  }
  // Without this overload a string literal would pick the bool overload, because pointer-to-bool
  // is a standard conversion and beats the user-defined conversion to string_view.
  JsonText& member(std::string_view name, const char* value) {
    return member(name, std::string_view(value));
  }
  // Integers are written as plain decimal digits without quotes.
  JsonText& member(std::string_view name, long long value) {
    key(name);
    text_ += std::to_string(value);
    return *this;
  }
  JsonText& member(std::string_view name, bool value) {
    key(name);
    text_ += value ? "true" : "false";
    return *this;
  }

  std::string take() { return std::move(text_); }

 private:
  JsonText& open(char bracket) {
    // A new array or object is itself a value in its parent, so it may need a comma before its
    // bracket.
    separate();
    text_ += bracket;
    first_ = true;
    return *this;
  }

  JsonText& close(char bracket) {
    text_ += bracket;
    first_ = false;
    return *this;
  }

  void separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }

  void key(std::string_view name) {
    separate();
    quoted(name);
    text_ += ':';
  }

  void quoted(std::string_view value) {
    text_ += '"';
    for (const char c : value) {
      switch (c) {
        case '"':
          text_ += "\\\"";
          break;
        case '\\':
          text_ += "\\\\";
          break;
        case '\n':
          text_ += "\\n";
          break;
        case '\r':
          text_ += "\\r";
          break;
        case '\t':
          text_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            text_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            text_ += c;
          }
      }
    }
    text_ += '"';
  }

  std::string text_;
  bool first_ = true;
};

// Gives an empty field when there is no date, such as for an unshipped shipment or an item without
// a release date.
std::string date_text_or_empty(const std::optional<Date>& date) {
  return date ? report_date_text(*date) : std::string();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  // trunc replaces any earlier file of the same name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing before the check lets a failure while flushing show in the stream state; a failed
  // write throws runtime_error and leaves earlier files in place.
  out.close();
  if (!out) throw std::runtime_error(fmt::format("Could not write \"{}\"", path.string()));
}

// Named as the report fetcher names a download of the history's whole span.
std::filesystem::path report_path(const std::filesystem::path& directory,
                                  const GeneratedHistory& history, std::string_view short_name) {
  // If the email holds no '@', find returns npos and the whole email is used.
  const std::string account = history.buyer_email.substr(0, history.buyer_email.find('@'));
  return directory / fmt::format("{} {} from {} to {}.csv", account, short_name,
                                 report_name_date(history.start), report_name_date(history.today));
}

}  // namespace

// Writes one row per item, with fields in the order of ITEMS_COLUMNS; a row changed here must keep
// that order. A cancelled item has no shipment, so its shipment date and tracking are empty, and
// tracking also stays empty when the item is marked as not showing it. The order date is formatted
// once per order.
std::string items_csv(const GeneratedHistory& history) {
  CsvText csv(history.orders.size() * 1400);
  csv.header(report_columns::ITEMS_COLUMNS);
  for (const GeneratedOrder& order : history.orders) {
    const ShippingAddress& to = *order.ship_to;
    const std::string order_date = report_date_text(order.order_date);
    for (const GeneratedItem& item : order.items) {
      const GeneratedShipment* shipment =
          item.shipment ? &order.shipments[static_cast<size_t>(*item.shipment)] : nullptr;
      const Product& product = *item.product;
      csv.row({order_date,
               order.order_id,
               product.title,
               product.amazon_category,
               product.asin_isbn,
               product.unspsc_code,
               history.website,
               date_text_or_empty(item.release_date),
               "new",
               product.seller,
               "",
               report_money_text(item.list_price_per_unit),
               report_money_text(item.purchase_price_per_unit),
               std::to_string(item.quantity),
               order.payment_instrument_type,
               "",
               "",
               history.buyer_email,
               date_text_or_empty(shipment ? shipment->shipment_date : std::nullopt),
               to.name,
               to.street_1,
               to.street_2,
               to.city,
               to.state,
               to.zip,
               item.order_status,
               shipment && item.tracking_in_report ? shipment->tracking : "",
               report_money_text(item.item_subtotal),
               report_money_text(item.item_subtotal_tax),
               report_money_text(item.item_total()),
               "",
               "",
               "",
               history.buyer_name,
               "USD",
               ""});
    }
  }
  return csv.take();
}

// Writes one row per shipment and repeats the order's own fields on each, so an order shipped in
// three parts gives three rows.
std::string orders_csv(const GeneratedHistory& history) {
  CsvText csv(history.orders.size() * 400);
  csv.header(report_columns::ORDERS_COLUMNS);
  for (const GeneratedOrder& order : history.orders) {
    const ShippingAddress& to = *order.ship_to;
    const std::string order_date = report_date_text(order.order_date);
    for (const GeneratedShipment& shipment : order.shipments) {
      csv.row({order_date,
               order.order_id,
               order.payment_instrument_type,
               history.website,
               "",
               history.buyer_email,
               date_text_or_empty(shipment.shipment_date),
               to.name,
               to.street_1,
               to.street_2,
               to.city,
               to.state,
               to.zip,
               shipment.order_status,
               shipment.tracking,
               report_money_text(shipment.subtotal),
               report_money_text(shipment.shipping_charge),
               report_money_text(shipment.tax_before_promotions),
               report_money_text(shipment.total_promotions),
               report_money_text(shipment.tax_charged),
               report_money_text(shipment.total_charged),
               history.buyer_name,
               ""});
    }
  }
  return csv.take();
}

// Each refund names its order and item by index into the history, and those indices must be in
// range.
std::string refunds_csv(const GeneratedHistory& history) {
  CsvText csv(history.refunds.size() * 300 + 400);
  csv.header(report_columns::REFUNDS_COLUMNS);
  for (const GeneratedRefund& refund : history.refunds) {
    const GeneratedOrder& order = history.orders[refund.order];
    const Product& product = *order.items[refund.item].product;
    csv.row({order.order_id, report_date_text(order.order_date), product.title,
             product.amazon_category, product.asin_isbn, history.website, "",
             report_date_text(refund.refund_date), "Completed",
             report_money_text(refund.refund_amount), report_money_text(refund.refund_tax_amount),
             "", refund.refund_reason, std::to_string(refund.quantity), product.seller, "",
             history.buyer_name, ""});
  }
  return csv.take();
}

// Writes the amount as a magnitude, with its sign carried by isDebit. pid appears only for split
// children, and dates are written relative to history.today.
std::string transactions_json(const GeneratedHistory& history) {
  JsonText json(history.transactions.size() * 360);
  json.begin_array();
  for (const GeneratedTransaction& t : history.transactions) {
    json.begin_object().member("id", t.id);
    if (t.parent_id) json.member("pid", *t.parent_id);
    json.member("date", mint_date_text(t.date, history.today));
    json.member("odate", mint_date_text(t.original_date, history.today));
    json.member("amount", report_money_text(std::fabs(t.amount)));
    json.member("isDebit", t.is_debit())
        .member("isPending", t.is_pending)
        .member("isChild", t.is_child);
    json.member("merchant", t.merchant)
        .member("omerchant", t.original_merchant)
        .member("mmerchant", t.ledger_merchant);
    json.member("category", t.category).member("categoryId", t.category_id).member("note", t.note);
    json.member("account", t.account).member("fi", t.fi).end_object();
  }
  return json.end_array().take();
}

// Walks the transactions from the end and skips pending ones. All children of one parent fold into
// a single line, placed where the first child is met and given that child's date and merchant. A
// stable sort by date keeps same-day lines in walk order, and only the oldest max_lines lines are
// written.
std::string card_statement_csv(const GeneratedHistory& history, std::size_t max_lines) {
  // Posted transactions oldest first; a split is one line of its parent's whole amount.
  struct Line {
    Date date;
    MicroUsd amount = 0;
    std::string description;
  };
  std::vector<Line> lines;
  std::unordered_map<long long, std::size_t> line_of_parent;
  for (auto t = history.transactions.rbegin(); t != history.transactions.rend(); ++t) {
    if (t->is_pending) continue;
    if (t->parent_id) {
      // try_emplace inserts only on the first child of a parent; later children find the existing
      // line index and add to its amount.
      const auto [it, inserted] = line_of_parent.try_emplace(*t->parent_id, lines.size());
      if (inserted) lines.push_back({t->date, 0, t->original_merchant});
      lines[it->second].amount += t->amount;
      continue;
    }
    lines.push_back({t->date, t->amount, t->original_merchant});
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.date < b.date; });
  if (lines.size() > max_lines) lines.resize(max_lines);
  std::string csv = "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n";
  for (const Line& line : lines) {
    std::string description = line.description;
    if (description.find_first_of(",\"") != std::string::npos) {
      std::string quoted = "\"";
      for (const char c : description) {
        if (c == '"') quoted += '"';
        quoted += c;
      }
      description = quoted + "\"";
    }
    // Card issuers write purchases as negative amounts.
    const long long cents = std::llround(-line.amount / 10000.0);
    const long long magnitude = cents < 0 ? -cents : cents;
    // Post date repeats the transaction date, and Category and Memo stay empty. The cents pad to
    // two digits, so a magnitude of 1205 is written "12.05".
    csv += report_date_text(line.date) + "," + report_date_text(line.date) + "," + description +
           ",," + (cents < 0 ? "Sale" : "Payment") + "," + (cents < 0 ? "-" : "") +
           std::to_string(magnitude / 100) + "." + (magnitude % 100 < 10 ? "0" : "") +
           std::to_string(magnitude % 100) + ",\n";
  }
  return csv;
}

// Creates the directory and any missing parents, then writes the four files in turn.
HistoryFiles write_history_files(const GeneratedHistory& history,
                                 const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  const HistoryFiles files{
      report_path(directory, history, "Items"), report_path(directory, history, "Orders"),
      report_path(directory, history, "Refunds"), directory / "Mint Transactions.json"};
  write_file(files.items, items_csv(history));
  write_file(files.orders, orders_csv(history));
  write_file(files.refunds, refunds_csv(history));
  write_file(files.transactions, transactions_json(history));
  return files;
}

std::string report_money_text(MicroUsd amount) {
  // llround rounds to whole cents with halves going away from zero. Negating through unsigned
  // arithmetic keeps the magnitude defined even for the most negative long long.
  const long long cents = std::llround(amount / CENT_MICRO_USD);
  const unsigned long long magnitude = cents < 0 ? 0ULL - static_cast<unsigned long long>(cents)
                                                 : static_cast<unsigned long long>(cents);
  const std::string dollars = std::to_string(magnitude / 100);
  std::string grouped;
  for (size_t i = 0; i < dollars.size(); ++i) {
    // Inserts a comma wherever a multiple of three digits remains: for "1234", position 1 leaves 3
    // digits, giving "1,234".
    if (i > 0 && (dollars.size() - i) % 3 == 0) grouped += ',';
    grouped += dollars[i];
  }
  // An amount of -1,234,560,000 gives -123456 cents and so "-$1,234.56".
  return fmt::format("{}${}.{:02}", cents < 0 ? "-" : "", grouped, magnitude % 100);
}

std::string report_date_text(const Date& date) {
  // Always two-digit month and day and four-digit year, as in "03/07/2021".
  return fmt::format("{:02}/{:02}/{:04}", month_of(date), day_of(date), year_of(date));
}

std::string mint_date_text(const Date& date, const Date& today) {
  // The short form "Mar 7" is used only when the date's year equals both today's calendar year and
  // today's ISO week-numbering year; any other date gets "MM/DD/YY".
  if (year_of(date) == year_of(today) && year_of(date) == iso_week_year(today)) {
    return fmt::format("{} {}", kMonthAbbreviations[month_of(date) - 1], day_of(date));
  }
  return fmt::format("{:02}/{:02}/{:02}", month_of(date), day_of(date), year_of(date) % 100);
}

}  // namespace brellow

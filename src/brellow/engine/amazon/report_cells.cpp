/*
 * Turns a report's CSV header and records into typed cells. Each header name gets a key
 * (lowercased, spaces and slashes made underscores, one name renamed first) and a kind chosen by
 * exact name from fixed lists. A column is marked shadowed when a later column has the same key.
 * describe_report_columns builds the columns once, and normalize_report_row then reads each record
 * against them: it copies every field into a ReportCell and converts it by kind, throwing on a
 * date or quantity it cannot read.
 */
#include "brellow/engine/amazon/report_cells.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// Names are matched exactly, with case and spacing. A name in none of these lists is read as text.
constexpr std::array<std::string_view, 13> CURRENCY_FIELD_NAMES = {
    "Item Subtotal",       "Item Subtotal Tax",       "Item Total",
    "List Price Per Unit", "Purchase Price Per Unit", "Refund Amount",
    "Refund Tax Amount",   "Shipping Charge",         "Subtotal",
    "Tax Charged",         "Tax Before Promotions",   "Total Charged",
    "Total Promotions"};
constexpr std::array<std::string_view, 3> DATE_FIELD_NAMES = {"Order Date", "Refund Date",
                                                              "Shipment Date"};
constexpr std::string_view QUANTITY_FIELD_NAME = "Quantity";
// The rename changes only the key; the column keeps its header text and its kind.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> RENAME_FIELD_NAMES = {
    {{"Carrier Name & Tracking Number", "tracking"}}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Takes from the front of text a number of min_digits to max_digits digits.
std::optional<int> take_number(std::string_view& text, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits < min_digits || digits > max_digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(digits);
  return value;
}

bool take_slash(std::string_view& text) {
  if (text.empty() || text.front() != '/') return false;
  text.remove_prefix(1);
  return true;
}

// Month and day take one or two digits and the year exactly year_digits, with nothing after the
// year.
std::optional<Date> parse_slash_date(std::string_view text, std::size_t year_digits) {
  const auto month = take_number(text, 1, 2);
  if (!month || !take_slash(text)) return std::nullopt;
  const auto day = take_number(text, 1, 2);
  if (!day || !take_slash(text)) return std::nullopt;
  auto year = take_number(text, year_digits, year_digits);
  if (!year || !text.empty()) return std::nullopt;
  // Two-digit years 00–68 become 2000–2068 and 69–99 become 1969–1999: "12/31/20" is 2020 and
  // "1/1/70" is 1970.
  if (year_digits == 2) *year += *year <= 68 ? 2000 : 1900;
  const Date date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                  std::chrono::day{static_cast<unsigned>(*day)}};
  // Rejects dates such as 2/30/2020 or month 13.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<Date> try_parse_amazon_date(std::string_view text) {
  if (auto date = parse_slash_date(text, 4)) return date;
  return parse_slash_date(text, 2);
}

// Decimal digits with an optional sign, blanks around them ignored.
std::optional<int> parse_whole_number(std::string_view text) {
  text = trim(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  // text is nonempty here, because digits is a nonempty part of it.
  if (text.front() == '+') text.remove_prefix(1);  // from_chars takes only a minus
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The kind is chosen from the header as written, before any rename.
ReportColumn::Kind kind_of_column(std::string_view header) {
  if (contains(CURRENCY_FIELD_NAMES, header)) return ReportColumn::Kind::money;
  if (contains(DATE_FIELD_NAMES, header)) return ReportColumn::Kind::date;
  if (header == QUANTITY_FIELD_NAME) return ReportColumn::Kind::quantity;
  return ReportColumn::Kind::text;
}

std::string_view renamed(std::string_view header) {
  for (const auto& [from, to] : RENAME_FIELD_NAMES) {
    if (header == from) return to;
  }
  return header;
}

void convert_cell(const ReportColumn& column, ReportCell& cell) {
  switch (column.kind) {
    case ReportColumn::Kind::text:
      return;
    case ReportColumn::Kind::money:
      cell.money = parse_usd_as_micro_usd(cell.text);
      return;
    case ReportColumn::Kind::date:
      // An empty date cell is no date, not an error; an empty quantity fails parse_whole_number
      // below.
      if (cell.text.empty()) return;
      cell.date = try_parse_amazon_date(cell.text);
      if (!cell.date) {
        throw ReportReadError(fmt::format("\"{}\" holds {}, which is not a date like 12/31/2020",
                                          column.header, quoted_cell(cell.text)));
      }
      return;
    case ReportColumn::Kind::quantity:
      const auto quantity = parse_whole_number(cell.text);
      if (!quantity) {
        throw ReportReadError(fmt::format("\"{}\" holds {}, which is not a whole number",
                                          column.header, quoted_cell(cell.text)));
      }
      // Every unit becomes an item of its own later: a runaway number would exhaust memory.
      if (*quantity > MAX_QUANTITY_PER_LINE) {
        throw ReportFormatError(
            fmt::format("\"{}\" holds {}, more than the {} units one line can hold", column.header,
                        *quantity, MAX_QUANTITY_PER_LINE));
      }
      cell.quantity = *quantity;
      return;
  }
}

// Callers pass more fields than columns; at most three surplus fields are quoted. For example, 7
// fields under 5 columns lists the sixth and seventh.
std::string surplus_fields_problem(std::span<const std::string_view> fields,
                                   std::size_t num_columns) {
  constexpr std::size_t MAX_LISTED = 3;
  const auto surplus = fields.subspan(num_columns);
  std::string listed;
  for (std::size_t i = 0; i < surplus.size() && i < MAX_LISTED; ++i) {
    listed += (i == 0 ? "" : ", ") + quoted_cell(surplus[i]);
  }
  if (surplus.size() > MAX_LISTED) listed += ", ...";
  return fmt::format("{} fields where the header has {} columns; surplus: {}", fields.size(),
                     num_columns, listed);
}

}  // namespace

// Unlike try_parse_amazon_date, text that is present but unreadable throws instead of returning
// none.
std::optional<Date> parse_amazon_date(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  if (auto date = try_parse_amazon_date(*text)) return date;
  throw ReportReadError(fmt::format("{} is not a date like 12/31/2020", quoted_cell(*text)));
}

// For example, "Order Date" becomes "order_date". Only ASCII capitals change; '&' and other
// characters stay.
std::string normalize_report_key(std::string_view header) {
  std::string key(header);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (c == ' ' || c == '/') {
      c = '_';
    }
  }
  return key;
}

std::vector<ReportColumn> describe_report_columns(std::span<const std::string_view> header) {
  std::vector<ReportColumn> columns;
  columns.reserve(header.size());
  for (const std::string_view name : header) {
    columns.push_back(
        {std::string(name), normalize_report_key(renamed(name)), kind_of_column(name)});
  }
  // Built only after every column is pushed, so the string_views into the keys stay valid. The
  // later of two equal keys overwrites the earlier.
  std::unordered_map<std::string_view, std::size_t> last_column_by_key;
  for (std::size_t i = 0; i < columns.size(); ++i) last_column_by_key[columns[i].key] = i;
  // Of columns whose headers normalize to the same key, only the last is read; the earlier ones
  // are shadowed.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    columns[i].shadowed = last_column_by_key.at(columns[i].key) != i;
  }
  return columns;
}

void normalize_report_row(std::span<const ReportColumn> columns,
                          std::span<const std::string_view> fields, std::vector<ReportCell>& row) {
  // Fewer fields than columns is allowed; more is an error.
  if (fields.size() > columns.size()) {
    throw ReportFormatError(surplus_fields_problem(fields, columns.size()));
  }
  // Only the record's own fields are touched, so a short record costs no more than its
  // length however wide the header is.
  row.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ReportCell& cell = row[i];
    // The row vector is reused across records, so each cell is cleared first to keep an earlier
    // record's values from showing through.
    cell = ReportCell{};
    // A shadowed cell stays empty and unconverted, so an unreadable value under a shadowed column
    // raises no error.
    if (columns[i].shadowed) continue;
    cell.text = fields[i];
    convert_cell(columns[i], cell);
  }
}

}  // namespace brellow

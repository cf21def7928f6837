/*
 * Reads Amazon's CSV order, item and refund reports into Order, Item and Refund records. A
 * parse_*_csv call reads the report's bytes once and counts its records. A report with no records,
 * or with one record that stops short of the "Buyer Name" column, yields nothing. Otherwise the
 * header becomes a RecordLayout, which maps each typed field to a column and keeps the rest as
 * other columns. Each row is then normalised and built into a record while progress is reported. A
 * row's error is rethrown with the path, record number and line prefixed.
 */
#include "brellow/engine/amazon/amazon_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>
#include <variant>

#include "brellow/engine/amazon/bytes_input.h"
#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

std::string located(const std::string& path, std::size_t record_number, std::size_t line,
                    std::string_view problem) {
  return fmt::format("{}, record {} (line {}): {}", path, record_number, line, problem);
}

// Typed fields of the records, and the column each is read from.

template <typename Record>
using FieldTarget = std::variant<std::string Record::*, MicroUsd Record::*,
                                 std::optional<Date> Record::*, int Record::*>;

// One typed field of a record: the normalised key it is looked up by, the header Amazon writes for
// it, how strictly that header must match, and the member it is stored in.
template <typename Record>
struct Field {
  enum class Match { exact_header, key };

  std::string_view key;
  std::string_view header;  // as Amazon writes it
  Match match;              // whether only that header supplies the field, or any with its key
  FieldTarget<Record> target;
};

// Per record type: a name for messages, the key whose absence makes a report malformed, the field
// table, and a complete hook that runs after every column is assigned.
template <typename Record>
struct RecordKind;

template <>
struct RecordKind<Order> {
  static constexpr std::string_view name = "Order";
  // Empty, so find_typed_fields skips the format check and a missing column is only a read error.
  static constexpr std::string_view format_error_key = "";
  static const std::vector<Field<Order>>& fields() {
    using enum Field<Order>::Match;
    // Built once on first call. Entry order sets the order of typed_fields_, so the first field
    // without a usable column is the one reported.
    static const std::vector<Field<Order>> fields = {
        {"order_id", "Order ID", key, &Order::order_id},
        {"order_date", "Order Date", exact_header, &Order::order_date},
        {"shipment_date", "Shipment Date", exact_header, &Order::shipment_date},
        {"subtotal", "Subtotal", exact_header, &Order::subtotal},
        {"tax_charged", "Tax Charged", exact_header, &Order::tax_charged},
        {"tax_before_promotions", "Tax Before Promotions", exact_header,
         &Order::tax_before_promotions},
        {"shipping_charge", "Shipping Charge", exact_header, &Order::shipping_charge},
        {"total_promotions", "Total Promotions", exact_header, &Order::total_promotions},
        {"total_charged", "Total Charged", exact_header, &Order::total_charged},
        {"tracking", "Carrier Name & Tracking Number", exact_header, &Order::tracking},
        {"buyer_name", "Buyer Name", exact_header, &Order::buyer_name},
        {"ordering_customer_email", "Ordering Customer Email", key,
         &Order::ordering_customer_email},
        {"website", "Website", key, &Order::website},
        {"payment_instrument_type", "Payment Instrument Type", key,
         &Order::payment_instrument_type},
    };
    return fields;
  }
  // An Order derives nothing from its columns.
  static void complete(Order&) {}
};

template <>
struct RecordKind<Item> {
  static constexpr std::string_view name = "Item";
  // Without it an Items report is malformed rather than merely lacking a field.
  static constexpr std::string_view format_error_key = "item_subtotal_tax";
  static const std::vector<Field<Item>>& fields() {
    using enum Field<Item>::Match;
    static const std::vector<Field<Item>> fields = {
        {"order_id", "Order ID", key, &Item::order_id},
        {"title", "Title", key, &Item::title},
        {"quantity", "Quantity", exact_header, &Item::quantity},
        {"item_subtotal", "Item Subtotal", exact_header, &Item::item_subtotal},
        {"item_subtotal_tax", "Item Subtotal Tax", exact_header, &Item::item_subtotal_tax},
        {"item_total", "Item Total", exact_header, &Item::item_total},
        {"purchase_price_per_unit", "Purchase Price Per Unit", exact_header,
         &Item::purchase_price_per_unit},
        {"asin_isbn", "ASIN/ISBN", key, &Item::asin_isbn},
        {"unspsc_code", "UNSPSC Code", key, &Item::unspsc_code},
        {"order_status", "Order Status", key, &Item::order_status},
        {"tracking", "Carrier Name & Tracking Number", exact_header, &Item::tracking},
    };
    return fields;
  }
  static void complete(Item&) {}
};

template <>
struct RecordKind<Refund> {
  static constexpr std::string_view name = "Refund";
  static constexpr std::string_view format_error_key = "";
  static const std::vector<Field<Refund>>& fields() {
    using enum Field<Refund>::Match;
    static const std::vector<Field<Refund>> fields = {
        {"order_id", "Order ID", key, &Refund::order_id},
        {"order_date", "Order Date", exact_header, &Refund::order_date},
        {"refund_date", "Refund Date", exact_header, &Refund::refund_date},
        {"refund_reason", "Refund Reason", key, &Refund::refund_reason},
        {"title", "Title", key, &Refund::title},
        {"quantity", "Quantity", exact_header, &Refund::quantity},
        {"refund_amount", "Refund Amount", exact_header, &Refund::refund_amount},
        {"refund_tax_amount", "Refund Tax Amount", exact_header, &Refund::refund_tax_amount},
        {"asin_isbn", "ASIN/ISBN", key, &Refund::asin_isbn},
        {"buyer_name", "Buyer Name", exact_header, &Refund::buyer_name},
        {"website", "Website", key, &Refund::website},
    };
    return fields;
  }
  static void complete(Refund& refund) {
    // Derived rather than read, so it always equals the two parts; for example, refund_amount
    // 10,000,000 plus tax 800,000 micro-dollars gives 10,800,000, and transact_amount() then
    // reports -10,800,000.
    refund.total_refund_amount = refund.refund_amount + refund.refund_tax_amount;
  }
};

template <typename Record>
ReportColumn::Kind kind_of_field(const FieldTarget<Record>& target) {
  // Indexed by the variant's active alternative: a MicroUsd member has index 1, so money.
  // Reordering FieldTarget without reordering this array would make fields demand the wrong column
  // kind.
  constexpr std::array<ReportColumn::Kind, 4> KINDS = {
      ReportColumn::Kind::text, ReportColumn::Kind::money, ReportColumn::Kind::date,
      ReportColumn::Kind::quantity};  // in the order of FieldTarget's alternatives
  return KINDS[target.index()];
}

// One overload per FieldTarget alternative; std::visit in build picks it by the member's type, and
// each copies only the part of the cell for that type.
void assign(std::string& field, const ReportCell& cell) {
  field = cell.text;
}
void assign(MicroUsd& field, const ReportCell& cell) {
  field = cell.money;
}
void assign(std::optional<Date>& field, const ReportCell& cell) {
  field = cell.date;
}
void assign(int& field, const ReportCell& cell) {
  field = cell.quantity;
}

// Where each typed field of a record kind is found in one report's columns, and which
// columns are kept as other columns.
//
// Every typed field needs its column in the header; a header that lacks one is reported
// when the first record is built, so that a report without records is still just empty.
template <typename Record>
class RecordLayout {
 public:
  // The map's string_view keys point into columns_, which already holds the moved columns, so they
  // stay valid while this constructor runs.
  explicit RecordLayout(std::vector<ReportColumn> columns) : columns_(std::move(columns)) {
    std::unordered_map<std::string_view, std::size_t> kept_column_by_key;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].shadowed) continue;
      // emplace does not overwrite, so among unshadowed columns that share a key, the first one is
      // used.
      kept_column_by_key.emplace(columns_[i].key, i);
      // If several columns have the quantity kind, the last unshadowed one is the one checked
      // against short rows.
      if (columns_[i].kind == ReportColumn::Kind::quantity) quantity_column_ = i;
    }
    find_typed_fields(kept_column_by_key);
    // i rises, so other_columns_ comes out ascending, which the lower_bound in build relies on.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const bool typed = std::any_of(typed_fields_.begin(), typed_fields_.end(),
                                     [i](const TypedField& field) { return field.column == i; });
      if (!columns_[i].shadowed && !typed) other_columns_.push_back(i);
    }
    // A single key list made here is shared by every record this layout builds.
    auto other_keys = std::make_shared<std::vector<std::string>>();
    for (const std::size_t column : other_columns_) other_keys->push_back(columns_[column].key);
    other_keys_ = std::move(other_keys);
  }

  std::span<const ReportColumn> columns() const { return columns_; }

  // row holds the cells of the record's fields; the columns past them are missing.
  std::shared_ptr<Record> build(std::span<const ReportCell> row) const {
    // The header problem is raised here rather than in the constructor, so a report whose header
    // is bad but which has no rows simply reads as empty.
    if (missing_column_) {
      if (missing_column_is_format_error_) throw ReportFormatError(*missing_column_);
      throw ReportReadError(*missing_column_);
    }
    // A row too short to reach the quantity column is an error naming that header; other typed
    // fields past the row's end take missing_cell's defaults instead.
    if (quantity_column_ && *quantity_column_ >= row.size()) {
      throw ReportReadError(fmt::format("\"{}\" is missing", columns_[*quantity_column_].header));
    }
    // A default-constructed cell stands in for each typed column that the row does not reach.
    static const ReportCell missing_cell;
    auto record = std::make_shared<Record>();
    for (const TypedField& field : typed_fields_) {
      const ReportCell& cell = field.column < row.size() ? row[field.column] : missing_cell;
      // The lambda receives the active member pointer, and the assign overload for that member's
      // type copies the cell into the new record.
      std::visit([&](auto member) { assign((*record).*member, cell); }, field.target);
    }
    // Only other columns inside the row get values. For example, other columns {2, 5, 7} with a
    // row of 6 cells keep the values of columns 2 and 5.
    const auto present_end =
        std::lower_bound(other_columns_.begin(), other_columns_.end(), row.size());
    std::vector<std::string> other_values;
    other_values.reserve(static_cast<std::size_t>(present_end - other_columns_.begin()));
    for (auto column = other_columns_.begin(); column != present_end; ++column) {
      other_values.emplace_back(row[*column].text);
    }
    record->other_columns = OtherColumns(other_keys_, std::move(other_values));
    // Runs last, so derived fields such as a refund's total see every assigned amount.
    RecordKind<Record>::complete(*record);
    return record;
  }

 private:
  using Match = typename Field<Record>::Match;

  struct TypedField {
    std::size_t column;
    FieldTarget<Record> target;
  };

  void find_typed_fields(
      const std::unordered_map<std::string_view, std::size_t>& kept_column_by_key) {
    using Kind = RecordKind<Record>;
    // Checked before the fields and flagged as a format error. Because later field problems are
    // recorded only while missing_column_ is empty, this message wins.
    if (!Kind::format_error_key.empty() && !kept_column_by_key.contains(Kind::format_error_key)) {
      missing_column_ = fmt::format("{} records need a column for {}, which the report lacks",
                                    Kind::name, Kind::format_error_key);
      missing_column_is_format_error_ = true;
    }
    for (const Field<Record>& field : Kind::fields()) {
      const auto found = kept_column_by_key.find(field.key);
      const ReportColumn* column =
          found == kept_column_by_key.end() ? nullptr : &columns_[found->second];
      // A column found under the key that does not qualify is passed on as a near miss, so the
      // message can name the header the report actually has.
      if (column != nullptr && supplies(*column, field)) {
        typed_fields_.push_back({found->second, field.target});
      } else if (!missing_column_) {
        missing_column_ = missing_column_problem(field, column);
      }
    }
  }

  // A key field accepts any header with its key, while an exact_header field also needs Amazon's
  // exact header. Both need the column's described kind to match the member type, so an "Order
  // Date" column must read as a date.
  static bool supplies(const ReportColumn& column, const Field<Record>& field) {
    if (field.match == Match::exact_header && column.header != field.header) return false;
    return column.kind == kind_of_field(field.target);
  }

  static std::string missing_column_problem(const Field<Record>& field,
                                            const ReportColumn* near_miss) {
    const std::string_view kind = RecordKind<Record>::name;
    if (near_miss != nullptr) {
      return fmt::format(
          "{} records read {} from a \"{}\" column, and the report's \"{}\" column is not one",
          kind, field.key, field.header, near_miss->header);
    }
    return fmt::format("{} records need a column for {} (\"{}\"), which the report lacks", kind,
                       field.key, field.header);
  }

  std::vector<ReportColumn> columns_;
  std::vector<TypedField> typed_fields_;
  std::vector<std::size_t> other_columns_;  // ascending
  OtherColumns::Keys other_keys_;           // their keys, shared by every record
  std::optional<std::size_t> quantity_column_;
  std::optional<std::string> missing_column_;
  bool missing_column_is_format_error_ = false;
};

// Reopens the report by path, so the caller's stream position is untouched; an open failure
// becomes a ReportReadError.
std::shared_ptr<std::istream> open_again(const ReportStream& report) {
  try {
    return ReportStream::open(report.path).stream;
  } catch (const std::runtime_error& error) {
    throw ReportReadError(error.what());
  }
}

// Records after the header.
std::size_t count_records(std::istream& input, const std::string& path) {
  // Every record is counted, the header included, and the header is then taken off; a report with
  // no records at all also gives 0.
  CsvReader csv(input, path);
  std::size_t records = 0;
  while (csv.skip_record()) ++records;
  return records == 0 ? 0 : records - 1;
}

// A report of one record holds data only when the record reaches the key's column.
bool holds_no_data(std::istream& input, const std::string& path, std::string_view key) {
  // Answers true when there is no header or no record after it; a header without the key is an
  // error, not an empty report.
  CsvReader csv(input, path);
  if (!csv.read_record()) return true;
  const auto header = csv.fields();
  // Searches from the end, so with duplicate headers the last matching column decides.
  const auto key_column = std::find(header.rbegin(), header.rend(), key);
  if (key_column == header.rend()) {
    throw ReportReadError(fmt::format("{}: the report has no \"{}\" column", path, key));
  }
  // Turns the reverse iterator into a forward index. For example, a key at the back of a 12-column
  // header gives rend minus it equal to 12, so index 11.
  const auto key_index = static_cast<std::size_t>(header.rend() - key_column) - 1;
  if (!csv.read_record()) return true;
  // A record with no more fields than key_index ends before the key's column; with the key at
  // index 10, an 8-field record holds no data.
  return csv.fields().size() <= key_index;
}

// The report's bytes, read once from its open stream, so that counting and building see
// the same text.
std::string read_whole(const ReportStream& report) {
  if (!report.stream) throw ReportReadError(report.path + ": the report is not open");
  std::string bytes;
  std::array<char, 64 * 1024> block;
  // The last block is usually short: read() then returns false, but gcount() is still positive, so
  // the remainder is appended before the loop stops.
  while (report.stream->read(block.data(), block.size()) || report.stream->gcount() > 0) {
    bytes.append(block.data(), static_cast<std::size_t>(report.stream->gcount()));
  }
  // A short final read sets eof and fail, which are expected; only bad() marks a failed read.
  if (report.stream->bad()) throw ReportReadError(report.path + ": the report cannot be read");
  return bytes;
}

}  // namespace

std::size_t num_lines_csv(const ReportStream& report) {
  return count_records(*open_again(report), report.path);
}

// Zero records is empty and two or more is not; only a single record needs the key-column check,
// which reads the report again from its path.
bool is_empty_csv(const ReportStream& report, std::size_t num_records, std::string_view key) {
  if (num_records == 0) return true;
  if (num_records >= 2) return false;
  return holds_no_data(*open_again(report), report.path, key);
}

template <typename Record>
void read_report_records(std::istream& input, const std::string& path,
                         const std::function<void(std::shared_ptr<Record>)>& on_record) {
  // A report without even a header yields no records and never calls on_record.
  CsvReader csv(input, path);
  if (!csv.read_record()) return;
  const RecordLayout<Record> layout(describe_report_columns(csv.fields()));
  // Reused across rows so each row refills one buffer; number counts data records from 1.
  std::vector<ReportCell> row;
  for (std::size_t number = 1; csv.read_record(); ++number) {
    std::shared_ptr<Record> record;
    try {
      normalize_report_row(layout.columns(), csv.fields(), row);
      record = layout.build(row);
    } catch (const ReportFormatError& error) {
      // Rethrown as the same error type, with the location prefixed.
      throw ReportFormatError(located(path, number, csv.line_number(), error.what()));
    } catch (const ReportReadError& error) {
      throw ReportReadError(located(path, number, csv.line_number(), error.what()));
    }
    // Called outside the try, so errors thrown by the callback reach the caller without a
    // location.
    on_record(std::move(record));
  }
}

template <typename Record>
std::vector<std::shared_ptr<Record>> parse_from_csv_common(
    const ReportStream& report, const std::string& progress_label,
    const ProgressFactory& progress_factory) {
  // Counting, the empty check and building all read these same bytes; input is rewound between the
  // passes because each pass consumes it.
  const std::string bytes = read_whole(report);
  BytesInput input(bytes);
  const std::size_t count = count_records(input, report.path);
  if (count == 0) return {};
  if (count == 1) {
    input.rewind();
    // A lone record that stops before "Buyer Name" counts as an empty report, for every record
    // type.
    if (holds_no_data(input, report.path, "Buyer Name")) return {};
  }
  input.rewind();

  // The progress total is an int, so very large counts are clamped to INT_MAX.
  ProgressStep step(progress_factory, progress_label,
                    static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
  std::vector<std::shared_ptr<Record>> records;
  records.reserve(count);
  read_report_records<Record>(input, report.path, [&](std::shared_ptr<Record> record) {
    records.push_back(std::move(record));
    step.next();
  });
  return records;
}

// Explicitly instantiates the templates defined in this file for the three record types, so other
// files can call them for Order, Item and Refund.
#define BRELLOW_INSTANTIATE_REPORT_READING(Record)                                                \
  template void read_report_records<Record>(std::istream&, const std::string&,                    \
                                            const std::function<void(std::shared_ptr<Record>)>&); \
  template std::vector<std::shared_ptr<Record>> parse_from_csv_common<Record>(                    \
      const ReportStream&, const std::string&, const ProgressFactory&);
BRELLOW_INSTANTIATE_REPORT_READING(Order)
BRELLOW_INSTANTIATE_REPORT_READING(Item)
BRELLOW_INSTANTIATE_REPORT_READING(Refund)
#undef BRELLOW_INSTANTIATE_REPORT_READING

std::vector<OrderPtr> parse_orders_csv(const ReportStream& report,
                                       const ProgressFactory& progress_factory) {
  // The label names the step in progress output; the three parsers differ only in record type and
  // label.
  return parse_from_csv_common<Order>(report, "Parsing Amazon Orders", progress_factory);
}

std::vector<ItemPtr> parse_items_csv(const ReportStream& report,
                                     const ProgressFactory& progress_factory) {
  return parse_from_csv_common<Item>(report, "Parsing Amazon Items", progress_factory);
}

std::vector<RefundPtr> parse_refunds_csv(const ReportStream& report,
                                         const ProgressFactory& progress_factory) {
  return parse_from_csv_common<Refund>(report, "Parsing Amazon Refunds", progress_factory);
}

}  // namespace brellow

/*
 * Reads a bank or card statement exported as CSV into a Statement of dated, signed lines.
 * CsvStatementParser reads every record first, then settles the file's shape. The shape comes from
 * --statement_columns, or from a recognised header within the first lines, or last of all from a
 * fixed headerless bank layout. It says which cell holds each role, where the data starts, the
 * sign of purchases, and whether the statement is a bank's or a card's. to_line applies it to each
 * data row. Every problem becomes a StatementReadError naming the path and line.
 */
#include "brellow/ledgers/statement/csv_statement_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <vector>

#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// Header rows are looked for only this far down, which leaves room for a summary block above the
// table.
constexpr std::size_t HEADER_SEARCH_LINES = 40;

struct Row {
  std::vector<std::string> cells;
  // The source line the CSV reader reported for this record, used in messages.
  std::size_t line = 0;
};

// Which cell holds what; none for a column the statement lacks.
struct Columns {
  std::optional<std::size_t> date, description, amount, debit, credit, memo;
};

struct Shape {
  Columns columns;
  std::size_t first_data_row = 0;  // index into the rows
  PurchaseSign sign = PurchaseSign::kUnknown;
  StatementKind kind = StatementKind::kCard;
  std::size_t header_line = 0;  // 0: no header
};

std::string lower_trimmed(std::string_view text) {
  return to_lower_ascii(trim(text));
}

// Header names by role, the preferred first.
constexpr std::array DATE_NAMES = {"transaction date", "trans. date", "trans date", "date",
                                   "posting date",     "posted date", "post date"};
constexpr std::array DESCRIPTION_NAMES = {
    "description", "payee", "merchant", "name", "merchant name", "transaction description"};
constexpr std::array AMOUNT_NAMES = {"amount", "transaction amount", "amount (usd)"};
constexpr std::array DEBIT_NAMES = {"debit",        "debits",        "outflow",
                                    "withdrawal",   "withdrawals",   "withdrawal amount",
                                    "debit amount", "withdrawal (-)"};
constexpr std::array CREDIT_NAMES = {"credit",   "credits",        "inflow",        "deposit",
                                     "deposits", "deposit amount", "credit amount", "deposit (+)"};
constexpr std::array MEMO_NAMES = {"memo", "note", "notes"};

template <std::size_t N>
std::optional<std::size_t> find_column(const std::vector<std::string>& header,
                                       const std::array<const char*, N>& names) {
  // Tries names in list order, not columns left to right, so a header with both "posting date" and
  // "transaction date" takes the transaction date. Matching is exact, so the header must already
  // be lowered and trimmed.
  for (const char* name : names) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it != header.end()) return static_cast<std::size_t>(it - header.begin());
  }
  return std::nullopt;
}

bool has(const std::vector<std::string>& header, std::string_view name) {
  return std::find(header.begin(), header.end(), name) != header.end();
}

class CsvStatementParser {
 public:
  CsvStatementParser(std::string_view text, std::string path, const StatementReadOptions& options)
      : path_(std::move(path)), options_(options) {
    read_rows(text);
    // An empty date format leaves dates to the usual forms; a given one must name a year, a month
    // and a day.
    if (!options.date_format.empty()) {
      pattern_ = DatePattern::parse(options.date_format);
      if (!pattern_) {
        fail(0, fmt::format("the date format \"{}\" (--statement_date_format) needs a year, a "
                            "month and a day, e.g. DD/MM/YYYY",
                            options.date_format));
      }
    }
  }

  Statement parse() {
    if (rows_.empty()) fail(0, "the file holds no lines");
    // A column list given as an option replaces header recognition entirely.
    const Shape shape = options_.columns.empty() ? recognised_shape() : shape_from_option();
    Statement statement;
    statement.path = path_;
    statement.format = StatementFileFormat::kCsv;
    statement.kind = shape.kind;
    for (std::size_t r = shape.first_data_row; r < rows_.size(); ++r) {
      // to_line gives nothing for rows without an amount, such as balance lines; a row it cannot
      // read throws.
      if (auto line = to_line(rows_[r], shape)) statement.lines.push_back(std::move(*line));
    }
    return statement;
  }

 private:
  [[noreturn]] void fail(std::size_t line, const std::string& message) const {
    throw StatementReadError(statement_error_text(path_, line, message));
  }

  void read_rows(std::string_view text) {
    std::istringstream input{std::string(text)};
    CsvReader reader(input, path_);
    try {
      while (reader.read_record()) {
        Row row;
        row.line = reader.line_number();
        for (const auto field : reader.fields()) row.cells.emplace_back(field);
        rows_.push_back(std::move(row));
      }
    } catch (const ReportFormatError& error) {
      // CSV reader errors are thrown again as statement errors at the line where reading stopped.
      fail(reader.line_number(), error.what());
    } catch (const ReportReadError& error) {
      fail(reader.line_number(), error.what());
    }
  }

  std::optional<Date> date_of(std::string_view text) const {
    // A given --statement_date_format is the only form accepted; otherwise parse_usual_date
    // decides.
    return pattern_ ? pattern_->read(text) : parse_usual_date(text);
  }

  // A header among the first lines, after any summary block.
  Shape recognised_shape() const {
    for (std::size_t r = 0; r < rows_.size() && r < HEADER_SEARCH_LINES; ++r) {
      // The first row that reads as a header wins; a header whose sign cannot be told throws
      // inside shape_of_header, so later rows are not tried.
      if (auto shape = shape_of_header(r)) return *shape;
    }
    if (auto shape = headerless_bank_export()) return *shape;
    // fail never returns, so nothing needs to follow it.
    fail(rows_.front().line,
         "unknown CSV statement shape: no header with a date, a description and an amount (or "
         "debit and credit) column; name the columns with --statement_columns, e.g. "
         "--statement_columns \"date=Date,description=Description,amount=Amount\"");
  }

  std::optional<Shape> shape_of_header(std::size_t r) const {
    std::vector<std::string> header;
    for (const auto& cell : rows_[r].cells) header.push_back(lower_trimmed(cell));
    Shape shape;
    Columns& c = shape.columns;
    c.date = find_column(header, DATE_NAMES);
    c.description = find_column(header, DESCRIPTION_NAMES);
    c.amount = find_column(header, AMOUNT_NAMES);
    c.debit = find_column(header, DEBIT_NAMES);
    c.credit = find_column(header, CREDIT_NAMES);
    c.memo = find_column(header, MEMO_NAMES);
    // Separate debit and credit columns win over an amount column, which is then ignored.
    const bool two_columns = c.debit && c.credit;
    if (!c.date || !c.description || (!c.amount && !two_columns)) return std::nullopt;
    if (two_columns) c.amount.reset();
    shape.first_data_row = r + 1;
    shape.header_line = rows_[r].line;
    // Any of these columns marks a bank export; otherwise the statement is taken as a card's.
    const bool bank = has(header, "balance") || has(header, "running bal.") ||
                      has(header, "details") || has(header, "check or slip #");
    shape.kind = bank ? StatementKind::kBank : StatementKind::kCard;
    // Exports that write purchases as negative amounts: the card issuer's with a post date
    // and a type, bank accounts with a balance, and this program's own CSV.
    const bool known_negative =
        (has(header, "post date") && has(header, "type")) || bank || has(header, "statement id");
    // Debit and credit columns already hold purchases as positive debits; otherwise
    // --statement_sign comes before what the header suggests. Example: "Transaction Date, Post
    // Date, Description, Category, Type, Amount" gives date 0, description 2 and amount 5, and
    // Post Date together with Type makes purchases negative.
    shape.sign = two_columns ? PurchaseSign::kPositive
                 : options_.purchase_sign != PurchaseSign::kUnknown
                     ? options_.purchase_sign
                     : (known_negative ? PurchaseSign::kNegative : PurchaseSign::kUnknown);
    if (shape.sign == PurchaseSign::kUnknown) {
      fail(shape.header_line,
           "cannot tell whether purchases are negative or positive in the amount column; say "
           "which with --statement_sign negative or --statement_sign positive");
    }
    return shape;
  }

  // Five columns without a header: date, amount, "*", check number, description.
  std::optional<Shape> headerless_bank_export() const {
    const Row& first = rows_.front();
    // Only the first row is checked. Data starts at row 0 because there is no header.
    if (first.cells.size() != 5 || !date_of(first.cells[0]) ||
        !parse_statement_amount(first.cells[1])) {
      return std::nullopt;
    }
    Shape shape;
    shape.columns.date = 0;
    shape.columns.amount = 1;
    shape.columns.description = 4;
    shape.kind = StatementKind::kBank;
    // Purchases default to negative in this layout unless --statement_sign says otherwise.
    shape.sign = options_.purchase_sign != PurchaseSign::kUnknown ? options_.purchase_sign
                                                                  : PurchaseSign::kNegative;
    return shape;
  }

  // --statement_columns: "date=Transaction Date,amount=3,..." by header name or number.
  Shape shape_from_option() const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : split_entries(options_.columns)) {
      const std::size_t eq = entry.find('=');
      if (eq == std::string::npos) {
        fail(0, fmt::format("--statement_columns: \"{}\" is not role=column", entry));
      }
      entries.emplace_back(lower_trimmed(entry.substr(0, eq)),
                           std::string(trim(std::string_view(entry).substr(eq + 1))));
    }
    // Numbers are used only when every entry's column is all digits; a single name makes every
    // entry a header name.
    const bool by_number = std::all_of(entries.begin(), entries.end(), [](const auto& e) {
      return !e.second.empty() && std::all_of(e.second.begin(), e.second.end(),
                                              [](char ch) { return ch >= '0' && ch <= '9'; });
    });
    Shape shape;
    std::vector<std::string> header;
    if (!by_number) {
      // find_header_row returns only a row that holds every named column, so the find below always
      // lands inside the header.
      const auto header_row = find_header_row(entries);
      for (const auto& cell : rows_[header_row].cells) header.push_back(lower_trimmed(cell));
      shape.first_data_row = header_row + 1;
      shape.header_line = rows_[header_row].line;
    }
    for (const auto& [role, column] : entries) {
      std::size_t index = 0;
      if (by_number) {
        // Columns count from 1 in the option; amount=3 becomes cell index 2.
        index = std::stoul(column);
        if (index == 0) fail(0, "--statement_columns: columns count from 1");
        --index;
      } else {
        index = static_cast<std::size_t>(
            std::find(header.begin(), header.end(), lower_trimmed(column)) - header.begin());
      }
      // memo and note both fill the memo column; a role given twice keeps its last column.
      std::optional<std::size_t>* target = role == "date"          ? &shape.columns.date
                                           : role == "description" ? &shape.columns.description
                                           : role == "amount"      ? &shape.columns.amount
                                           : role == "debit"       ? &shape.columns.debit
                                           : role == "credit"      ? &shape.columns.credit
                                           : (role == "memo" || role == "note")
                                               ? &shape.columns.memo
                                               : nullptr;
      if (!target) {
        fail(0, fmt::format("--statement_columns: unknown role \"{}\" (date, description, "
                            "amount, debit, credit, memo)",
                            role));
      }
      *target = index;
    }
    const Columns& c = shape.columns;
    // This is the same requirement as for a recognised header, but here an amount column is kept
    // even when debit and credit are named too.
    if (!c.date || !c.description || (!c.amount && !(c.debit && c.credit))) {
      fail(0, "--statement_columns needs date, description and amount (or debit and credit)");
    }
    if (by_number) {
      // A header line above the data is passed over.
      while (shape.first_data_row < rows_.size() &&
             (rows_[shape.first_data_row].cells.size() <= *c.date ||
              !date_of(rows_[shape.first_data_row].cells[*c.date]))) {
        ++shape.first_data_row;
        if (shape.first_data_row > HEADER_SEARCH_LINES) break;
      }
    }
    // A plain amount column gives no hint of its sign, so --statement_sign is required.
    if (c.amount) {
      shape.sign = options_.purchase_sign;
      if (shape.sign == PurchaseSign::kUnknown) {
        fail(shape.header_line,
             "cannot tell whether purchases are negative or positive in the amount column; say "
             "which with --statement_sign negative or --statement_sign positive");
      }
    } else {
      // Debit and credit columns hold purchases as positive debits.
      shape.sign = PurchaseSign::kPositive;
    }
    return shape;
  }

  static std::vector<std::string> split_entries(const std::string& text) {
    std::vector<std::string> entries;
    std::string current;
    for (const char ch : text) {
      if (ch == ',') {
        // Blank entries, as from a trailing comma, are dropped; the caller trims the entries kept.
        if (!trim(current).empty()) entries.push_back(current);
        current.clear();
      } else {
        current += ch;
      }
    }
    if (!trim(current).empty()) entries.push_back(current);
    return entries;
  }

  std::size_t find_header_row(
      const std::vector<std::pair<std::string, std::string>>& entries) const {
    for (std::size_t r = 0; r < rows_.size() && r < HEADER_SEARCH_LINES; ++r) {
      std::vector<std::string> header;
      for (const auto& cell : rows_[r].cells) header.push_back(lower_trimmed(cell));
      const bool all = std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
        return has(header, lower_trimmed(e.second));
      });
      if (all) return r;
    }
    // Reported at the file's first line, because no header line was found.
    fail(rows_.front().line, fmt::format("no header line holds every column that "
                                         "--statement_columns names (\"{}\")",
                                         options_.columns));
  }

  std::string_view cell(const Row& row, std::optional<std::size_t> column) const {
    // A role with no column reads as empty, not as an error.
    if (!column) return {};
    // A row too short for a named column stops the read rather than being skipped.
    if (*column >= row.cells.size()) {
      fail(row.line, fmt::format("the line has {} fields, too few for the statement's columns",
                                 row.cells.size()));
    }
    return row.cells[*column];
  }

  MicroUsd amount_in(const Row& row, std::optional<std::size_t> column) const {
    const std::string_view text = trim(cell(row, column));
    // A blank cell is zero, so a row with only a debit or only a credit still reads.
    if (text.empty()) return 0;
    const auto amount = parse_statement_amount(text);
    if (!amount) fail(row.line, fmt::format("the amount \"{}\" is not a number", text));
    return *amount;
  }

  std::optional<StatementLine> to_line(const Row& row, const Shape& shape) const {
    const Columns& c = shape.columns;
    // Balance lines of a bank export have no amount at all.
    const bool no_amount = c.amount ? trim(cell(row, c.amount)).empty()
                                    : trim(cell(row, c.debit)).empty() &&
                                          trim(cell(row, c.credit)).empty();
    // The row is skipped only when every amount cell is blank; its date is never read in that
    // case.
    if (no_amount) return std::nullopt;
    StatementLine line;
    line.source_line = row.line;
    const std::string_view date_text = trim(cell(row, c.date));
    const auto date = date_of(date_text);
    if (!date) {
      fail(row.line, pattern_
                         ? fmt::format("the date \"{}\" is not {}", date_text, pattern_->text())
                         : fmt::format("the date \"{}\" is not MM/DD/YYYY or YYYY-MM-DD; "
                                       "give its form with --statement_date_format, e.g. "
                                       "DD/MM/YYYY",
                                       date_text));
    }
    line.date = *date;
    if (c.amount) {
      const MicroUsd amount = amount_in(row, c.amount);
      // Negative purchases are flipped, so a purchase always comes out positive.
      line.amount = shape.sign == PurchaseSign::kNegative ? -amount : amount;
    } else {
      const MicroUsd debit = amount_in(row, c.debit);
      const MicroUsd credit = amount_in(row, c.credit);
      // Both cells are taken without their sign: debit minus credit. Example: a blank debit and a
      // credit of 25.00 give 0 − 25.00, a negative line.
      line.amount = (debit < 0 ? -debit : debit) - (credit < 0 ? -credit : credit);
    }
    // A zero that came from negating zero is stored as plain zero.
    if (line.amount == 0) line.amount = 0;
    line.description = std::string(trim(cell(row, c.description)));
    if (c.memo) line.memo = std::string(trim(cell(row, c.memo)));
    return line;
  }

  std::string path_;
  // A reference, so the options must outlive the parser; read_csv_statement keeps the parser
  // within one call.
  const StatementReadOptions& options_;
  std::optional<DatePattern> pattern_;
  std::vector<Row> rows_;
};

}  // namespace

Statement read_csv_statement(std::string_view text, const std::string& path,
                             const StatementReadOptions& options) {
  return CsvStatementParser(text, path, options).parse();
}

}  // namespace brellow

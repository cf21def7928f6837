/*
 * Parses QIF text line by line into a Statement, one StatementLine for each record closed by '^'.
 * Header lines starting with '!' switch between reading transactions and skipping other lists, and
 * the first transaction header sets the statement's kind. Field lines fill the open record, and
 * '^' checks it and stores it. Between lines, the parser keeps the open record and whether it has
 * a date and an amount as members. Every problem throws a StatementReadError naming the file and
 * line.
 */
#include "brellow/ledgers/statement/qif_reader.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// What a header line starts: transactions of an account kind, or a list to pass over.
enum class Section { kTransactions, kSkipped };

// The type arrives lowercased. "oth l" counts as a card, while cash and "oth a" count as a bank
// account. Any other type gives none, and parse skips its section.
std::optional<StatementKind> transaction_kind(std::string_view type) {
  if (type == "ccard" || type == "oth l") return StatementKind::kCard;
  if (type == "bank" || type == "cash" || type == "oth a") return StatementKind::kBank;
  return std::nullopt;
}

class QifParser {
 public:
  QifParser(std::string_view text, std::string path, const StatementReadOptions& options)
      : text_(text), path_(std::move(path)) {
    // An empty date_format leaves pattern_ unset, and dates then go through parse_usual_date.
    if (!options.date_format.empty()) {
      pattern_ = DatePattern::parse(options.date_format);
      if (!pattern_) {
        throw StatementReadError(statement_error_text(
            path_, 0,
            fmt::format("the date format \"{}\" (--statement_date_format) needs a year, a month "
                        "and a day, e.g. DD/MM/YYYY",
                        options.date_format)));
      }
    }
  }

  Statement parse() {
    Statement statement;
    statement.path = path_;
    statement.format = StatementFileFormat::kQif;
    bool kind_set = false;
    std::size_t line_number = 0;
    std::size_t start = 0;
    // The <= lets a last line without a newline be read. When the text ends in '\n', the extra
    // pass sees an empty line and skips it.
    while (start <= text_.size()) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string_view::npos) end = text_.size();
      ++line_number;
      const std::string_view line = trim_line_end(text_.substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      if (line.front() == '!') {
        // Headers may only come between records, never inside one.
        if (record_open_) fail(line_number, "a header line inside a transaction (no ^ before it)");
        const std::string header = to_lower_ascii(trim(line));
        if (header.starts_with("!type:")) {
          const std::string type(trim(std::string_view(header).substr(6)));
          // An investment account fails the whole read instead of being skipped like other unknown
          // types.
          if (type == "invst") {
            fail(line_number,
                 "investment accounts (!Type:Invst) are not statements of a bank "
                 "account or card");
          }
          const auto kind = transaction_kind(type);
          section_ = kind ? Section::kTransactions : Section::kSkipped;
          // Only the first transaction header sets the kind, so a file with !Type:Bank and then
          // !Type:CCard stays kBank.
          if (kind && !kind_set) {
            statement.kind = *kind;
            kind_set = true;
          }
        } else {
          // !Account, !Option:..., !Clear:...: what follows is not a transaction.
          section_ = Section::kSkipped;
          // !Option and !Clear resume reading transactions once a transaction type has been seen.
          // Before that, they start a skipped section, as !Account and every other header do.
          if (header.starts_with("!option") || header.starts_with("!clear")) {
            section_ = kind_set ? Section::kTransactions : Section::kSkipped;
          }
        }
        continue;
      }
      // section_ starts as kTransactions, so a field line before any header lands here and fails
      // instead of being read as a record.
      if (!kind_set && section_ != Section::kSkipped) {
        fail(line_number, "no !Type:Bank or !Type:CCard header before the first transaction");
      }
      if (section_ == Section::kSkipped) {
        // An !Account block ends with ^ and transactions of the same account may follow.
        continue;
      }
      read_field(line, line_number, statement);
    }
    // A record still open at the end of the text means its '^' never came. The error points at the
    // line where that record began.
    if (record_open_)
      fail(record_.source_line, "the last transaction has no closing ^; the file may be cut short");
    if (!kind_set) fail(0, "no !Type:Bank or !Type:CCard header: this is not a QIF statement");
    return statement;
  }

 private:
  static std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return line;
  }

  [[noreturn]] void fail(std::size_t line, const std::string& message) const {
    throw StatementReadError(statement_error_text(path_, line, message));
  }

  MicroUsd amount_of(std::string_view text, std::size_t line) const {
    const auto amount = parse_statement_amount(text);
    if (!amount) fail(line, fmt::format("the amount \"{}\" is not a number", text));
    // QIF amounts are the customer's: a purchase is negative.
    return *amount == 0 ? 0 : -*amount;
  }

  Date date_of(std::string_view text, std::size_t line) const {
    // With a pattern, only that form is accepted. Without one, the error suggests giving the form.
    const auto date = pattern_ ? pattern_->read(text) : parse_usual_date(text);
    if (!date) {
      fail(line, pattern_ ? fmt::format("the date \"{}\" is not {}", text, pattern_->text())
                          : fmt::format("the date \"{}\" is not MM/DD/YYYY or YYYY-MM-DD; give its "
                                        "form with --statement_date_format",
                                        text));
    }
    return *date;
  }

  // An E or $ line before any S line opens a split with no category, so its memo or amount is
  // kept.
  StatementSplit& current_split() {
    if (record_.splits.empty()) record_.splits.emplace_back();
    return record_.splits.back();
  }

  void read_field(std::string_view line, std::size_t line_number, Statement& statement) {
    const char code = line.front();
    const std::string_view value = line.substr(1);
    // A '^' with no open record, such as a second '^' in a row, is ignored.
    if (code == '^') {
      if (record_open_) finish_record(statement);
      return;
    }
    // The first field after a '^' opens a new record, and its line is where errors about the
    // record point.
    if (!record_open_) {
      record_ = StatementLine{};
      record_.source_line = line_number;
      record_open_ = true;
    }
    switch (code) {
      case 'D':
        record_.date = date_of(trim(value), line_number);
        has_date_ = true;
        break;
      case 'T':
        record_.amount = amount_of(value, line_number);
        has_amount_ = true;
        break;
      // U counts only while no T has come. A T after a U overwrites the amount, so T wins in
      // either order.
      case 'U':
        if (!has_amount_) record_.amount = amount_of(value, line_number);
        has_u_amount_ = true;
        break;
      case 'C':
        record_.cleared = std::string(value);
        break;
      case 'N':
        record_.number = std::string(value);
        break;
      case 'P':
        record_.description = std::string(value);
        break;
      case 'M':
        record_.memo = std::string(value);
        break;
      case 'L':
        record_.category = std::string(value);
        break;
      case 'S':
        // Each S line starts a new split, and the E and $ lines after it fill that split through
        // current_split.
        record_.splits.push_back({std::string(value), {}, 0});
        break;
      case 'E':
        current_split().memo = std::string(value);
        break;
      case '$':
        current_split().amount = amount_of(value, line_number);
        break;
      default:
        break;  // address, percentages and the rest are not kept
    }
  }

  void finish_record(Statement& statement) {
    if (!has_date_) fail(record_.source_line, "the transaction has no date (D line)");
    if (!has_amount_ && !has_u_amount_)
      fail(record_.source_line, "the transaction has no amount (T line)");
    // The check compares whole cents. For example, T-12.50 with $-5.00 and $-7.50 gives 12.50 on
    // both sides after negation. The message negates the sums back to the file's sign.
    if (!record_.splits.empty()) {
      MicroUsd sum = 0;
      for (const auto& split : record_.splits) sum += split.amount;
      if (whole_cents(sum) != whole_cents(record_.amount)) {
        fail(record_.source_line,
             fmt::format("the split amounts add up to {}, not to the transaction's {}",
                         cents_text(whole_cents(-sum).value_or(0)),
                         cents_text(whole_cents(-record_.amount).value_or(0))));
      }
    }
    statement.lines.push_back(std::move(record_));
    // record_ was moved from and is reassigned when the next record opens, so only the flags are
    // reset here.
    record_open_ = has_date_ = has_amount_ = has_u_amount_ = false;
  }

  std::string_view text_;
  std::string path_;
  std::optional<DatePattern> pattern_;
  // The first section is transactions, so a field line before any header reaches the missing-type
  // check in parse.
  Section section_ = Section::kTransactions;
  StatementLine record_;
  bool record_open_ = false;
  bool has_date_ = false;
  bool has_amount_ = false;
  bool has_u_amount_ = false;
};

}  // namespace

bool looks_like_qif(std::string_view text) {
  // Skips a UTF-8 byte order mark and leading blank characters. It then looks only at the first
  // nine characters, lowercased, so "!Type:Bank" and "!ACCOUNT" both count.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n' || text.front() == ' ')) {
    text.remove_prefix(1);
  }
  const std::string head = to_lower_ascii(text.substr(0, 9));
  return head.starts_with("!type:") || head.starts_with("!account") || head.starts_with("!option");
}

Statement read_qif_statement(std::string_view text, const std::string& path,
                             const StatementReadOptions& options) {
  return QifParser(text, path, options).parse();
}

}  // namespace brellow

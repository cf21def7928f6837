/*
 * Reads OFX statements in both SGML and XML form with one hand-written scanner. read_ofx_statement
 * converts the bytes to UTF-8, honouring a Windows-1252 declaration in the header. OfxParser then
 * walks tag by tag, keeping a stack of open aggregates and the STMTTRN being collected. Leaf
 * values fill that transaction's fields, and closing the STMTTRN turns them into a StatementLine.
 * SGML leaves have no closing tags, so a tag counts as a leaf exactly when text follows it. After
 * the scan, finish rejects a file with no OFX element or one that ends inside an element.
 */
#include "brellow/ledgers/statement/ofx_reader.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <vector>

#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/text_encoding.h"

namespace brellow {
namespace {

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A leading byte-order mark goes first, then whitespace of any kind.
std::string_view skip_leading_blanks(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t' ||
                            bytes.front() == '\r' || bytes.front() == '\n')) {
    bytes.remove_prefix(1);
  }
  return bytes;
}

// What the header says of the text's code page: SGML's CHARSET:1252, XML's encoding.
bool declares_windows1252(std::string_view bytes) {
  // Only the first 600 bytes are searched, and only the part before <OFX> (all of them when there
  // is none). Upper-casing makes the match case-insensitive.
  const std::string head = upper_ascii(bytes.substr(0, std::min<std::size_t>(bytes.size(), 600)));
  const std::size_t body = head.find("<OFX>");
  const std::string header = head.substr(0, body);
  return header.find("CHARSET:1252") != std::string::npos ||
         header.find("WINDOWS-1252") != std::string::npos ||
         header.find("ISO-8859-1") != std::string::npos;
}

// "&amp;" and the other entities of SGML and XML text.
std::string decode_entities(std::string_view text) {
  static const std::map<std::string, std::string, std::less<>> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An entity must close with ';' within 10 characters. Otherwise the '&' is copied as it is and
    // scanning goes on at the next character.
    const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (const auto it = named.find(name); it != named.end()) {
      out += it->second;
    } else if (name.size() > 1 && name.front() == '#') {
      // Decimal or hex. ok turns false on a non-digit or once code passes the Unicode maximum, and
      // a rejected or zero reference leaves the '&' literal. Example: "&#233;" gives 233, which is
      // written as two UTF-8 bytes.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      char32_t code = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (const char c : name.substr(hex ? 2 : 1)) {
        const int digit = (c >= '0' && c <= '9')          ? c - '0'
                          : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                          : -1;
        if (digit < 0 || code > 0x10FFFF) ok = false;
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit < 0 ? 0 : digit);
      }
      if (!ok || code == 0 || code > 0x10FFFF) {
        out += text[i];
        continue;
      }
      // Standard UTF-8 encoding, using one to four bytes chosen by the code point's range.
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out += text[i];
      continue;
    }
    // The loop's increment then steps past the ';'.
    i = end;
  }
  return out;
}

struct OpenElement {
  std::string name;
  std::size_t line = 0;
};

// The fields of one STMTTRN as they are read.
struct TransactionFields {
  std::size_t line = 0;
  // Each field keeps the line it was read on, so errors can point at the field itself rather than
  // at the transaction.
  std::map<std::string, std::pair<std::string, std::size_t>> values;  // name -> (value, line)

  const std::string* find(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second.first;
  }
};

class OfxParser {
 public:
  // line_ advances only through count_lines. Each stretch of text must be counted exactly once,
  // and in order, for errors to name the right line.
  OfxParser(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

  Statement parse(StatementFileFormat format) {
    Statement statement;
    statement.path = path_;
    statement.format = format;
    std::size_t i = 0;
    // Text before the next '<' is counted only for line numbers; outside a tag it carries no data.
    while (i < text_.size()) {
      const std::size_t open = text_.find('<', i);
      if (open == std::string::npos) break;
      count_lines(i, open);
      i = read_markup(open, statement);
    }
    count_lines(i, text_.size());
    finish(statement);
    statement.currency = currency_;
    return statement;
  }

 private:
  [[noreturn]] void fail(std::size_t line, const std::string& message) const {
    throw StatementReadError(statement_error_text(path_, line, message));
  }

  void count_lines(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (text_[k] == '\n') ++line_;
    }
  }

  // Reads the markup at text_[open] and the text after it; returns where reading goes on.
  std::size_t read_markup(std::size_t open, Statement& statement) {
    // Comments and processing instructions, such as the XML declaration and the OFX header
    // instruction, carry no statement data.
    if (text_.compare(open, 4, "<!--") == 0) return skip_to(open, "-->");
    if (text_.compare(open, 2, "<?") == 0) return skip_to(open, "?>");
    const std::size_t close = text_.find('>', open);
    const std::size_t next_open = text_.find('<', open + 1);
    // A '<' before the '>' means the tag never closed.
    if (close == std::string::npos || (next_open != std::string::npos && next_open < close)) {
      fail(line_, "a tag is not finished; the file may be cut short");
    }
    // Taken before the tag's own lines are counted, so errors name the line where the tag begins.
    const std::size_t tag_line = line_;
    count_lines(open, close);
    const std::string_view tag = std::string_view(text_).substr(open + 1, close - open - 1);
    const std::size_t after = close + 1;
    if (!tag.empty() && tag.front() == '/') {
      close_element(upper_ascii(trim(tag.substr(1))), statement);
      return after;
    }
    std::string name = upper_ascii(trim(tag));
    // The upper-cased name still holds the '/', so such a tag is skipped without opening anything.
    const bool self_closing = !name.empty() && name.back() == '/';
    if (self_closing) return after;
    const std::size_t text_end = std::min(text_.find('<', after), text_.size());
    const std::string value =
        decode_entities(trim(std::string_view(text_).substr(after, text_end - after)));
    count_lines(after, text_end);
    // Only tags with no text after them become open aggregates. Leaves are not pushed, so an XML
    // leaf's closing tag later matches nothing.
    if (value.empty()) {
      open_.push_back({std::move(name), tag_line});
      on_open(open_.back(), statement);
    } else {
      on_leaf(name, value, tag_line);
    }
    return text_end;
  }

  std::size_t skip_to(std::size_t from, std::string_view end_mark) {
    const std::size_t end = text_.find(end_mark, from);
    if (end == std::string::npos) fail(line_, "markup is not finished; the file may be cut short");
    count_lines(from, end);
    return end + end_mark.size();
  }

  // The last card or bank aggregate seen decides the statement's kind.
  void on_open(const OpenElement& element, Statement& statement) {
    if (element.name == "OFX") seen_ofx_ = true;
    if (element.name == "CREDITCARDMSGSRSV1" || element.name == "CCSTMTRS") {
      statement.kind = StatementKind::kCard;
    } else if (element.name == "BANKMSGSRSV1" || element.name == "STMTRS") {
      statement.kind = StatementKind::kBank;
    } else if (element.name == "STMTTRN") {
      if (current_) fail(element.line, "a transaction begins inside another one");
      current_ = TransactionFields{element.line, {}};
    }
  }

  void on_leaf(const std::string& name, const std::string& value, std::size_t line) {
    if (!current_) {
      // Only the first CURDEF is kept; later ones are ignored.
      if (name == "CURDEF" && currency_.empty()) currency_ = upper_ascii(value);
      return;
    }
    // NAME inside PAYEE stands for the payee's name when the transaction has none.
    if (name == "NAME" && current_->find("NAME")) return;
    // For any field other than NAME, a repeat overwrites the earlier value.
    current_->values[name] = {value, line};
  }

  void close_element(const std::string& name, Statement& statement) {
    // An aggregate closes whatever SGML left open inside it; a closing tag of a leaf
    // (XML) or of nothing open is passed over.
    for (std::size_t depth = open_.size(); depth-- > 0;) {
      if (open_[depth].name != name) continue;
      while (open_.size() > depth) {
        if (open_.back().name == "STMTTRN") statement.lines.push_back(to_line());
        open_.pop_back();
      }
      return;
    }
  }

  StatementLine to_line() {
    // current_ is cleared so the next STMTTRN can open without the nesting error.
    const TransactionFields fields = std::move(*current_);
    current_.reset();
    StatementLine line;
    line.source_line = fields.line;
    const std::string* posted = fields.find("DTPOSTED");
    if (!posted) posted = fields.find("DTUSER");
    if (!posted) fail(fields.line, "the transaction has no date (DTPOSTED)");
    // Only the first eight characters are parsed, so the time and zone suffix of the
    // YYYYMMDDHHMMSS forms is ignored. DTUSER stands in when DTPOSTED is missing.
    const auto date = posted->size() >= 8 ? parse_usual_date(posted->substr(0, 8)) : std::nullopt;
    if (!date)
      fail(fields.values.at(fields.values.contains("DTPOSTED") ? "DTPOSTED" : "DTUSER").second,
           fmt::format("the date \"{}\" is not YYYYMMDD", *posted));
    line.date = *date;
    const std::string* amount_text = fields.find("TRNAMT");
    if (!amount_text) fail(fields.line, "the transaction has no amount (TRNAMT)");
    const auto amount = parse_statement_amount(*amount_text);
    if (!amount) {
      fail(fields.values.at("TRNAMT").second,
           fmt::format("the amount \"{}\" is not a number", *amount_text));
    }
    // OFX amounts are the customer's: a purchase is negative.
    line.amount = -*amount;
    // When the amount is zero, this stores a plain 0 in place of the negated value.
    if (line.amount == 0) line.amount = 0;
    if (const auto* fitid = fields.find("FITID")) line.fitid = *fitid;
    const std::string* name = fields.find("NAME");
    const std::string* memo = fields.find("MEMO");
    // With both fields, NAME becomes the description and MEMO the memo. With only MEMO, it becomes
    // the description and the memo stays empty.
    if (name) {
      line.description = *name;
      if (memo) line.memo = *memo;
    } else if (memo) {
      line.description = *memo;
    }
    if (const auto* number = fields.find("CHECKNUM")) line.number = *number;
    return line;
  }

  void finish(const Statement&) const {
    // Checked in this order, so a file without <OFX> reports that first. A transaction still open
    // is named before any other open aggregate.
    if (!seen_ofx_) fail(0, "no <OFX> element: this is not an OFX statement");
    if (current_) {
      fail(current_->line, "the file ends inside this transaction; it may be cut short");
    }
    if (!open_.empty()) {
      fail(open_.back().line,
           fmt::format("the file ends before <{}> is closed; it may be cut short",
                       open_.back().name));
    }
  }

  std::string text_;
  std::string path_;
  // Lines are numbered from 1.
  std::size_t line_ = 1;
  bool seen_ofx_ = false;
  std::string currency_;  // the first statement's default currency (CURDEF)
  std::vector<OpenElement> open_;
  std::optional<TransactionFields> current_;
};

}  // namespace

bool looks_like_ofx(std::string_view bytes) {
  // Looks only at the first 600 characters after blanks. It accepts an SGML header, a bare <OFX>
  // or an XML declaration followed by the OFX processing instruction.
  const std::string head = upper_ascii(skip_leading_blanks(bytes).substr(0, 600));
  return head.starts_with("OFXHEADER") || head.starts_with("<OFX>") ||
         (head.starts_with("<?XML") && head.find("<?OFX") != std::string::npos);
}

Statement read_ofx_statement(std::string_view bytes, const std::string& path) {
  const std::string text = statement_text_as_utf8(bytes, declares_windows1252(bytes));
  // The XML form is recognised on the converted text, by its declaration after any blanks.
  const bool xml = upper_ascii(skip_leading_blanks(text).substr(0, 5)) == "<?XML";
  OfxParser parser(text, path);
  return parser.parse(xml ? StatementFileFormat::kOfxXml : StatementFileFormat::kOfxSgml);
}

}  // namespace brellow

/*
 * Reads a statement from a file or from bytes in memory, choosing the OFX, QIF or CSV reader by
 * what the content looks like, and gives every line an id that reading the same file again
 * reproduces. OFX is recognised on the raw bytes, and QIF and CSV on the text after conversion to
 * UTF-8. A line's id is its FITID where it has one. Otherwise the id is built from the date and a
 * hash of the date, whole-cent amount and description, followed by a running count of identical
 * lines.
 */
#include "brellow/ledgers/statement/statement_reader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "brellow/ledgers/statement/csv_statement_reader.h"
#include "brellow/ledgers/statement/ofx_reader.h"
#include "brellow/ledgers/statement/qif_reader.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/text_encoding.h"

namespace brellow {
namespace {

// The 64-bit FNV-1a hash. Each byte is taken as unsigned, so bytes above 0x7F hash the same
// whatever the signedness of char.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The id is the ISO date, the key's hash as 16 lowercase hex digits and the occurrence, joined by
// hyphens. The occurrence tells apart lines whose date, amount and description all match.
std::string made_id(const StatementLine& line, int occurrence) {
  const std::string key =
      fmt::format("{}|{}|{}", to_iso_string(line.date),
                  cents_text(whole_cents(line.amount).value_or(0)), line.description);
  return fmt::format("{}-{:016x}-{}", to_iso_string(line.date), fnv1a(key), occurrence);
}

}  // namespace

Statement read_statement_bytes(std::string_view bytes, const std::string& path,
                               const StatementReadOptions& options) {
  // OFX goes to its reader as raw bytes. QIF and CSV are told apart on UTF-8 text with no encoding
  // declared, so bytes that are not valid UTF-8 are read as Windows-1252.
  if (looks_like_ofx(bytes)) return read_ofx_statement(bytes, path);
  const std::string text = statement_text_as_utf8(bytes, false);
  if (looks_like_qif(text)) return read_qif_statement(text, path, options);
  return read_csv_statement(text, path, options);
}

Statement read_statement_file(const std::string& path, const StatementReadOptions& options) {
  // Binary mode hands the reader the file's bytes unchanged.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw StatementReadError(statement_error_text(
        path, 0, fmt::format("cannot open the file: {}", std::strerror(errno))));
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) throw StatementReadError(statement_error_text(path, 0, "cannot read the file"));
  return read_statement_bytes(bytes.str(), path, options);
}

std::vector<std::string> statement_line_ids(const Statement& statement) {
  std::vector<std::string> ids;
  ids.reserve(statement.lines.size());
  std::unordered_map<std::string, int> seen;
  for (const auto& line : statement.lines) {
    if (!line.fitid.empty()) {
      // FITID counts use a "fitid:" prefix so they share the map with the made-id keys without
      // mixing. A FITID "A" seen twice gives "A", then "A#2".
      const int n = ++seen["fitid:" + line.fitid];
      ids.push_back(n == 1 ? line.fitid : fmt::format("{}#{}", line.fitid, n));
      continue;
    }
    const std::string key =
        fmt::format("{}|{}|{}", to_iso_string(line.date),
                    cents_text(whole_cents(line.amount).value_or(0)), line.description);
    // ++seen[key] starts at 1, so the first of three identical lines ends in -1 and the third in
    // -3.
    ids.push_back(made_id(line, ++seen[key]));
  }
  return ids;
}

}  // namespace brellow

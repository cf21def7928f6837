#pragma once

// Where the enriched statement goes: its format and the file, written whole or not at all.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

enum class StatementOutputFormat { kQif, kJournal, kBeancount, kCsv };

// The output file cannot be written; the message names it.
class StatementWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The named format (qif, hledger, beancount, csv) or, when none is named, the one the
// path's extension stands for (.qif, .journal/.hledger/.ledger, .beancount, .csv); none
// when neither says.
std::optional<StatementOutputFormat> statement_output_format(std::string_view format_name,
                                                             const std::filesystem::path& path);

// Writes content to a new file beside path and renames it into place, so path holds the
// whole content or stays as it was. Without replace, an existing path is left alone and
// the write fails. Any failure removes the new file and is a StatementWriteError.
void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           bool replace);

// Whether the two paths name the same file (the output would overwrite the statement).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace brellow

/*
 * Picks the output format for the enriched statement, writes the output file through a StagedFile,
 * and tells whether two paths name one file. statement_output_format and same_file are checks made
 * before writing. write_file_atomically turns every StagedFile failure into a StatementWriteError
 * with a message for the user.
 */
#include "brellow/ledgers/statement/output_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "brellow/engine/base/staged_file.h"
#include "brellow/engine/base/text.h"

namespace brellow {

std::optional<StatementOutputFormat> statement_output_format(std::string_view format_name,
                                                             const std::filesystem::path& path) {
  const std::string name = to_lower_ascii(format_name);
  const std::string extension = to_lower_ascii(path.extension().string());
  // A named format wins over the extension: format "csv" with path "out.qif" gives kCsv, and only
  // an empty name falls back to ".qif". Both are lowercased, so "OUT.QIF" matches too.
  const std::string& key = name.empty() ? extension : name;
  if (key == "qif" || key == ".qif") return StatementOutputFormat::kQif;
  if (key == "hledger" || key == "ledger" || key == ".journal" || key == ".hledger" ||
      key == ".ledger") {
    return StatementOutputFormat::kJournal;
  }
  if (key == "beancount" || key == ".beancount" || key == ".bean") {
    return StatementOutputFormat::kBeancount;
  }
  if (key == "csv" || key == ".csv") return StatementOutputFormat::kCsv;
  return std::nullopt;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           bool replace) {
  try {
    StagedFile staged(path, content);
    if (replace) {
      staged.commit();
    } else {
      staged.commit_as_new();
    }
  } catch (const StagedFileError& failure) {
    // Without replace, EEXIST is reported as the path existing already, with a hint to use
    // --overwrite.
    if (!replace && failure.error_number() == EEXIST) {
      throw StatementWriteError(fmt::format(
          "{} exists already; choose another output file, or replace it with --overwrite",
          path.string()));
    }
    // The action "written" marks a failure while writing the staged content. Any other action is
    // reported as a failure to move the file into place.
    const char* what =
        failure.action() == "written" ? "writing failed" : "cannot put the new file in place";
    throw StatementWriteError(fmt::format("Cannot write {}: {}: {}", path.string(), what,
                                          std::strerror(failure.error_number())));
  }
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  // equivalent needs both files to exist. Otherwise, as for an output not yet written, the weakly
  // canonical paths are compared, so "./out.qif" and "out.qif" still match.
  if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error)) {
    return std::filesystem::equivalent(a, b, error);
  }
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace brellow

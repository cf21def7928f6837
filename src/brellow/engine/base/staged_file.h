#pragma once

// Writing a file so that it is never seen half-written: the new content goes to a
// temporary file beside it, created for the owner alone and complete on disk, until
// commit() renames it over the file. Dropped uncommitted, the temporary file is removed and
// the file keeps its old content. Several staged files committed one after another replace
// their files only once all are written.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

// A staged file that could not be written or could not replace its target. The message
// reads "cannot be written: <reason>" or "cannot be replaced: <reason>".
class StagedFileError : public std::runtime_error {
 public:
  StagedFileError(std::filesystem::path file, std::string_view action, int error_number);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

class StagedFile {
 public:
  StagedFile(std::filesystem::path target, std::string_view content);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { discard(); }

  void commit();

 private:
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

}  // namespace brellow

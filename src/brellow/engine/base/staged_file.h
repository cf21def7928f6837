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
  // What failed: "written" or "replaced".
  const std::string& action() const { return action_; }
  int error_number() const { return error_number_; }

 private:
  std::filesystem::path file_;
  std::string action_;
  int error_number_;
};

class StagedFile {
 public:
  StagedFile(std::filesystem::path target, std::string_view content);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { discard(); }

  void commit();
  // Puts the file in place only where none is: an existing target (even one that appeared
  // meanwhile) stays as it is and the commit fails with EEXIST.
  void commit_as_new();

 private:
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

}  // namespace brellow

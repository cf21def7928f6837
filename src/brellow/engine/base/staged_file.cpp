/*
 * StagedFile writes its content at construction to a hidden temporary file named "." + name + a
 * random suffix in the target's directory. The content is synced and closed before the constructor
 * returns. commit renames the temporary file over the target, and commit_as_new links it without
 * replacing anything. The destructor unlinks whatever temporary file is still recorded. Clearing
 * temporary_ after a successful commit is what stops that unlink.
 */
#include "brellow/engine/base/staged_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace brellow {
namespace {

// Loops because write may take only part of the content, and retries a write interrupted by a
// signal. Any other failure throws with its errno.
void write_all(int fd, std::string_view content, const std::filesystem::path& file) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw StagedFileError(file, "written", errno);
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

StagedFileError::StagedFileError(std::filesystem::path file, std::string_view action,
                                 int error_number)
    : std::runtime_error(
          fmt::format("cannot be {}: {}", action, std::generic_category().message(error_number))),
      file_(std::move(file)),
      action_(action),
      error_number_(error_number) {}

StagedFile::StagedFile(std::filesystem::path target, std::string_view content)
    : target_(std::move(target)) {
  std::string name =
      (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
  // mkostemp creates the file with O_EXCL and mode 0600, so it is never readable by others,
  // not even for a moment.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw StagedFileError(target_, "written", errno);
  // Recorded before writing, so that discard removes the file when writing fails.
  temporary_ = name;
  try {
    write_all(fd, content, target_);
    if (::fsync(fd) != 0) throw StagedFileError(target_, "written", errno);
  } catch (...) {
    ::close(fd);
    discard();
    throw;
  }
  // A failing close can report a delayed write error, so it is checked. errno is saved first
  // because discard's unlink may change it.
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    throw StagedFileError(target_, "written", error);
  }
}

void StagedFile::commit() {
  // rename replaces the target in one step, so a reader sees either the old content or the new.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw StagedFileError(target_, "replaced", errno);
  }
  temporary_.clear();
}

void StagedFile::commit_as_new() {
  // A hard link never replaces an existing file.
  if (::link(temporary_.c_str(), target_.c_str()) != 0) {
    // errno is saved before filesystem::exists, which may change it.
    const int error = errno;
    std::error_code ignored;
    // A file system without hard links: rename, having looked that nothing is there.
    const bool exists = error == EEXIST || std::filesystem::exists(target_, ignored);
    if (!exists && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
      temporary_.clear();
      return;
    }
    throw StagedFileError(target_, "replaced", exists ? EEXIST : error);
  }
  // After the link, both names refer to the same file, so discard removes only the temporary name.
  discard();
}

void StagedFile::discard() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace brellow

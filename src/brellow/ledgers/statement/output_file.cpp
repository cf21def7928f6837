#include "brellow/ledgers/statement/output_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace brellow {
namespace {

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int error) {
  throw StatementWriteError(
      fmt::format("Cannot write {}: {}: {}", path.string(), what, std::strerror(error)));
}

// A new file beside path, created (never opened if it exists) with the usual permissions.
std::pair<int, std::filesystem::path> create_temporary_beside(const std::filesystem::path& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temporary = path;
    temporary += fmt::format(".{:08x}.tmp", random());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {fd, temporary};
    if (errno != EEXIST) fail(path, "cannot create a file in its folder", errno);
  }
  fail(path, "cannot create a file in its folder", EEXIST);
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path,
               const std::filesystem::path& temporary) {
  const auto give_up = [&](const std::string& what) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    fail(path, what, error);
  };
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      give_up("writing failed");
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) give_up("writing failed");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail(path, "writing failed", error);
  }
}

}  // namespace

std::optional<StatementOutputFormat> statement_output_format(std::string_view format_name,
                                                             const std::filesystem::path& path) {
  const std::string name = lower(std::string(format_name));
  const std::string extension = lower(path.extension().string());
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
  const auto [fd, temporary] = create_temporary_beside(path);
  write_all(fd, content, path, temporary);
  if (replace) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      fail(path, "cannot put the new file in place", error);
    }
    return;
  }
  // A hard link never replaces an existing file, so a file that appeared meanwhile stays.
  if (::link(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    // A file system without hard links: rename, having looked that nothing is there.
    if (error != EEXIST && !std::filesystem::exists(path, ignored) &&
        ::rename(temporary.c_str(), path.c_str()) == 0) {
      return;
    }
    ::unlink(temporary.c_str());
    if (error == EEXIST || std::filesystem::exists(path, ignored)) {
      throw StatementWriteError(fmt::format(
          "{} exists already; choose another output file, or replace it with --overwrite",
          path.string()));
    }
    fail(path, "cannot put the new file in place", error);
  }
  ::unlink(temporary.c_str());
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error)) {
    return std::filesystem::equivalent(a, b, error);
  }
  return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

}  // namespace brellow

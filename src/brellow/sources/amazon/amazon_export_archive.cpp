/*
 * Reads the files of Amazon's data export into memory, from a zip archive through libzip or from
 * an unpacked folder. Only names that export_file_kind accepts are kept. Both ways return
 * path-and-contents pairs with '/'-separated relative paths, sorted by path, and each file is
 * capped at MAX_EXPORT_FILE_BYTES. Every failure is a ReportFormatError that names the export and
 * the entry.
 */
#include "brellow/sources/amazon/amazon_export_archive.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

#include "brellow/engine/amazon/report_errors.h"

namespace brellow {
namespace {

// zip_open reports failure as an integer code, so a temporary zip_error_t turns the code into text
// and is then released.
std::string zip_problem(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string archive_problem(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

struct ArchiveCloser {
  // The archive is opened read-only, so discarding it closes it without writing anything.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

Archive open_zip(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    throw ReportFormatError(fmt::format(
        "{} is neither a folder nor a zip file that can be read ({}). Choose the zip file of "
        "Amazon's data export as downloaded, or the folder it unpacks to",
        path.string(), zip_problem(code)));
  }
  return Archive(archive);
}

std::string read_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                       const std::filesystem::path& path) {
  const std::string where = fmt::format("{} (in {})", stat.name, path.string());
  // When the entry's header records a size, that size is checked before anything is read.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > MAX_EXPORT_FILE_BYTES) {
    throw ReportFormatError(fmt::format("{} is too large for an order history", where));
  }
  const Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) {
    throw ReportFormatError(fmt::format("{} cannot be read: {}", where, archive_problem(archive)));
  }
  std::string contents;
  // Reserved only when the size is known, so appending does not reallocate.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) contents.reserve(static_cast<std::size_t>(stat.size));
  char block[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), block, sizeof block);
    if (got < 0) {
      throw ReportFormatError(fmt::format("{} cannot be read: {}", where,
                                          zip_error_strerror(zip_file_get_error(entry.get()))));
    }
    if (got == 0) break;
    // Also checked per block, because the header's size may be missing or may differ from what is
    // inflated. The total never passes the cap.
    if (contents.size() + static_cast<std::size_t>(got) > MAX_EXPORT_FILE_BYTES) {
      throw ReportFormatError(fmt::format("{} is too large for an order history", where));
    }
    contents.append(block, static_cast<std::size_t>(got));
  }
  return contents;
}

std::vector<ExportFile> read_zip(const std::filesystem::path& path) {
  const Archive archive = open_zip(path);
  std::vector<ExportFile> files;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A missing name also fails, since the name decides whether the entry is kept. Entries are
    // numbered from 1 in the message.
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      throw ReportFormatError(fmt::format("{}: entry {} cannot be read: {}", path.string(), i + 1,
                                          archive_problem(archive.get())));
    }
    const std::string name = stat.name;
    // Names ending in '/' are the zip's folder entries.
    if (name.ends_with('/') || !export_file_kind(name)) continue;
    files.push_back({name, read_entry(archive.get(), index, stat, path)});
  }
  return files;
}

std::string read_file(const std::filesystem::path& file, const std::string& where) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw ReportFormatError(fmt::format("{} cannot be read: {}", where, error.message()));
  if (size > MAX_EXPORT_FILE_BYTES) {
    throw ReportFormatError(fmt::format("{} is too large for an order history", where));
  }
  std::ifstream input(file, std::ios::binary);
  // Sized from file_size and read in one go. A file that shrinks in between fails the gcount
  // check.
  std::string contents(static_cast<std::size_t>(size), '\0');
  input.read(contents.data(), static_cast<std::streamsize>(size));
  if (!input || input.gcount() != static_cast<std::streamsize>(size)) {
    throw ReportFormatError(fmt::format("{} cannot be read", where));
  }
  return contents;
}

std::vector<ExportFile> read_folder(const std::filesystem::path& folder) {
  std::vector<ExportFile> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator entries(
      folder, std::filesystem::directory_options::skip_permission_denied, error);
  // An error from the iterator, from increment or from is_regular_file ends the loop and is thrown
  // after it.
  for (; !error && entries != std::filesystem::recursive_directory_iterator();
       entries.increment(error)) {
    if (!entries->is_regular_file(error)) continue;
    // Made relative to the folder with '/' separators, so the name matches the same entry inside
    // the zip.
    const std::string name = entries->path().lexically_relative(folder).generic_string();
    if (!export_file_kind(name)) continue;
    files.push_back({name, read_file(entries->path(), entries->path().string())});
  }
  if (error) {
    throw ReportFormatError(
        fmt::format("The folder {} cannot be read: {}", folder.string(), error.message()));
  }
  return files;
}

}  // namespace

std::vector<ExportFile> read_export_archive(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // When status fails, the status it returns does not count as existing, so an unreachable path is
  // reported as missing.
  if (!std::filesystem::exists(status)) {
    throw ReportFormatError(fmt::format("The Amazon data export {} does not exist", path.string()));
  }
  std::vector<ExportFile> files =
      std::filesystem::is_directory(status) ? read_folder(path) : read_zip(path);
  // Sorting by path makes a zip and its unpacked folder give the same order.
  std::sort(files.begin(), files.end(),
            [](const ExportFile& a, const ExportFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace brellow

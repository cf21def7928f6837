#pragma once

// The files of Amazon's data export that the export reader uses, read from the zip file
// as downloaded or from the folder it unpacks to. Only those files are read, straight
// into memory; nothing is extracted to disk.

#include <filesystem>
#include <vector>

#include "brellow/engine/amazon/export_reader.h"

namespace brellow {

// Files larger than this are no part of an order history; reading stops with an error
// rather than filling the memory.
inline constexpr std::uintmax_t MAX_EXPORT_FILE_BYTES = std::uintmax_t{1} << 30;

// The export's files of a kind the reader uses, with their paths inside the export ('/'
// between parts), sorted by path so that a zip and its folder give the same list. A path
// that is neither a folder nor a readable zip file, a damaged or encrypted entry, or a
// file past MAX_EXPORT_FILE_BYTES is a ReportFormatError naming it.
std::vector<ExportFile> read_export_archive(const std::filesystem::path& path);

}  // namespace brellow

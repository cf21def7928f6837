/*
 * Opens a report file in binary mode behind a shared stream. A folder, or a path that cannot be
 * opened, becomes a runtime_error naming the path.
 */
#include "brellow/engine/amazon/report_stream.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace brellow {

ReportStream ReportStream::open(const std::string& path) {
  if (std::filesystem::is_directory(path)) {
    throw std::runtime_error("can't open '" + path + "': it is a folder, not a file");
  }
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  // errno holds the reason the open failed.
  if (!*file) {
    throw std::runtime_error("can't open '" + path + "': " + std::strerror(errno));
  }
  return ReportStream{path, std::move(file)};
}

}  // namespace brellow

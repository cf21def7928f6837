#pragma once

// A report file opened for reading, together with its path as the person wrote it.
// The stream is shared: a run that is still reading keeps its stream alive even when
// the form replaces the settings' stream with a freshly opened one.

#include <istream>
#include <memory>
#include <string>

namespace brellow {

struct ReportStream {
  std::string path;
  std::shared_ptr<std::istream> stream;

  // Opens path for reading; a file that cannot be opened is a std::runtime_error
  // naming the path and the reason.
  static ReportStream open(const std::string& path);
};

}  // namespace brellow

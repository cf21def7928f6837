#pragma once

// Searching a folder a run wrote to for texts it must not have kept, such as passwords.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace brellow::test_support {

// "<file> holds <text>" for every file under the folder holding one of the texts. A browser
// may still be tidying its profile while this walks it: a folder that vanishes meanwhile took
// its files with it and is skipped, not an error.
inline void add_files_holding(const std::filesystem::path& folder,
                              const std::vector<std::string>& texts,
                              std::vector<std::string>& found) {
  namespace fs = std::filesystem;
  std::error_code vanished;
  for (fs::directory_iterator entry(folder, vanished), end; !vanished && entry != end;
       entry.increment(vanished)) {
    std::error_code ignored;
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
      add_files_holding(entry->path(), texts, found);
    } else if (entry->is_regular_file(ignored)) {
      const std::string content = read_file(entry->path());
      for (const std::string& text : texts) {
        if (content.find(text) != std::string::npos)
          found.push_back(entry->path().string() + " holds " + text);
      }
    }
  }
}

inline std::vector<std::string> files_holding(const std::filesystem::path& folder,
                                              const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  add_files_holding(folder, texts, found);
  return found;
}

}  // namespace brellow::test_support

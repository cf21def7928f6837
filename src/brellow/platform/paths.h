#pragma once

// Where the program keeps its files by default: everything under "Brellow" in the
// person's home folder.

#include <filesystem>

namespace brellow {

// HOME, else the account database's entry; a std::runtime_error when neither is known.
std::filesystem::path home_folder();

// "Brellow" in the home folder.
std::filesystem::path TAGGER_BASE_PATH();
std::filesystem::path log_directory();
std::filesystem::path default_report_download_directory();
std::filesystem::path default_session_directory();
std::filesystem::path default_snapshot_directory();

}  // namespace brellow

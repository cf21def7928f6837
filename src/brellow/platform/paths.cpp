/*
 * Builds the default folders under "Brellow" in the home folder; every call looks the home folder
 * up again, so a changed HOME takes effect on the next call.
 */
#include "brellow/platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace brellow {

std::filesystem::path home_folder() {
  // An empty HOME counts as unset and falls through to the account database entry for the real
  // user id.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr) return entry->pw_dir;
  throw std::runtime_error("The home folder is not known (HOME is not set)");
}

std::filesystem::path TAGGER_BASE_PATH() {
  return home_folder() / "Brellow";
}
std::filesystem::path log_directory() {
  return TAGGER_BASE_PATH() / "Tagger Logs";
}
std::filesystem::path default_report_download_directory() {
  return TAGGER_BASE_PATH() / "Amazon Order Reports";
}
std::filesystem::path default_session_directory() {
  return TAGGER_BASE_PATH() / ".vaskel" / "session";
}
std::filesystem::path default_snapshot_directory() {
  return TAGGER_BASE_PATH() / "Mint Backup";
}

}  // namespace brellow

/*
 * Finds the home folder from HOME when it is set and non-empty, else from the account database
 * entry for the real user id, and throws when neither is known.
 */
#include "brellow/services/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace brellow {

std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr) return entry->pw_dir;
  throw std::runtime_error("The home folder is not known (HOME is not set)");
}

}  // namespace brellow

#pragma once

#include <filesystem>

namespace brellow {

// The person's home folder: HOME, else the account database's entry.
std::filesystem::path home_folder();

}  // namespace brellow

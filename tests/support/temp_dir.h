/*
 * Gives each test its own folder under the system temporary folder, named from two random_device
 * draws, created on construction and removed with its contents on destruction; write adds files
 * and read_file reads any file back whole.
 */
#pragma once

// A fresh folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace brellow::test_support {

class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / unique_name()) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    // Binary mode writes the bytes unchanged, replacing any file of that name.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  static std::string unique_name() {
    std::random_device random;
    return "brellow-test-" + std::to_string(random()) + std::to_string(random());
  }

  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace brellow::test_support

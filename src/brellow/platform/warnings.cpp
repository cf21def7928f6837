/*
 * Keeps every warning text given so far under one mutex, so that each distinct text is written to
 * standard error only once.
 */
#include "brellow/platform/warnings.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace vaskel {
namespace {

struct Given {
  std::mutex mutex;
  std::vector<std::string> texts;
};

Given& given() {
  static Given given;
  return given;
}

}  // namespace

void warn_once(const std::string& text) {
  const std::lock_guard lock(given().mutex);
  // A linear search compares exact texts, so two warnings that differ only in an error message
  // both get written.
  if (std::ranges::find(given().texts, text) != given().texts.end()) return;
  given().texts.push_back(text);
  std::cerr << text << std::endl;
}

std::vector<std::string> warnings_given() {
  const std::lock_guard lock(given().mutex);
  return given().texts;
}

}  // namespace vaskel

#include "brellow/engine/base/calendar.h"

#include <ctime>

#include <fmt/format.h>

namespace brellow {

std::string to_iso_string(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string to_iso_string_or_none(const std::optional<Date>& date) {
  return date ? to_iso_string(*date) : "None";
}

int days_between(const Date& a, const Date& b) {
  return static_cast<int>((std::chrono::sys_days(b) - std::chrono::sys_days(a)).count());
}

Date add_days(const Date& date, int days) {
  return Date(std::chrono::sys_days(date) + std::chrono::days(days));
}

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date(std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
              std::chrono::day(local.tm_mday));
}

}  // namespace brellow

#pragma once

// One object of a service's JSON answer, read member by member. A member that is missing or
// of another type than expected fails with the object's label ("transaction 3 (id 7f3e…)"),
// through the service's own error: Failure::raise(label, what) throws it.

#include <fmt/format.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "brellow/engine/base/calendar.h"

namespace brellow {

// The object's label for messages: its kind and place, and its id when it has a textual one.
inline std::string json_object_label(std::string_view kind, std::size_t index,
                                     const nlohmann::json& object) {
  std::string text = fmt::format("{} {}", kind, index + 1);
  if (object.is_object() && object.contains("id") && object["id"].is_string()) {
    text += fmt::format(" (id {})", object["id"].get<std::string>());
  }
  return text;
}

template <typename Failure>
class JsonObjectReader {
 public:
  using json = nlohmann::json;

  JsonObjectReader(const json& object, std::string label)
      : object_(object), label_(std::move(label)) {
    if (!object.is_object()) fail(fmt::format("is a JSON {}, not an object", object.type_name()));
  }

  const json& member(const char* name) const {
    const auto it = object_.find(name);
    if (it == object_.end()) fail(fmt::format("member \"{}\" is missing", name));
    return *it;
  }
  bool has_value(const char* name) const {
    const auto it = object_.find(name);
    return it != object_.end() && !it->is_null();
  }

  std::string text(const char* name) const {
    const json& value = member(name);
    if (!value.is_string()) fail_type(name, "text");
    return value.get<std::string>();
  }
  // A member that may be null or missing: empty text then.
  std::string optional_text(const char* name) const {
    return has_value(name) ? text(name) : std::string();
  }
  bool flag(const char* name) const {
    const json& value = member(name);
    if (!value.is_boolean()) fail_type(name, "true or false");
    return value.get<bool>();
  }
  bool optional_flag(const char* name) const { return has_value(name) && flag(name); }
  const json& array(const char* name) const {
    const json& value = member(name);
    if (!value.is_array()) fail_type(name, "a list");
    return value;
  }
  Date date(const char* name) const {
    const std::string written = text(name);
    if (const auto date = parse_iso_date(written)) return *date;
    fail(
        fmt::format("member \"{}\" holds \"{}\", which is not a date (YYYY-MM-DD)", name, written));
  }

  const std::string& label() const { return label_; }
  [[noreturn]] void fail(const std::string& what) const { Failure::raise(label_, what); }

 protected:
  [[noreturn]] void fail_type(const char* name, std::string_view expected) const {
    fail(fmt::format("member \"{}\" should be {} but is {}", name, expected, member(name).dump()));
  }

 private:
  const json& object_;
  std::string label_;
};

}  // namespace brellow

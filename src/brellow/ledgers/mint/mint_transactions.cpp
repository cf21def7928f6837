#include "brellow/ledgers/mint/mint_transactions.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <utility>

namespace brellow {
namespace {

using nlohmann::json;

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// Puts an underscore between any character and a following capitalised word
// ("isDebit" -> "is_Debit"). A match ends after the word's lower-case letters, and the
// next match cannot begin inside it: "aBcDe" -> "a_BcDe".
std::string underscore_before_capitalised_words(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  size_t i = 0;
  while (i < s.size()) {
    if (i + 2 < s.size() && is_upper(s[i + 1]) && is_lower(s[i + 2])) {
      size_t end = i + 3;
      while (end < s.size() && is_lower(s[end])) ++end;
      out += s[i];
      out += '_';
      out.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Puts an underscore between a lower-case letter or digit and a following capital.
std::string underscore_before_capitals(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (i + 1 < s.size() && (is_lower(s[i]) || is_digit(s[i])) && is_upper(s[i + 1])) out += '_';
  }
  return out;
}

// The service leaves the year off recent dates. They are never in the future, so a
// month and day later in the year than today belong to last year. (Taking the ISO
// week-numbering year of today instead would put "Dec 30" read on 30 December 2024
// into 2025, a year ahead, and make a whole week of transactions unmatchable.)
int year_of_recent_date(unsigned month, unsigned day, const Date& today) {
  const int year = static_cast<int>(today.year());
  const unsigned today_month = static_cast<unsigned>(today.month());
  const unsigned today_day = static_cast<unsigned>(today.day());
  const bool later_than_today = month > today_month || (month == today_month && day > today_day);
  return later_than_today ? year - 1 : year;
}

// Reads between min_digits and max_digits decimal digits at pos.
std::optional<unsigned> read_number(std::string_view text, size_t& pos, size_t min_digits,
                                    size_t max_digits) {
  size_t end = pos;
  while (end < text.size() && end - pos < max_digits && is_digit(text[end])) ++end;
  if (end - pos < min_digits) return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data() + pos, text.data() + end, value);
  pos = end;
  return value;
}

std::optional<Date> valid_date(int year, unsigned month, unsigned day) {
  const Date date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<unsigned> month_from_abbreviation(std::string_view text) {
  static constexpr std::array<std::string_view, 12> names = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return std::nullopt;
  const std::string lower{to_lower(text[0]), to_lower(text[1]), to_lower(text[2])};
  for (unsigned i = 0; i < names.size(); ++i) {
    if (names[i] == lower) return i + 1;
  }
  return std::nullopt;
}

// "Dec 30", "dec  3": month abbreviation, blanks, day of one or two digits.
std::optional<Date> read_month_name_date(std::string_view text, const Date& today) {
  if (text.size() < 3) return std::nullopt;
  const auto month = month_from_abbreviation(text.substr(0, 3));
  if (!month) return std::nullopt;
  size_t pos = 3;
  if (pos == text.size() || text[pos] != ' ') return std::nullopt;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const auto day = read_number(text, pos, 1, 2);
  if (!day || pos != text.size()) return std::nullopt;
  return valid_date(year_of_recent_date(*month, *day, today), *month, *day);
}

// "12/30/24", "1/2/05": month, day, two-digit year; years 69 to 99 are 1969 to 1999.
std::optional<Date> read_slash_date(std::string_view text) {
  size_t pos = 0;
  const auto month = read_number(text, pos, 1, 2);
  if (!month || pos == text.size() || text[pos++] != '/') return std::nullopt;
  const auto day = read_number(text, pos, 1, 2);
  if (!day || pos == text.size() || text[pos++] != '/') return std::nullopt;
  const auto year = read_number(text, pos, 2, 2);
  if (!year || pos != text.size()) return std::nullopt;
  return valid_date(*year < 69 ? 2000 + *year : 1900 + *year, *month, *day);
}

std::optional<Date> read_mint_date(std::string_view text, const Date& today) {
  if (auto date = read_month_name_date(text, today)) return date;
  return read_slash_date(text);
}

// The fields read from a service object, by converted member name. Members that convert
// to no name here are not used.
enum Field : size_t {
  kId,
  kPid,
  kDate,
  kOdate,
  kAmount,
  kIsDebit,
  kIsPending,
  kIsChild,
  kMerchant,
  kOmerchant,
  kMmerchant,
  kCategory,
  kCategoryId,
  kNote,
  kFieldCount
};

struct FieldName {
  std::string_view field;
  std::string_view member;  // as the service names it, for messages
};

constexpr std::array<FieldName, kFieldCount> kFieldNames = {{
    {"id", "id"},
    {"pid", "pid"},
    {"date", "date"},
    {"odate", "odate"},
    {"amount", "amount"},
    {"is_debit", "isDebit"},
    {"is_pending", "isPending"},
    {"is_child", "isChild"},
    {"merchant", "merchant"},
    {"omerchant", "omerchant"},
    {"mmerchant", "mmerchant"},
    {"category", "category"},
    {"category_id", "categoryId"},
    {"note", "note"},
}};

std::optional<Field> field_of_member(std::string_view member) {
  const std::string name = convertCamel_to_underscores(member);
  for (size_t i = 0; i < kFieldNames.size(); ++i) {
    if (kFieldNames[i].field == name) return static_cast<Field>(i);
  }
  return std::nullopt;
}

// The members of one service object, found by field, with the object's place in the
// download for messages.
class ObjectReader {
 public:
  ObjectReader(const json& object, size_t position) : position_(position) {
    if (!object.is_object()) fail(fmt::format("is a JSON {}, not an object", object.type_name()));
    for (const auto& [key, value] : object.items()) {
      if (const auto field = field_of_member(key)) members_[*field] = {key, &value};
    }
  }

  bool has(Field field) const { return members_[field].value != nullptr; }

  const json& value(Field field) const {
    const auto& member = members_[field];
    if (!member.value) fail(fmt::format("member \"{}\" is missing", kFieldNames[field].member));
    return *member.value;
  }

  std::string text(Field field) const {
    const json& v = value(field);
    if (!v.is_string()) fail_type(field, "a string");
    return v.get<std::string>();
  }

  bool flag(Field field) const {
    const json& v = value(field);
    if (!v.is_boolean()) fail_type(field, "true or false");
    return v.get<bool>();
  }

  json identifier(Field field) const {
    const json& v = value(field);
    if (!v.is_string() && !v.is_number()) fail_type(field, "a string or a number");
    return v;
  }

  Date date(Field field, const Date& today) const {
    const std::string date_text = text(field);
    if (auto date = read_mint_date(date_text, today)) return *date;
    fail(fmt::format("member \"{}\" holds \"{}\", which is not a date", member_name(field),
                     date_text));
  }

  // Money text ("$1,234.56", unreadable text is 0) or a plain number of dollars.
  MicroUsd money(Field field) const {
    const json& v = value(field);
    if (v.is_string()) return parse_usd_as_micro_usd(v.get_ref<const std::string&>());
    if (v.is_number()) return usd_to_micro_usd(round_usd(v.get<double>()));
    fail_type(field, "money text or a number");
  }

  long long integer(Field field) const {
    const json& v = value(field);
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      long long number = 0;
      const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), number);
      if (error == std::errc() && end == s.data() + s.size() && !s.empty()) return number;
    }
    fail_type(field, "a whole number");
  }

 private:
  struct Member {
    std::string_view key;
    const json* value = nullptr;
  };

  std::string_view member_name(Field field) const {
    return members_[field].value ? members_[field].key : kFieldNames[field].member;
  }

  [[noreturn]] void fail_type(Field field, std::string_view expected) const {
    fail(fmt::format("member \"{}\" should be {} but is {}", member_name(field), expected,
                     value(field).dump()));
  }

  [[noreturn]] void fail(const std::string& what) const {
    std::string label = fmt::format("Mint transaction {}", position_ + 1);
    if (has(kId) && (members_[kId].value->is_string() || members_[kId].value->is_number())) {
      label += fmt::format(" (id {})", identifier_text(*members_[kId].value));
    }
    throw TransactionReadError(fmt::format("{}: {}", label, what));
  }

  size_t position_;
  std::array<Member, kFieldCount> members_{};
};

// Every member the run reads is required, so a missing one is reported at once, with
// the object's place, rather than surfacing later as an empty description or category.
// Only pid is optional: it is present on split children alone.
Transaction read_transaction(const json& object, size_t position, const Date& today) {
  const ObjectReader reader(object, position);
  Transaction t;
  t.id = reader.identifier(kId);
  if (reader.has(kPid) && !reader.value(kPid).is_null()) t.parent_id = reader.identifier(kPid);
  t.date = reader.date(kDate, today);
  t.original_date = reader.date(kOdate, today);
  t.is_debit = reader.flag(kIsDebit);
  const MicroUsd amount = reader.money(kAmount);
  t.amount = t.is_debit ? amount : -amount;
  t.is_pending = reader.flag(kIsPending);
  t.is_child = reader.flag(kIsChild);
  t.merchant = reader.text(kMerchant);
  t.original_merchant = reader.text(kOmerchant);
  t.ledger_merchant = reader.text(kMmerchant);
  t.category = reader.text(kCategory);
  t.category_id = reader.integer(kCategoryId);
  t.note = reader.text(kNote);
  return t;
}

}  // namespace

std::string convertCamel_to_underscores(std::string_view name) {
  std::string blanks_replaced(name);
  for (char& c : blanks_replaced) {
    if (c == ' ') c = '_';
  }
  std::string converted =
      underscore_before_capitals(underscore_before_capitalised_words(blanks_replaced));
  for (char& c : converted) c = to_lower(c);
  return converted;
}

Date parse_mint_date(std::string_view text, const Date& today) {
  if (auto date = read_mint_date(text, today)) return *date;
  throw TransactionReadError(fmt::format("\"{}\" is not a Mint date", text));
}

std::vector<TransactionPtr> parse_from_json(std::span<const nlohmann::json> objects,
                                            const Date& today, ProgressSink* progress) {
  std::vector<TransactionPtr> records;
  records.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    records.push_back(std::make_shared<Transaction>(read_transaction(objects[i], i, today)));
    if (progress) progress->next();
  }
  return records;
}

}  // namespace brellow

/*
 * Checks the Mint formatting helpers: parsing both service date forms relative to a given today,
 * the exact JSON text sent to services, the rnd stamp, per-session request ids, and that a closed
 * session refuses requests.
 */
#include "brellow/ledgers/mint/mint_format.h"

#include <gtest/gtest.h>

#include <regex>

#include "brellow/ledgers/mint/mint_session.h"

namespace vaskel {
namespace {

using namespace std::chrono;

// today anchors month-and-day dates that carry no year.
struct DateCase {
  std::string name;
  std::string text;
  year_month_day today;
  std::optional<year_month_day> expected;  // none: an error
};

class JsonDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(JsonDateTest, ReadsBothFormsOfTheServicesDates) {
  const DateCase& c = GetParam();
  // A parsed date must equal local_days of the expected day, that is, its midnight.
  if (c.expected) {
    EXPECT_EQ(json_date_to_datetime(c.text, c.today), local_days(*c.expected));
  } else {
    EXPECT_THROW(json_date_to_datetime(c.text, c.today), std::runtime_error);
  }
}

constexpr year_month_day kMidYear = 2024y / June / 15d;

// With today 2024-06-15, "Mar 5" is 2024 but "DEC 13" is 2023, since a month-day after today falls
// in the previous year. A day equal to today stays in the current year even where the ISO week
// year differs. Year 69 becomes 1969 while 68 becomes 2068. Four-digit years, unknown months,
// impossible days and empty text throw.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonDateTest,
    ::testing::Values(
        DateCase{"abbreviation", "Mar 5", kMidYear, 2024y / March / 5d},
        DateCase{"two_digit_day_any_case", "DEC 13", kMidYear, 2023y / December / 13d},
        DateCase{"full_date", "03/05/19", kMidYear, 2019y / March / 5d},
        DateCase{"one_digit_parts", "3/5/19", kMidYear, 2019y / March / 5d},
        DateCase{"year_69_is_1969", "12/31/69", kMidYear, 1969y / December / 31d},
        DateCase{"year_68_is_2068", "01/01/68", kMidYear, 2068y / January / 1d},
        // Around New Year the ISO week year differs from the calendar year;
        // a date of this year must stay in this year.
        DateCase{"late_december_day", "Dec 30", 2024y / December / 30d, 2024y / December / 30d},
        DateCase{"early_january_day", "Jan 1", 2021y / January / 1d, 2021y / January / 1d},
        DateCase{"no_such_day", "Feb 30", kMidYear, std::nullopt},
        DateCase{"unknown_month", "Foo 3", kMidYear, std::nullopt},
        DateCase{"four_digit_year", "03/05/2019", kMidYear, std::nullopt},
        DateCase{"empty", "", kMidYear, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ServiceJsonTextTest, SpacesAfterSeparatorsAndEscapesNonAscii) {
  nlohmann::ordered_json request;
  request["args"]["propertyName"] = "hide_duplicates";
  request["args"]["list"] = nlohmann::ordered_json::array({1, false, nullptr});
  request["args"]["empty"] = nlohmann::ordered_json::array();
  request["service"] = "Caf\xC3\xA9 \"\xF0\x9F\x98\x80\"";
  request["id"] = "42";
  EXPECT_EQ(
      service_json_text(nlohmann::ordered_json::array({request})),
      R"([{"args": {"propertyName": "hide_duplicates", "list": [1, false, null], "empty": []}, )"
      R"("service": "Caf\u00e9 \"\ud83d\ude00\"", "id": "42"}])");
}

// format_rnd writes the seconds, then the second argument zero-padded to three digits:
// (1700000000, 7) gives "1700000000007". get_rnd must start with a seconds count no earlier than
// the one read before the call, and end in a value of at most 998.
TEST(RndTest, SecondsThenExactlyThreeDigits) {
  EXPECT_EQ(format_rnd(1700000000, 7), "1700000000007");
  EXPECT_EQ(format_rnd(1700000000, 0), "1700000000000");
  EXPECT_EQ(format_rnd(1700000000, 998), "1700000000998");
  const auto before = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const std::string rnd = Mint::get_rnd();
  ASSERT_TRUE(std::regex_match(rnd, std::regex(R"(\d+\d{3})")));
  EXPECT_GE(std::stoll(rnd.substr(0, rnd.size() - 3)), before);
  EXPECT_LE(std::stoi(rnd.substr(rnd.size() - 3)), 998);
}

// Each Mint instance has its own counter, starting at 42 and rising by one per call.
TEST(RequestIdTest, EachSessionCountsFrom42) {
  Mint first, second;
  EXPECT_EQ(first.get_request_id_str(), "42");
  EXPECT_EQ(first.get_request_id_str(), "43");
  EXPECT_EQ(second.get_request_id_str(), "42");
}

// A never-opened session closes without error, and get then throws std::logic_error.
TEST(ClosedSessionTest, SendsNothingAndClosesQuietly) {
  Mint mint;
  mint.close();
  EXPECT_THROW(mint.get("http://127.0.0.1:9/"), std::logic_error);
}

}  // namespace
}  // namespace vaskel

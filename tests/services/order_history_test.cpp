/*
 * Browserless tests of the order-history helpers: report and account names, file paths built from
 * names, XPath literals, the report page addresses, charset decoding of downloads, the header
 * check that tells a report from something else, reuse of files already on disk, and empty
 * credentials. Each test calls one helper directly with fixed inputs and compares its result or
 * its error message.
 */
#include "brellow/sources/amazon/order_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <fstream>

#include "brellow/engine/base/logging.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "support/temp_dir.h"
#include "brellow/browser/locator.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::TempDir;

TEST(OrderHistoryNames, ReportNamesWriteTwoDigitDaysAndEnglishMonths) {
  // The account is the text before the first @, and dates are written as two-digit days and
  // three-letter months.
  EXPECT_EQ(
      report_name(account_name("shopper@example.com"), "Items", 2019y / 1 / 1, 2019y / 3 / 31),
      "shopper Items from 01 Jan 2019 to 31 Mar 2019");
  EXPECT_EQ(report_name(account_name("no-at-sign"), "Refunds", 2021y / 12 / 5, 2022y / 2 / 9),
            "no-at-sign Refunds from 05 Dec 2021 to 09 Feb 2022");
  // With two @ signs the account stops at the first one.
  EXPECT_EQ(account_name("a@b@example.com"), "a");
}

struct FileNameCase {
  std::string report_name;
  std::string file_name;
};

class ReportFileNames : public ::testing::TestWithParam<FileNameCase> {};

// The file name is the report name plus .csv with unsafe characters replaced, it is always inside
// the directory, and the same name always gives the same path.
TEST_P(ReportFileNames, StayInsideTheDirectoryAndAreStable) {
  const fs::path directory = "/downloads/reports";
  const fs::path file = report_file_path(directory, GetParam().report_name);
  EXPECT_EQ(file.filename().string(), GetParam().file_name);
  EXPECT_EQ(file.parent_path(), directory);
  EXPECT_EQ(report_file_path(directory, GetParam().report_name), file);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportFileNames,
    ::testing::Values(FileNameCase{"shopper Items from 01 Jan 2019 to 31 Mar 2019",
                                   "shopper Items from 01 Jan 2019 to 31 Mar 2019.csv"},
                      FileNameCase{"../../etc/x Items", "___.._etc_x Items.csv"},
                      FileNameCase{"..", "___csv"},
                      FileNameCase{"o'neil\"/..\\x Orders", "o'neil__.._x Orders.csv"},
                      FileNameCase{"a\tb\nc\x7f<>:|?* Refunds", "a_b_c_______ Refunds.csv"},
                      FileNameCase{"", "_csv"}));

TEST(OrderHistoryXPath, LiteralsStandForTheTextWhateverQuotesItHolds) {
  EXPECT_EQ(vaskel::xpath_string_literal("plain"), "'plain'");
  // Text with a single quote but no double quote goes in double quotes; text with both is split
  // into pieces joined by concat.
  EXPECT_EQ(vaskel::xpath_string_literal("o'neil"), "\"o'neil\"");
  EXPECT_EQ(vaskel::xpath_string_literal("say \"hi\""), "'say \"hi\"'");
  EXPECT_EQ(vaskel::xpath_string_literal("o'n\"e'"), "concat('o',\"'\",'n\"e',\"'\")");
  EXPECT_EQ(vaskel::xpath_string_literal("'\"'"), "concat(\"'\",'\"',\"'\")");
  // The name becomes one XPath literal, so its quotes cannot end the string early.
  EXPECT_EQ(get_report_download_link_xpath("x' or '1'='1"),
            "//td[contains(text(), \"x' or '1'='1\")]/..//td/a[text()='Download']");
}

TEST(OrderHistoryUrls, AccountSwitchLeadsToTheReportPageWithEncodedAddresses) {
  EXPECT_EQ(order_history_report_url("https://www.amazon.com"),
            "https://www.amazon.com/gp/b2b/reports");
  // The report page address goes inside the switch address as the percent-encoded yshURL
  // parameter.
  EXPECT_EQ(order_history_url_via_switch_account_login("https://www.amazon.com"),
            "https://www.amazon.com/gp/navigation/redirector.html/ref=sign-in-redirect?ie=UTF8"
            "&associationHandle=usflex&currentPageURL=https%3A%2F%2Fwww.amazon.com%2Fgp%2Fyourstore"
            "%2Fhome%3Fie%3DUTF8%26ref_%3Dnav_youraccount_switchacct&pageType=&switchAccount=picker"
            "&yshURL=https%3A%2F%2Fwww.amazon.com%2Fgp%2Fb2b%2Freports");
}

struct CharsetCase {
  std::string name;
  std::string body;
  std::string content_type;
  std::string text;
};

class ResponseText : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(ResponseText, ArrivesAsUtf8) {
  EXPECT_EQ(response_text_as_utf8(GetParam().body, GetParam().content_type), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, ResponseText,
    ::testing::Values(
        CharsetCase{"NamedUtf8", "Caf\xc3\xa9", "text/csv; charset=UTF-8", "Caf\xc3\xa9"},
        CharsetCase{"NamedLatin1Quoted", "Caf\xe9", "text/csv;Charset=\"iso-8859-1\"",
                    "Caf\xc3\xa9"},
        CharsetCase{"TextWithoutCharsetIsLatin1", "Caf\xe9", "text/csv", "Caf\xc3\xa9"},
        CharsetCase{"TextWithoutCharsetEvenIfUtf8", "Caf\xc3\xa9", "text/plain",
                    "Caf\xc3\x83\xc2\xa9"},
        CharsetCase{"OtherTypeDetectedUtf8", "Caf\xc3\xa9", "application/octet-stream",
                    "Caf\xc3\xa9"},
        CharsetCase{"OtherTypeDetectedLatin1", "Caf\xe9", "application/octet-stream",
                    "Caf\xc3\xa9"},
        CharsetCase{"NoTypeDetectedUtf16",
                    std::string("\xff\xfe"
                                "C\0a\0f\0\xe9\0",
                                10),
                    "", "Caf\xc3\xa9"}),
    [](const auto& info) { return info.param.name; });

TEST(ResponseText, UnknownOrBrokenCharsetIsAnErrorNamingIt) {
  EXPECT_THAT([] { response_text_as_utf8("x", "text/csv; charset=klingon-9"); },
              ::testing::ThrowsMessage<ReportDownloadError>(::testing::HasSubstr("klingon-9")));
  // Bytes that are not valid in the declared charset also raise an error.
  EXPECT_THROW(response_text_as_utf8("Caf\xe9", "text/csv; charset=utf-8"), ReportDownloadError);
}

struct ArrivalCase {
  std::string name;
  std::string short_name;
  std::string text;
  std::string arrived;  // empty: accepted as the report
};

class ReportHeaderTest : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(ReportHeaderTest, OnlyTheKindsHeaderLineIsAcceptedAsItsReport) {
  const ArrivalCase& c = GetParam();
  const std::string report = "shopper " + c.short_name + " from 01 Jan 2019 to 31 Mar 2019";
  // An empty arrived field marks text that must pass the check.
  if (c.arrived.empty()) {
    EXPECT_NO_THROW(check_report_header(c.short_name, report, c.text));
    return;
  }
  EXPECT_THAT([&] { check_report_header(c.short_name, report, c.text); },
              ::testing::ThrowsMessage<ReportDownloadError>(::testing::HasSubstr(
                  "The " + c.short_name + " report '" + report +
                  "' that was downloaded is not a report: " + c.arrived + " arrived instead")));
}

const std::string kItemsHeader =
    "Order Date,Order ID,Title,Category,ASIN/ISBN,Quantity,Item Total\r\n1/2/19,1,Pen,,,1,$1\r\n";

// A report passes when its first line is the header of its own kind, even after a byte order mark
// or in quotes, and an empty report passes. Another kind's header is rejected, quoting here its
// first 60 characters. HTML is spotted after a leading newline or as a fragment, and JSON is
// spotted too.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, ReportHeaderTest,
    ::testing::Values(
        ArrivalCase{"items", "Items", kItemsHeader, ""},
        ArrivalCase{"quoted_with_byte_order_mark", "Refunds",
                    "\xef\xbb\xbf\"Order ID\",\"Refund Date\",\"Refund Amount\"\n", ""},
        ArrivalCase{"empty_report", "Orders", "", ""},
        ArrivalCase{
            "another_kind", "Orders", kItemsHeader,
            "text beginning \"Order Date,Order ID,Title,Category,ASIN/ISBN,Quantity,Item T\""},
        ArrivalCase{"sign_in_page", "Items",
                    "\n<!DOCTYPE html>\n<html><head><title>Sign-In</title></head></html>",
                    "an HTML page"},
        ArrivalCase{"fragment", "Items", "<div>Please sign in</div><body>", "an HTML page"},
        ArrivalCase{"json", "Refunds", R"({"error": "throttled"})", "a JSON document"}),
    [](const auto& info) { return info.param.name; });

TEST(FetchOrderHistory, ReusesAllThreeFilesWithoutBrowserOrProgress) {
  TempDir downloads;
  const fs::path directory = downloads.path() / "new" / "reports";
  // Nested folders, so the files are found in the directory as given.
  fs::create_directories(directory);
  for (const ReportKind& kind : REPORT_KINDS) {
    const std::string name = report_name("shopper", kind.short_name, 2019y / 1 / 1, 2019y / 3 / 31);
    std::ofstream(report_file_path(directory, name)) << kind.short_name;
  }
  int sinks = 0;
  const ProgressFactory counting = [&](const std::string& message, int maximum) {
    ++sinks;
    return no_progress_factory(message, maximum);
  };
  OrderHistoryEnvironment environment;
  // Any attempt to start a driver from here would fail, so the test only passes if every report
  // comes from disk.
  environment.driver_folder = "/nonexistent/no-driver-may-start";
  const OrderHistoryReports reports = fetch_order_history(
      {directory, 2019y / 1 / 1, 2019y / 3 / 31, "shopper", "", std::nullopt, true}, counting,
      environment);
  // Reusing files creates no progress sink at all.
  EXPECT_EQ(sinks, 0);
  const auto content = [](const ReportStream& report) {
    return std::string(std::istreambuf_iterator<char>(*report.stream), {});
  };
  EXPECT_EQ(content(reports.items), "Items");
  EXPECT_EQ(content(reports.orders), "Orders");
  EXPECT_EQ(content(reports.refunds), "Refunds");
  EXPECT_EQ(fs::path(reports.refunds.path).parent_path(), directory);
}

// The run cannot go on: the line is logged and the run ends with a FatalRunError, which the
// console program turns into status 1 and the window shows; the process itself goes on.
TEST(FetchOrderHistoryTest, EmptyCredentialsAfterThePromptEndTheRun) {
  std::vector<std::string> asked;
  const ConsoleQuestion no_answer = [&](const std::string& prompt) -> std::optional<std::string> {
    asked.push_back(prompt);
    return std::nullopt;
  };
  // No answer at the prompt leaves the email empty, and that ends the run.
  EXPECT_THAT([&] { get_email("", no_answer); },
              ::testing::ThrowsMessage<FatalRunError>(::testing::StrEq("Empty Amazon email.")));
  EXPECT_THAT([&] { get_password("", no_answer); },
              ::testing::ThrowsMessage<FatalRunError>(::testing::StrEq("Empty Amazon password.")));
  EXPECT_THAT(asked, ::testing::ElementsAre("Amazon email: ", "Amazon password: "));
  // A password given in advance is returned without a prompt.
  EXPECT_EQ(get_password("given", no_answer), "given");
}

}  // namespace
}  // namespace brellow

#pragma once

// Fetching Amazon's order-history reports through Chrome: sign in through the
// account-switch page, request the Items, Orders and Refunds reports for a date range,
// wait until each is ready and download it with the browser's cookies. A report already
// downloaded for the same account and dates is recognised by its file and reused.
// The password is only typed into the browser; it is never logged or written.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brellow/engine/amazon/report_fetcher.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/platform/endpoints.h"
#include "brellow/browser/webdriver.h"

namespace brellow {

inline constexpr int ORDER_HISTORY_PROCESS_TIMEOUT_S = 60;
inline constexpr int ORDER_HISTORY_LOGIN_TIMEOUT_S = 300;
// The largest report body accepted (years of orders are far smaller).
inline constexpr std::size_t MAX_REPORT_BYTES = std::size_t(1) << 30;

struct ReportKind {
  std::string_view short_name;   // in the report name and the progress messages
  std::string_view report_type;  // the report form's value
};
// Always handled in this order, which is also the order of OrderHistoryReports.
inline constexpr std::array<ReportKind, 3> REPORT_KINDS = {
    {{"Items", "ITEMS"}, {"Orders", "SHIPMENTS"}, {"Refunds", "REFUNDS"}}};

// ORDER_HISTORY_REPORT_URL of a storefront.
std::string order_history_report_url(std::string_view storefront_origin);
// ORDER_HISTORY_URL_VIA_SWITCH_ACCOUNT_LOGIN: the account-switch redirector that ends on
// the report page.
std::string order_history_url_via_switch_account_login(std::string_view storefront_origin);

// The part of the address before its first "@" (all of it when there is none).
std::string account_name(std::string_view email);
// "shopper Items from 01 Jan 2019 to 31 Mar 2019": typed into the report form, looked for
// on the report page and, made safe, the file's name.
std::string report_name(std::string_view account, std::string_view short_name, const Date& start,
                        const Date& end);
// The report's file in the directory: the report name plus ".csv", with path separators,
// control characters, characters that file systems refuse and leading dots written as
// "_", so that the file stays inside the directory and the same name always maps to the
// same file.
std::filesystem::path report_file_path(const std::filesystem::path& directory,
                                       std::string_view report_name);
// A link reading Download in the table row whose cell contains the report name.
std::string get_report_download_link_xpath(std::string_view report_name);

// A response body as UTF-8 text: by the charset its Content-Type names; without one, a
// text type as ISO-8859-1 and anything else by its bytes (a byte-order mark, valid UTF-8,
// else ISO-8859-1). A charset that cannot be decoded is a ReportDownloadError.
std::string response_text_as_utf8(std::string_view body, std::string_view content_type);

// A report could not be downloaded or stored.
class ReportDownloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OrderHistoryTimings {
  std::chrono::milliseconds implicit_wait{std::chrono::seconds(2)};
  std::chrono::milliseconds login_timeout{std::chrono::seconds(ORDER_HISTORY_LOGIN_TIMEOUT_S)};
  std::chrono::milliseconds report_timeout{std::chrono::seconds(ORDER_HISTORY_PROCESS_TIMEOUT_S)};
};

// Prompt in, the answer out; none at the end of input.
using ConsoleQuestion = std::function<std::optional<std::string>(const std::string& prompt)>;

// What a fetch takes from its surroundings; the defaults are the real ones, tests
// shorten the waits and answer the console.
// The timings a fetch starts with: the defaults above, unless a test build of a whole
// program has set shorter ones for the process.
OrderHistoryTimings default_order_history_timings();
void set_default_order_history_timings(const OrderHistoryTimings& timings);

struct OrderHistoryEnvironment {
  OrderHistoryTimings timings = default_order_history_timings();
  ConsoleQuestion ask_line;    // prompt_line when empty
  ConsoleQuestion ask_secret;  // prompt_secret when empty
  // Where the driver executable is looked for (and put); the home folder when absent.
  std::optional<std::filesystem::path> driver_folder;
};

// The address, asked at the console when empty; still empty ends the program (status 1).
std::string get_email(const std::string& email, const ConsoleQuestion& ask_line);
// The password, asked without echo when empty; still empty ends the program (status 1).
std::string get_password(const std::string& password, const ConsoleQuestion& ask_secret);

// Starts Chrome and signs into the storefront; the browser is on the report page when
// this returns. The browser is ended at process exit if nobody has ended it by then. A
// login that does not reach the report page in time ends the program (status 1).
std::shared_ptr<vaskel::WebDriver> get_amzn_driver(
    const std::string& email, const std::function<std::string()>& password,
    const std::optional<std::filesystem::path>& session_path, bool headless,
    const vaskel::Endpoints& endpoints, const OrderHistoryEnvironment& environment);

// Fills in and sends the report form, unless the report is already listed as ready.
void request_report(vaskel::WebDriver& driver, std::string_view report_name,
                    std::string_view report_type, const Date& start, const Date& end);

// A ReportDownloadError unless the text's first line is the header of a report of that
// kind (short_name as in REPORT_KINDS); the message names the report and what arrived
// instead ("an HTML page", say). Empty text passes: it is Amazon's empty report.
void check_report_header(std::string_view short_name, std::string_view report_name,
                         const std::string& text);

// Downloads the listed report into the file, which must not exist yet; an answer that is
// not a report of that kind leaves no file. The browser's cookies go along only over
// https, or over http when the storefront itself is http.
void download_report(vaskel::WebDriver& driver, std::string_view report_name,
                     std::string_view short_name, const std::filesystem::path& report_file,
                     std::string_view storefront_origin);

// The three reports for the account and dates, reusing files in the directory and
// fetching the missing ones in one browser.
OrderHistoryReports fetch_order_history(
    const ReportRequest& request, const ProgressFactory& progress_factory = no_progress_factory,
    const OrderHistoryEnvironment& environment = {});

// The tagging run's report fetcher.
class BrowserReportFetcher final : public ReportFetcher {
 public:
  explicit BrowserReportFetcher(OrderHistoryEnvironment environment = {})
      : environment_(std::move(environment)) {}
  OrderHistoryReports fetch(const ReportRequest& request,
                            const ProgressFactory& progress_factory) override;

 private:
  OrderHistoryEnvironment environment_;
};

}  // namespace brellow

/*
 * Gets Amazon's Items, Orders and Refunds reports for a date range as CSV files by driving Chrome
 * through the storefront's report page. fetch_order_history names each report from the account and
 * dates and reuses files already in the download folder. Only for a missing report does it sign
 * in, request the report, wait for its link and download it. Each download is checked for its
 * header columns, written aside and then renamed, so a file with the report's name always holds a
 * checked report. The three files are then opened as streams.
 */
#include "brellow/sources/amazon/order_history.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/base/text.h"
#include "brellow/engine/base/logging.h"
#include "brellow/platform/paths.h"
#include "brellow/platform/console.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/platform/charset.h"
#include "brellow/browser/chrome.h"
#include "brellow/platform/exit_actions.h"
#include "brellow/platform/http_client.h"
#include "brellow/browser/locator.h"
#include "brellow/platform/settable_default.h"
#include "brellow/browser/wait.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using vaskel::By;
using vaskel::WebDriver;

spdlog::logger& log() {
  // The logger is looked up once and kept for the rest of the process.
  static const auto logger = get_logger(ORDER_HISTORY_LOG);
  return *logger;
}

[[noreturn]] void end_with(spdlog::level::level_enum level, const std::string& line) {
  // Logged before throwing, so the line reaches the log even when the caller only reports the
  // exception.
  log().log(level, line);
  throw FatalRunError(line);
}

// Written out rather than taken from the locale: the name must match on every machine.
constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string day_month_year(const Date& date) {
  // The month indexes the table from 1, so month 3 picks "Mar". Day 5 prints as "05", and the year
  // has at least four digits.
  return fmt::format("{:02} {} {:04}", unsigned(date.day()),
                     kMonthAbbreviations[unsigned(date.month()) - 1], int(date.year()));
}

bool is_unsafe_in_file_name(unsigned char c) {
  // Control characters and the listed characters are replaced in file names. Everything else,
  // non-ASCII bytes included, is kept.
  return c < 0x20 || c == 0x7f ||
         std::string_view("/\\<>:\"|?*").find(char(c)) != std::string_view::npos;
}

bool is_present(WebDriver& driver, const By& by) {
  // find_elements gives an empty list instead of throwing when nothing matches.
  return !driver.find_elements(by).empty();
}

const By kReportConfirm = By::id("report-confirm");

void select_option(WebDriver& driver, std::string_view select_id, const std::string& value) {
  vaskel::select_by_value(driver.find_element(By::id(select_id)), value);
}

// Months and days as the form's options write them: without leading zeros.
void select_date(WebDriver& driver, std::string_view end, const Date& date) {
  // Example: month 3 selects "3" and day 5 selects "5", while the year keeps four digits.
  select_option(driver, fmt::format("report-month-{}", end),
                fmt::format("{}", unsigned(date.month())));
  select_option(driver, fmt::format("report-day-{}", end), fmt::format("{}", unsigned(date.day())));
  select_option(driver, fmt::format("report-year-{}", end), fmt::format("{:04}", int(date.year())));
}

void sign_in_with_password(WebDriver& driver, const std::function<std::string()>& password) {
  vaskel::WebElement password_field = driver.find_element(By::id("ap_password"));
  // The password callback is called only here, when a password field is actually filled.
  password_field.send_keys(password());
  driver.find_element(By::name("rememberMe")).click();
  driver.find_element(By::id("signInSubmit")).submit();
}

std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : to_lower_ascii(url.substr(0, colon));
}

vaskel::HttpResponse get_report(WebDriver& driver, const std::string& url,
                                std::string_view storefront_origin) {
  vaskel::HttpRequest request;
  request.url = url;
  request.follow_redirects = true;
  request.limits.max_body_bytes = MAX_REPORT_BYTES;
  // Host and path matching is the cookie engine's; the scheme rule is ours, so that a
  // link on the page cannot carry the session over plain http.
  const bool cookies_allowed = scheme_of(url) == "https" || scheme_of(storefront_origin) == "http";
  if (cookies_allowed) return driver.request(request);
  request.user_agent = driver.user_agent();
  vaskel::HttpClient client;
  return client.send(request);
}

void write_new_file(const fs::path& file, const std::string& text) {
  // Written aside and renamed into place: a file with the report's name is always whole,
  // because the next fetch reuses it without looking inside.
  fs::path partial = file;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
      throw ReportDownloadError(
          fmt::format("Could not write the report file '{}'", partial.string()));
  }
  // The rename replaces any file of the same name in one step, so the report's name never points
  // at a half-written file.
  fs::rename(partial, file);
}

ConsoleQuestion or_console(ConsoleQuestion question, bool secret) {
  // A question from the hooks is used when one is set. Otherwise the console asks, hiding the
  // typed text for secrets.
  if (question) return question;
  if (secret) return [](const std::string& prompt) { return prompt_secret(prompt); };
  return [](const std::string& prompt) { return prompt_line(prompt); };
}

// Columns every report of the kind has; a first line without them is not that report.
std::vector<std::string_view> required_columns(std::string_view short_name) {
  // Any other name needs only "Order ID".
  if (short_name == "Items") return {"Order ID", "Title", "Quantity"};
  if (short_name == "Orders") return {"Order ID", "Shipment Date", "Total Charged"};
  if (short_name == "Refunds") return {"Order ID", "Refund Date", "Refund Amount"};
  return {"Order ID"};
}

std::vector<std::string> header_fields(const std::string& text) {
  // Only the first line is parsed, so a large download is not scanned as CSV.
  std::istringstream input(text.substr(0, text.find_first_of("\r\n")));
  CsvReader reader(input, "the downloaded report");
  std::vector<std::string> fields;
  try {
    if (reader.read_record()) fields.assign(reader.fields().begin(), reader.fields().end());
  } catch (const std::exception&) {
    // Not even a line of comma-separated values: described by what it looks like.
  }
  return fields;
}

// What arrived instead of a report, for the message.
std::string arrival_description(std::string_view text) {
  // The leading characters in the listed set are skipped before the checks.
  const auto first = text.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  const std::string_view start = first == std::string_view::npos ? "" : text.substr(first);
  // Only the first 512 characters are lowered and searched for HTML tags.
  const std::string lowered = to_lower_ascii(start.substr(0, 512));
  if (lowered.starts_with("<!doctype html") || lowered.starts_with("<html") ||
      lowered.find("<body") != std::string::npos || lowered.find("<head") != std::string::npos)
    return "an HTML page";
  if (start.starts_with("{") || start.starts_with("[")) return "a JSON document";
  // At most 60 characters of the first line are quoted. Control characters become spaces so that
  // the message stays on one line.
  std::string line(start.substr(0, std::min(start.find_first_of("\r\n"), std::size_t(60))));
  std::ranges::replace_if(
      line, [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
  return fmt::format("text beginning \"{}\"", line);
}

vaskel::SettableDefault<OrderHistoryTimings>& default_timings() {
  // One value for the whole process, which set_default_order_history_timings replaces.
  static vaskel::SettableDefault<OrderHistoryTimings> timings;
  return timings;
}

}  // namespace

OrderHistoryTimings default_order_history_timings() {
  return default_timings().get();
}

void set_default_order_history_timings(const OrderHistoryTimings& timings) {
  default_timings().set(timings);
}

void check_report_header(std::string_view short_name, std::string_view report_name,
                         const std::string& text) {
  // Text that cannot be parsed gives no fields, so every required column counts as missing.
  if (text.empty()) return;  // Amazon's empty report; reading tells it apart
  const std::vector<std::string> header = header_fields(text);
  for (const std::string_view column : required_columns(short_name)) {
    // The header may hold other columns in any order; the first required column missing throws.
    if (std::ranges::find(header, column) != header.end()) continue;
    throw ReportDownloadError(fmt::format(
        "The {} report '{}' that was downloaded is not a report: {} arrived instead of its "
        "header line (the storefront may want you to sign in again). Nothing was saved; start "
        "the run again.",
        short_name, report_name, arrival_description(text)));
  }
}

std::string order_history_report_url(std::string_view storefront_origin) {
  return std::string(storefront_origin) + "/gp/b2b/reports";
}

std::string order_history_url_via_switch_account_login(std::string_view storefront_origin) {
  const std::string origin(storefront_origin);
  // Goes through the sign-in redirector with the account picker, and the report page is where
  // sign-in lands.
  return vaskel::url_with_query(
      origin + "/gp/navigation/redirector.html/ref=sign-in-redirect",
      {{"ie", "UTF8"},
       {"associationHandle", "usflex"},
       {"currentPageURL", origin + "/gp/yourstore/home?ie=UTF8&ref_=nav_youraccount_switchacct"},
       {"pageType", ""},
       {"switchAccount", "picker"},
       {"yshURL", order_history_report_url(origin)}});
}

std::string account_name(std::string_view email) {
  // The text before the first '@', or the whole text when it has none.
  return std::string(email.substr(0, email.find('@')));
}

std::string report_name(std::string_view account, std::string_view short_name, const Date& start,
                        const Date& end) {
  // The same name is typed into the request form, found again in the report list and used for the
  // file name. So the same account and dates always lead to the same file.
  return fmt::format("{} {} from {} to {}", account, short_name, day_month_year(start),
                     day_month_year(end));
}

fs::path report_file_path(const fs::path& directory, std::string_view report_name) {
  std::string file_name = std::string(report_name) + ".csv";
  // Example: a '/' in the account becomes '_'.
  std::ranges::replace_if(
      file_name, [](char c) { return is_unsafe_in_file_name(c); }, '_');
  // Leading dots also become '_', so ".x" gives "_x" and the file is never hidden or named like a
  // relative folder.
  for (char& c : file_name) {
    if (c != '.') break;
    c = '_';
  }
  return directory / file_name;
}

std::string get_report_download_link_xpath(std::string_view report_name) {
  // The name is quoted through xpath_string_literal so that quotes in it cannot end the
  // expression. contains() is used because the name is typed after the form's own text.
  return fmt::format("//td[contains(text(), {})]/..//td/a[text()='Download']",
                     vaskel::xpath_string_literal(report_name));
}

std::string response_text_as_utf8(std::string_view body, std::string_view content_type) {
  try {
    return vaskel::response_text_as_utf8(body, content_type);
  } catch (const vaskel::CharsetError& failure) {
    // A body whose charset cannot be converted becomes a download error for the report.
    throw ReportDownloadError(fmt::format("The report {}", failure.what()));
  }
}

std::string get_email(const std::string& email, const ConsoleQuestion& ask_line) {
  if (!email.empty()) return email;
  // A missing or empty answer ends the run with an error.
  std::string answer = or_console(ask_line, false)("Amazon email: ").value_or("");
  if (answer.empty()) end_with(spdlog::level::err, "Empty Amazon email.");
  return answer;
}

std::string get_password(const std::string& password, const ConsoleQuestion& ask_secret) {
  if (!password.empty()) return password;
  std::string answer = or_console(ask_secret, true)("Amazon password: ").value_or("");
  if (answer.empty()) end_with(spdlog::level::err, "Empty Amazon password.");
  return answer;
}

std::shared_ptr<WebDriver> get_amzn_driver(const std::string& email,
                                           const std::function<std::string()>& password,
                                           const std::optional<fs::path>& session_path,
                                           bool headless, const vaskel::Endpoints& endpoints,
                                           const OrderHistoryEnvironment& environment) {
  const auto implicit_wait = environment.timings.implicit_wait;
  const fs::path driver_folder = environment.driver_folder.value_or(home_folder());
  const fs::path executable = vaskel::acquire_chrome_driver(driver_folder, endpoints);
  log().info("Logging into {}", endpoints.amazon_website_name);
  std::shared_ptr<WebDriver> driver = vaskel::start_chrome(executable, headless, session_path);
  // Registered at once: an ending of the program during the login closes this browser too.
  vaskel::run_at_process_exit([browser = std::weak_ptr<WebDriver>(driver)] {
    if (const auto open = browser.lock()) open->quit();
  });

  driver->get(order_history_url_via_switch_account_login(endpoints.amazon_root_url));
  driver->implicitly_wait(implicit_wait);
  const By listed_account =
      By::xpath(fmt::format("//div[contains(text(), {})]", vaskel::xpath_string_literal(email)));
  // An account already listed in the picker is chosen. A password is typed only if the report form
  // did not appear straight away.
  if (auto accounts = driver->find_elements(listed_account); !accounts.empty()) {
    accounts.front().click();
    driver->implicitly_wait(implicit_wait);
    if (!is_present(*driver, kReportConfirm)) sign_in_with_password(*driver, password);
  } else {
    // Otherwise a new account is added: the email, then the continue button when the page shows
    // one, then the password.
    driver->find_element(By::xpath(R"(//div[text()="Add account"])")).click();
    driver->implicitly_wait(implicit_wait);
    driver->find_element(By::id("ap_email")).send_keys(email);
    if (auto next = driver->find_elements(By::id("continue")); !next.empty()) {
      next.front().click();
      driver->implicitly_wait(implicit_wait);
    }
    sign_in_with_password(*driver, password);
  }

  driver->implicitly_wait(implicit_wait);
  // Without the report form, the person is asked to finish sign-in in the window. A hint is added
  // when a one-time code field is shown.
  if (!is_present(*driver, kReportConfirm)) {
    log().warn(
        "Having trouble logging into Amazon. Please see the browser and complete login within the "
        "next 5 minutes. This script will continue automatically on success. You may need to "
        "manually navigate to: {}",
        order_history_report_url(endpoints.amazon_root_url));
    if (is_present(*driver, By::id("auth-mfa-otpcode")))
      log().warn("Hint: Looks like an auth challenge! Maybe check your email");
  }
  try {
    // Both paths end here: the report form must appear within login_timeout, or the run ends with
    // a critical line.
    vaskel::wait_until(vaskel::presence_of_element_located(*driver, kReportConfirm),
                       environment.timings.login_timeout, "the report page");
  } catch (const vaskel::TimeoutError&) {
    end_with(spdlog::level::critical, "Cannot complete login!");
  }
  return driver;
}

void request_report(WebDriver& driver, std::string_view report_name, std::string_view report_type,
                    const Date& start, const Date& end) {
  // A report of this name that is already listed is not requested again, and its link is
  // downloaded later.
  if (is_present(driver, By::xpath(get_report_download_link_xpath(report_name)))) return;
  select_option(driver, "report-type", std::string(report_type));
  select_date(driver, "start", start);
  select_date(driver, "end", end);
  // Typed after what the field already holds: the form's own text stays in front.
  driver.find_element(By::id("report-name")).send_keys(std::string(report_name));
  driver.find_element(kReportConfirm).click();
}

void download_report(WebDriver& driver, std::string_view report_name, std::string_view short_name,
                     const fs::path& report_file, std::string_view storefront_origin) {
  std::optional<std::string> href;
  try {
    // The attribute as the absolute address it resolves to, relative links included.
    href = driver.find_element(By::xpath(get_report_download_link_xpath(report_name)))
               .get_attribute("href");
  } catch (const vaskel::NoSuchElementError&) {
  }
  // The find's own exception is caught above, so a missing link ends the run with this message
  // instead.
  if (!href) end_with(spdlog::level::critical, "Could not find the download link!");

  const vaskel::HttpResponse response = get_report(driver, *href, storefront_origin);
  // Any 4xx or 5xx status throws an HttpError. The query is left out of the address shown.
  if (response.status >= 400 && response.status <= 599) {
    throw vaskel::HttpError(fmt::format("Downloading the report '{}' from {} failed with status {}",
                                        report_name, vaskel::url_without_query(*href),
                                        response.status));
  }
  const std::string text = response_text_as_utf8(response.body, response.header("Content-Type"));
  // Checked before anything is written: a kept file is reused by every later run.
  check_report_header(short_name, report_name, text);
  write_new_file(report_file, text);
}

OrderHistoryReports fetch_order_history(const ReportRequest& request,
                                        const ProgressFactory& progress_factory,
                                        const OrderHistoryEnvironment& environment) {
  const vaskel::Endpoints endpoints = vaskel::current_endpoints();
  const std::string address = get_email(request.email, environment.ask_line);
  const std::string account = account_name(address);
  // Names and files are worked out before any browser starts, so existing files can be checked
  // first.
  std::array<std::string, REPORT_KINDS.size()> names;
  std::array<fs::path, REPORT_KINDS.size()> files;
  for (std::size_t k = 0; k < REPORT_KINDS.size(); ++k) {
    names[k] =
        report_name(account, REPORT_KINDS[k].short_name, request.start_date, request.end_date);
    files[k] = report_file_path(request.download_directory, names[k]);
  }
  fs::create_directories(request.download_directory);

  std::shared_ptr<WebDriver> driver;
  for (std::size_t k = 0; k < REPORT_KINDS.size(); ++k) {
    // A report whose file exists is reused as it is.
    if (fs::exists(files[k])) continue;
    const std::string_view short_name = REPORT_KINDS[k].short_name;
    // Chrome starts only for the first missing report and then serves the rest. When all files
    // exist, no browser is started.
    if (!driver) {
      ProgressStep launching(progress_factory,
                             fmt::format("Launching Chrome and Signing into {} to request order "
                                         "reports.",
                                         endpoints.amazon_website_name));
      driver = get_amzn_driver(
          address, [&] { return get_password(request.password, environment.ask_secret); },
          request.session_path, request.headless, endpoints, environment);
    }
    {
      ProgressStep requesting(progress_factory, fmt::format("Requesting {} report ", short_name));
      request_report(*driver, names[k], REPORT_KINDS[k].report_type, request.start_date,
                     request.end_date);
    }
    {
      ProgressStep waiting(progress_factory,
                           fmt::format("Waiting for {} report to be ready ", short_name));
      try {
        vaskel::wait_until(vaskel::presence_of_element_located(
                               *driver, By::xpath(get_report_download_link_xpath(names[k]))),
                           environment.timings.report_timeout, "the download link");
      } catch (const vaskel::TimeoutError&) {
        end_with(spdlog::level::critical, "Cannot find download link after a minute!");
      }
    }
    ProgressStep downloading(progress_factory, fmt::format("Downloading {} report ", short_name));
    download_report(*driver, names[k], short_name, files[k], endpoints.amazon_root_url);
  }

  if (driver) {
    ProgressStep closing(progress_factory, "Done with the Chrome window for Amazon. Closing");
    driver->close();
    driver.reset();  // ends the session and the driver process
  }
  // The files are opened in REPORT_KINDS order, whether they were fetched now or kept from before.
  return {ReportStream::open(files[0].string()), ReportStream::open(files[1].string()),
          ReportStream::open(files[2].string())};
}

OrderHistoryReports BrowserReportFetcher::fetch(const ReportRequest& request,
                                                const ProgressFactory& progress_factory) {
  // The fetcher only passes on the environment it was built with.
  return fetch_order_history(request, progress_factory, environment_);
}

}  // namespace brellow

/*
 * An in-process HTTP server plays the store's account picker, sign-in pages and order-history
 * reports page, so browser-driven fetches can be tested offline. A fetch goes from the account
 * switch page to sign-in, which may pass through an email-only step, a password form, or an MFA
 * page that never grants a session. Once signed in, it reaches the reports page, posts report
 * requests and downloads a report when its listing turns ready. Handlers run on the server's
 * threads and share listings_, session_cookie_ and the recorded requests, sign-ins, downloads and
 * refusals under mutex_. The accessors return copies taken under that lock, and endpoints() points
 * the program at this server.
 */
#include "fake_storefront.h"

#include <fmt/format.h>

#include <random>

#include "support/html_escape.h"

namespace brellow::testing {
namespace {

using Request = const httplib::Request&;
using Response = httplib::Response&;

// This path serves the report page (GET) and report requests (POST) and is where a successful
// sign-in redirects. The account switch also expects it in its yshURL parameter.
constexpr const char* kReportsPath = "/gp/b2b/reports";
constexpr const char* kSessionCookie = "session-token";

using brellow::test_support::html_escape;

void html(Response response, const std::string& title, const std::string& body) {
  response.set_content(
      fmt::format("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{}</title></head>"
                  "<body>{}</body></html>",
                  title, body),
      "text/html; charset=utf-8");
}

// The value attribute stays unpadded while the shown text is zero-padded, so options(1, 12) shows
// 01 to 12 with values 1 to 12.
std::string options(int first, int last) {
  std::string text;
  for (int value = first; value <= last; ++value)
    text += fmt::format("<option value=\"{0}\">{0:02}</option>", value);
  return text;
}

// For "start" the names are month_start, day_start and year_start, which are the fields the report
// POST handler reads.
std::string date_selects(const char* end) {
  return fmt::format(
      "<select id=\"report-month-{0}\" name=\"month_{0}\">{1}</select>"
      "<select id=\"report-day-{0}\" name=\"day_{0}\">{2}</select>"
      "<select id=\"report-year-{0}\" name=\"year_{0}\">{3}</select>",
      end, options(1, 12), options(1, 31), options(2006, 2030));
}

// The email is carried as an escaped hidden field, and the form posts to /ap/signin like the
// one-step form, so both paths share one credential check.
std::string password_form(const std::string& email) {
  return fmt::format(R"(<form name="signIn" method="post" action="/ap/signin">
    <input type="hidden" name="email" value="{}">
    <input type="password" id="ap_password" name="password">
    <label><input type="checkbox" name="rememberMe" value="true">Keep me signed in</label>
    <input type="submit" id="signInSubmit" value="Sign in"></form>)",
                     html_escape(email));
}

}  // namespace

// Reports given as ready are stamped with the current time, so they are downloadable at once.
// Routes are installed before start, so the server never answers without its handlers.
FakeStorefront::FakeStorefront(FakeStorefrontSettings settings) : settings_(std::move(settings)) {
  const auto now = std::chrono::steady_clock::now();
  for (const ListedReport& report : settings_.ready_reports) listings_.push_back({report, now});
  install_routes();
  server_.start();
}

// The destructor body runs before members are destroyed, so stopping the server here keeps
// handlers that capture this from running on a dying object.
FakeStorefront::~FakeStorefront() {
  server_.stop();
}

vaskel::Endpoints FakeStorefront::endpoints() const {
  // The program starts from its default endpoints, with the store's root and site name pointed at
  // this server.
  vaskel::Endpoints endpoints = vaskel::default_endpoints();
  endpoints.amazon_root_url = server_.origin();
  endpoints.amazon_website_name = "Fake.shop";
  // No driver may be downloaded in a test: a store that does not answer.
  endpoints.chrome_driver_base_url = "http://127.0.0.1:9";
  return endpoints;
}

// This is called with mutex_ held by the GET handler. A listing is ready once its ready_at has
// passed. Its download link carries its index in listings_, which the download route looks up with
// at().
std::string FakeStorefront::report_page() const {
  std::string rows;
  bool pending = false;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < listings_.size(); ++i) {
    const bool ready = listings_[i].ready_at <= now;
    pending = pending || !ready;
    // A relative link: the fetch must resolve it against the page.
    rows += fmt::format("<tr><td>{}</td><td>{}</td></tr>", html_escape(listings_[i].report.name),
                        ready ? fmt::format("<a href=\"download?id={}\">Download</a>", i)
                              : std::string("Processing"));
  }
  // While any listing is still processing, the page reloads itself after 200 ms, so a browser
  // waiting for a link sees it appear.
  return fmt::format(
      R"(<form id="report-form" method="post" action="{}">
      <select id="report-type" name="type"><option value="ITEMS">Items</option>
        <option value="SHIPMENTS">Orders and shipments</option>
        <option value="REFUNDS">Refunds</option></select>
      {}{}<input id="report-name" name="name" value="{}">
      <button id="report-confirm" type="submit">Request report</button></form>
      <table id="reports"><tr><th>Report</th><th></th></tr>{}</table>{})",
      kReportsPath, date_selects("start"), date_selects("end"),
      html_escape(settings_.report_name_prefill), rows,
      pending ? "<script>setTimeout(() => location.reload(), 200);</script>" : "");
}

void FakeStorefront::install_routes() {
  auto& server = server_.server();
  // No request counts as signed in until sign_in has issued a cookie. After that, the Cookie
  // header must contain "session-token=" followed by the current value.
  const auto signed_in = [this](Request request) {
    return !session_cookie_.empty() &&
           request.get_header_value("Cookie").find(std::string(kSessionCookie) + "=" +
                                                   session_cookie_) != std::string::npos;
  };
  // Each sign-in draws a new random token, replacing the previous one, so older cookies stop
  // working. It then redirects to the reports page with 303.
  const auto sign_in = [this](Response response) {
    session_cookie_ = fmt::format("st{}", std::random_device()());
    response.set_header("Set-Cookie",
                        fmt::format("{}={}; Path=/", kSessionCookie, session_cookie_));
    response.set_redirect(kReportsPath, 303);
  };

  // A request without switchAccount=picker, or whose yshURL is not this server's reports page, is
  // recorded as a refusal but still gets the page. The listed account links to
  // /ap/signin?picked=1, and "Add account" links to plain sign-in.
  server.Get("/gp/navigation/redirector.html/ref=sign-in-redirect", [this](Request request,
                                                                           Response response) {
    const std::lock_guard lock(mutex_);
    ++account_pages_shown_;
    if (request.get_param_value("switchAccount") != "picker" ||
        request.get_param_value("yshURL") != server_.origin() + kReportsPath) {
      refusals_.push_back("account switch without the picker or the report page");
    }
    std::string accounts;
    if (settings_.account_listed) {
      accounts += fmt::format(
          R"(<div class="account" onclick="location.href='/ap/signin?picked=1'">{}</div>)",
          html_escape(settings_.email));
    }
    accounts += R"(<div class="add" onclick="location.href='/ap/signin'">Add account</div>)";
    html(response, "Switch accounts", "<div class=\"accounts\">" + accounts + "</div>");
  });

  // A picked account signs in without a password when it is remembered; otherwise it gets the
  // password form with the email filled in. Without a pick, continue_step chooses between the
  // email-only form and the one-step form.
  server.Get("/ap/signin", [this, sign_in](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (request.has_param("picked")) {
      if (settings_.remembered) {
        sign_in(response);
        return;
      }
      html(response, "Sign-In", password_form(settings_.email));
      return;
    }
    if (settings_.continue_step) {
      html(response, "Sign-In", R"(<form method="post" action="/ap/signin/email">
        <input type="email" id="ap_email" name="email">
        <input type="submit" id="continue" value="Continue"></form>)");
      return;
    }
    html(response, "Sign-In", R"(<form name="signIn" method="post" action="/ap/signin">
      <input type="email" id="ap_email" name="email">
      <input type="password" id="ap_password" name="password">
      <input type="checkbox" name="rememberMe" value="true">
      <input type="submit" id="signInSubmit" value="Sign in"></form>)");
  });

  // This handler takes no lock because it touches no shared state: it only echoes the posted email
  // into the password form.
  server.Post("/ap/signin/email", [](Request request, Response response) {
    html(response, "Sign-In", password_form(request.get_param_value("email")));
  });

  // Every attempt is recorded with its email, whether it matched and whether "remember me" was
  // ticked. Wrong credentials add a refusal and go back to sign-in. With mfa_challenge set, right
  // credentials lead to the MFA page and no session is issued.
  server.Post("/ap/signin", [this, sign_in](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    const bool right = request.get_param_value("email") == settings_.email &&
                       request.get_param_value("password") == settings_.password;
    sign_ins_.push_back(
        {request.get_param_value("email"), right, request.get_param_value("rememberMe") == "true"});
    if (!right) {
      refusals_.push_back("sign-in with wrong credentials");
      response.set_redirect("/ap/signin", 303);
      return;
    }
    if (settings_.mfa_challenge) {
      response.set_redirect("/ap/mfa", 303);
      return;
    }
    sign_in(response);
  });

  // The form has no action and no route takes the code, so a fetch that reaches this page never
  // gets a session.
  server.Get("/ap/mfa", [](Request, Response response) {
    html(response, "Verification", R"(<form><input id="auth-mfa-otpcode" name="otp"></form>)");
  });

  // Without a session the request is sent to sign-in, with no refusal recorded, unlike the POST
  // and download routes.
  server.Get(kReportsPath, [this, signed_in](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (!signed_in(request)) {
      response.set_redirect("/ap/signin", 303);
      return;
    }
    html(response, "Order History Reports", report_page());
  });

  // Each request's fields are recorded, and a listing is added that turns ready after
  // settings_.ready_after. The redirect back lets the browser reload the report page.
  server.Post(kReportsPath, [this, signed_in](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (!signed_in(request)) {
      refusals_.push_back("report request without a session");
      response.set_redirect("/ap/signin", 303);
      return;
    }
    const auto field = [&](const char* name) { return request.get_param_value(name); };
    requests_.push_back({field("type"), field("month_start"), field("day_start"),
                         field("year_start"), field("month_end"), field("day_end"),
                         field("year_end"), field("name")});
    listings_.push_back(
        {{field("name"), field("type")}, std::chrono::steady_clock::now() + settings_.ready_after});
    response.set_redirect(kReportsPath, 303);
  });

  // Without a session this route answers 403 with no redirect. A non-numeric id makes stoul throw,
  // and an index past the listings makes at() throw.
  server.Get("/gp/b2b/download", [this, signed_in](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (!signed_in(request)) {
      refusals_.push_back("download without a session");
      response.status = 403;
      return;
    }
    const std::size_t id = std::stoul(request.get_param_value("id"));
    const std::string& type = listings_.at(id).report.report_type;
    downloads_.push_back(type);
    // A report type with no content type in the settings is served as UTF-8 CSV.
    const auto content_type = settings_.content_types.find(type);
    response.set_content(settings_.bodies[type], content_type == settings_.content_types.end()
                                                     ? "text/csv; charset=UTF-8"
                                                     : content_type->second);
  });
}

// Each accessor copies its record under the lock, so a test can read while server threads keep
// adding to it.
std::vector<ReportRequest> FakeStorefront::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<SignIn> FakeStorefront::sign_ins() const {
  const std::lock_guard lock(mutex_);
  return sign_ins_;
}

std::vector<std::string> FakeStorefront::downloads() const {
  const std::lock_guard lock(mutex_);
  return downloads_;
}

std::vector<std::string> FakeStorefront::refusals() const {
  const std::lock_guard lock(mutex_);
  return refusals_;
}

int FakeStorefront::account_pages_shown() const {
  const std::lock_guard lock(mutex_);
  return account_pages_shown_;
}

}  // namespace brellow::testing

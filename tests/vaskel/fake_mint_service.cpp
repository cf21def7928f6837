/*
 * Imitates the finance service's sign-in, MFA, overview, transaction paging, service calls and
 * transaction updates as routes on a local HTTP server, so a session can be driven against it end
 * to end. Every handler that touches shared state takes mutex_, because handlers run on server
 * threads while the test reads results or calls change(). A session cookie set at sign-in, the
 * authenticated_ flag and a per-session request id counter are checked on the data routes. Refused
 * requests, received forms, codes and offsets are recorded for the getters. Misbehaviour comes
 * only from FakeMintSettings.
 */
#include "fake_mint_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/html_escape.h"

namespace vaskel::testing {
namespace {

using nlohmann::json;

std::string page(const std::string& title, const std::string& body) {
  return fmt::format("<!DOCTYPE html><html><head><title>{}</title></head><body>{}</body></html>",
                     title, body);
}

using brellow::test_support::html_escape;

// Decodes '+' to a space and "%XY" to the byte with hex value XY; for example "a+b%26c" becomes "a
// b&c". A '%' without two more characters after it is copied as it is.
std::string form_decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The body's fields in the order they were sent (the server's own parsing loses it).
NameValues ordered_fields(const std::string& body) {
  NameValues fields;
  size_t start = 0;
  // Fields are split on '&' and each at its first '='; "a=1&b" gives ("a","1") and ("b",""). An
  // empty body gives no fields at all.
  while (start <= body.size() && !body.empty()) {
    const size_t end = std::min(body.find('&', start), body.size());
    const std::string_view pair(body.data() + start, end - start);
    const size_t equals = pair.find('=');
    fields.emplace_back(
        form_decode(pair.substr(0, equals)),
        equals == std::string_view::npos ? "" : form_decode(pair.substr(equals + 1)));
    // Moving past the '&' makes the loop stop once the last field, which ends at body.size(), has
    // been taken.
    start = end + 1;
  }
  return fields;
}

std::string cookie_value(const httplib::Request& request, const std::string& name) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string key = name + "=";
  size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    // A match counts only at the header's start or after ' ' or ';', so "xmint_session=..." is not
    // taken for "mint_session=...".
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const size_t end = cookies.find(';', at);
      return cookies.substr(at + key.size(),
                            end == std::string::npos ? std::string::npos : end - at - key.size());
    }
    at += key.size();
  }
  return {};
}

constexpr const char* kSessionCookie = "mint_session";

}  // namespace

FakeMintService::FakeMintService(FakeMintSettings settings) : settings_(std::move(settings)) {
  // Routes are installed before the server starts, so no request arrives before its handler
  // exists.
  install_routes();
  server_.start();
}

FakeMintService::~FakeMintService() {
  // Set before stopping so a /getJsonData.xevent handler stalled in its wait loop returns.
  ending_ = true;
  server_.stop();
}

Endpoints FakeMintService::endpoints() const {
  Endpoints endpoints = default_endpoints();
  endpoints.mint_root_url = server_.origin();
  endpoints.mint_home_url = server_.origin() + "/";
  // No driver may be downloaded in a test: a store that does not answer.
  endpoints.chrome_driver_base_url = "http://127.0.0.1:9";
  return endpoints;
}

void FakeMintService::install_routes() {
  auto& server = server_.server();
  using Request = const httplib::Request&;
  using Response = httplib::Response&;

  const auto html = [](Response response, const std::string& text) {
    response.set_content(text, "text/html");
  };
  // Where a signed-in browser goes next: skip page, MFA, or the overview.
  const auto next_step = [this]() -> std::string {
    // Callers hold mutex_; this lambda takes no lock of its own. With mfa_rounds 2, the MFA form
    // is shown until two correct codes have raised mfa_rounds_done_ to 2; only then is the browser
    // treated as authenticated.
    if (settings_.mfa_rounds > mfa_rounds_done_) return "/mfa";
    authenticated_ = true;
    return settings_.reaches_overview ? "/overview.event" : "/pending";
  };
  const auto has_session = [this](Request request) {
    // Requires a non-empty stored cookie, so after a logout has cleared it, no cookie the browser
    // still sends matches.
    return !session_cookie_.empty() && cookie_value(request, kSessionCookie) == session_cookie_;
  };

  server.Get("/", [this, html](Request, Response response) {
    // Locked because change() may be rewriting settings_ from the test thread.
    const std::lock_guard lock(mutex_);
    html(response, page("Mint", settings_.sign_in_link ? "<a href=\"/login\">Sign in</a>"
                                                       : "<p>Welcome</p>"));
  });
  server.Get("/login", [html](Request, Response response) {
    // The user id field is prefilled with another address, so a client must replace the value
    // rather than append to it.
    html(response, page("Sign in", R"(<form id="ius-form" action="/login" method="post">
      <input id="ius-userid" name="userid" value="someone.else@example.com">
      <input id="ius-password" name="password" type="password">
      <button id="ius-sign-in-submit-btn" type="submit">Sign in</button></form>)"));
  });
  server.Post("/login", [this, next_step](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (request.get_param_value("userid") != settings_.email ||
        request.get_param_value("password") != settings_.password) {
      refusals_.push_back("sign-in with wrong credentials");
      response.set_redirect("/login");
      return;
    }
    // The cookie value draws on the same counter as the ids handed out for splits, so each sign-in
    // gives a new value.
    session_cookie_ = fmt::format("s{}", next_transaction_id_++);
    signed_in_ = true;
    ++sign_ins_;
    // Service calls in a new session must start again at kFirstRequestId.
    next_request_id_ = kFirstRequestId;  // request ids count within one session
    response.set_header("Set-Cookie",
                        fmt::format("{}={}; Path=/; HttpOnly", kSessionCookie, session_cookie_));
    // With skip_page set, next_step() is not called here; it runs when the skip button leads to
    // /after-skip.
    response.set_redirect(settings_.skip_page ? "/skip" : next_step());
  });
  server.Get("/skip", [html](Request, Response response) {
    // The button's click navigates to /after-skip, which then chooses MFA, pending or the
    // overview.
    html(response, page("Verify", R"(<button id="ius-verified-user-update-btn-skip"
      onclick="location.href='/after-skip'">Skip</button>)"));
  });
  server.Get("/after-skip", [this, next_step](Request, Response response) {
    const std::lock_guard lock(mutex_);
    response.set_redirect(next_step());
  });
  server.Get("/mfa", [html](Request, Response response) {
    html(response, page("Verify", R"(<form id="ius-mfa-options-form" action="/mfa" method="post">
      <input type="radio" id="ius-mfa-option-sms" name="method" value="sms">
      <input type="radio" id="ius-mfa-option-email" name="method" value="email">
      <button id="ius-mfa-options-submit-btn" type="submit">Continue</button></form>)"));
  });
  server.Post("/mfa", [this, html](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    mfa_methods_.push_back(request.get_param_value("method"));
    std::string body = R"(<form action="/mfa/code" method="post">)";
    // Without the code input the page cannot be completed by a client that fills the code in.
    if (settings_.mfa_code_input) body += R"(<input id="ius-mfa-confirm-code" name="code">)";
    body += R"(<button id="ius-mfa-otp-submit-btn" type="submit">Continue</button></form>)";
    // Simulates a person finishing MFA outside the client: the state is marked done now, and the
    // page script moves to the overview after the configured delay.
    if (!settings_.mfa_code_input && settings_.finished_by_hand_after_ms) {
      mfa_rounds_done_ = settings_.mfa_rounds;
      authenticated_ = true;
      body +=
          fmt::format("<script>setTimeout(() => location.href = '/overview.event', {});</script>",
                      *settings_.finished_by_hand_after_ms);
    }
    html(response, page("Enter code", body));
  });
  server.Post("/mfa/code", [this, next_step](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    // Every code is recorded, wrong ones included, before it is checked.
    codes_.push_back(request.get_param_value("code"));
    if (request.get_param_value("code") != settings_.mfa_code) {
      refusals_.push_back("wrong MFA code");
      response.set_redirect("/mfa");
      return;
    }
    ++mfa_rounds_done_;
    response.set_redirect(next_step());
  });
  server.Get("/pending", [html](Request, Response response) {
    html(response, page("Almost there", "<p>Wait</p>"));
  });
  server.Get("/overview.event", [this, html, has_session](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    // Both a matching cookie and a completed sign-in (including MFA) are required.
    if (!has_session(request) || !authenticated_) {
      refusals_.push_back("overview without a session");
      response.set_redirect("/login");
      return;
    }
    // The user JSON is escaped because it sits inside an attribute value and its quotes would
    // otherwise end it.
    const std::string user = json{{"token", settings_.token}, {"userId", 7}}.dump();
    std::string body = fmt::format(R"(<input type="hidden" name="javascript-user" value="{}">
      <div id="transaction">Transactions</div><a id="link-logout" href="/logout.event">Log out</a>)",
                                   html_escape(user));
    if (settings_.sync != FakeMintSettings::Sync::kNoMessage) {
      body +=
          R"(<div class="SummaryView"><div class="message" id="sync">Refreshing accounts</div></div>)";
      // With kNeverCompletes the "Refreshing accounts" message is shown and never replaced.
      if (settings_.sync == FakeMintSettings::Sync::kCompletes) {
        body += R"(<script>setTimeout(() => document.getElementById('sync').innerHTML =
                   '<span>Account refresh complete</span>', 1200);</script>)";
      }
    }
    html(response, page("Overview", body));
  });
  server.Get("/logout.event", [this, html](Request, Response response) {
    const std::lock_guard lock(mutex_);
    ++logouts_;
    // Clearing the cookie makes has_session fail for every later data request.
    session_cookie_.clear();
    authenticated_ = false;
    html(response, page("Signed out", "<p>Bye</p>"));
  });

  server.Get("/getJsonData.xevent", [this, has_session](Request request, Response response) {
    bool stall = false;
    {
      const std::lock_guard lock(mutex_);
      // The flag is read under the lock, but the wait below runs without it, so other routes keep
      // answering while this request stalls.
      stall = settings_.stall_transactions;
    }
    while (stall && !ending_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::lock_guard lock(mutex_);
    if (!has_session(request)) {
      refusals_.push_back("transactions without a session");
      response.status = 403;
      return;
    }
    // The raw offset text is recorded before it is parsed.
    page_offsets_.push_back(request.get_param_value("offset"));
    const size_t offset = std::stoul(request.get_param_value("offset"));
    json data = json::array();
    // Serves at most page_size items from offset; with 120 transactions and page_size 50, offset
    // 100 gives items 100 to 119, and an offset past the end gives an empty array.
    for (size_t i = offset; i < settings_.transactions.size() && i < offset + settings_.page_size;
         ++i) {
      data.push_back(settings_.transactions[i]);
    }
    // Status and content type come from settings so a test can send a bad page.
    response.status = settings_.page_status;
    response.set_content(
        json{{"set", json::array({json{{"id", "transactions"}, {"data", data}}})}}.dump(),
        settings_.page_content_type.c_str());
  });

  server.Post(
      "/bundledServiceController.xevent", [this, has_session](Request request, Response response) {
        const std::lock_guard lock(mutex_);
        // The token and legacy=false must be sent as parameters in addition to the session cookie.
        if (!has_session(request) || request.get_param_value("token") != settings_.token ||
            request.get_param_value("legacy") != "false") {
          refusals_.push_back("service request without session or token");
          response.status = 403;
          return;
        }
        const std::string input = request.get_param_value("input");
        service_inputs_.push_back(input);
        const json calls = json::parse(input);
        const std::string id = calls.at(0).at("id").get<std::string>();
        // Only the first call's id is checked; in a fresh session the first request must carry id
        // "42" and the next "43". An out-of-sequence request does not advance the counter.
        if (id != std::to_string(next_request_id_)) {
          refusals_.push_back("request id " + id + " out of sequence");
          response.status = 400;
          return;
        }
        // Advanced before the task is looked at, so a request with an unknown task still uses up
        // its id.
        ++next_request_id_;
        const std::string task = calls.at(0).at("task").get<std::string>();
        json answer;
        if (task == "setUserProperty") {
          response.status = settings_.property_status;
          // The reply is keyed by the request id; the "without id" settings drop that key so the
          // client cannot find its answer.
          answer = settings_.property_answer_without_id
                       ? json{{"response", {}}}
                       : json{{"response", {{id, {{"response", true}}}}}};
        } else if (task == "getCategoryTreeDto2") {
          answer = settings_.categories_answer_without_id
                       ? json{{"error", "no data"}}
                       : json{{"response",
                               {{id, {{"response", {{"allCategories", settings_.categories}}}}}}}};
        } else {
          // An unknown task leaves answer as JSON null, so the body is "null" with status 400.
          response.status = 400;
        }
        response.set_content(answer.dump(), "application/json");
      });

  server.Post("/updateTransaction.xevent", [this, has_session](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    // Parsed from the raw body because the server's own parameter map does not keep field order.
    const NameValues fields = ordered_fields(request.body);
    if (!has_session(request) || request.get_param_value("token") != settings_.token) {
      refusals_.push_back("update without session or token");
      response.status = 403;
      return;
    }
    const std::string id = request.get_param_value("txnId");
    // An id whose part before ':' was handed out by an earlier split marks a note edit of a split
    // item, and it does not count as an update.
    const bool note_edit = std::find(split_item_ids_.begin(), split_item_ids_.end(),
                                     id.substr(0, id.find(':'))) != split_item_ids_.end();
    if (!note_edit) ++updates_received_;
    // With failing_update 2, the first update succeeds and the second and every later one fail,
    // including note edits that follow them; failed requests are not added to update_forms_.
    if (settings_.failing_update > 0 && updates_received_ >= settings_.failing_update) {
      switch (settings_.update_failure) {
        case FakeMintSettings::UpdateFailure::kSignInPage:
          response.set_content(page("Sign in", R"(<input id="ius-userid">)"), "text/html");
          return;
        case FakeMintSettings::UpdateFailure::kRedirectToSignIn:
          response.set_redirect("/login");
          return;
        case FakeMintSettings::UpdateFailure::kServerError:
          response.status = 500;
          response.set_content(R"({"error": "internal"})", "application/json");
          return;
      }
    }
    // Only updates that were not failed are recorded.
    update_forms_.push_back({request.path, fields});
    if (request.get_param_value("task") != "split") {
      response.set_content(R"({"success": true})", "application/json");
      return;
    }
    int items = 0;
    // Each field whose name starts with "amount" is one split item.
    for (const auto& [name, value] : fields) items += name.starts_with("amount") ? 1 : 0;
    json ids = json::array({id});
    // Returns the original id followed by one new id per item plus split_id_surplus. With the
    // counter at 900001 and three amount fields, the answer is [txnId, 900001, 900002, 900003].
    // The original stays a string while new ids are numbers.
    for (int i = 0; i < items + settings_.split_id_surplus; ++i) {
      // Remembered so that later edits of these items are recognised as note edits.
      split_item_ids_.push_back(std::to_string(next_transaction_id_));
      ids.push_back(next_transaction_id_++);
    }
    response.set_content(json{{"txnId", ids}}.dump(), "application/json");
  });
}

// Each getter copies its member under the lock, so the caller gets a snapshot that later requests
// do not change.
#define FAKE_MINT_GETTER(type, name, member) \
  type FakeMintService::name() const {       \
    const std::lock_guard lock(mutex_);      \
    return member;                           \
  }

FAKE_MINT_GETTER(std::vector<RecordedForm>, update_forms, update_forms_)
FAKE_MINT_GETTER(std::vector<std::string>, service_inputs, service_inputs_)
FAKE_MINT_GETTER(std::vector<std::string>, mfa_methods_chosen, mfa_methods_)
FAKE_MINT_GETTER(std::vector<std::string>, codes_received, codes_)
FAKE_MINT_GETTER(std::vector<std::string>, page_offsets, page_offsets_)
FAKE_MINT_GETTER(int, logouts, logouts_)
FAKE_MINT_GETTER(int, sign_ins, sign_ins_)
FAKE_MINT_GETTER(std::vector<std::string>, refusals, refusals_)

#undef FAKE_MINT_GETTER

int FakeMintService::updates_applied() const {
  // Counted again from the recorded forms against the split ids known now; a form without a txnId
  // counts as applied.
  const std::lock_guard lock(mutex_);
  int applied = 0;
  for (const RecordedForm& form : update_forms_) {
    const auto id = std::find_if(form.fields.begin(), form.fields.end(),
                                 [](const auto& field) { return field.first == "txnId"; });
    const std::string txn_id =
        id == form.fields.end() ? "" : id->second.substr(0, id->second.find(':'));
    const bool note_edit =
        std::find(split_item_ids_.begin(), split_item_ids_.end(), txn_id) != split_item_ids_.end();
    if (!note_edit) ++applied;
  }
  return applied;
}

}  // namespace vaskel::testing

/*
 * Serves a sign-in web app and a GraphQL API on two local servers, both reading and changing one
 * FakeMonarchSettings under one mutex. The app routes sign a browser in by one-time code and leave
 * either a session cookie or a token in localStorage. Each GraphQL request passes, in order,
 * authentication for the configured era, any forced answer whose skip and times match, the
 * unknown-operation list, and then the normal handler for its operation name. Handlers record
 * every request, and mutations change the stored transactions, so tests read back requests,
 * counters and transactions through the locked accessors.
 */
#include "fake_monarch_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace brellow::monarch::testing {
namespace {

using nlohmann::json;
using Request = const httplib::Request&;
using Response = httplib::Response&;

// The %s slot takes a message, empty on first show. The script parses persist:root, then parses
// its user field a second time because it is stored as a JSON string. A token there sends the page
// to /dashboard.
constexpr const char* kLoginPage = R"HTML(<!doctype html>
<html><head><title>Sign in | Monarch</title></head><body>
<h1>Sign in to Monarch</h1><p>%s</p>
<form method="post" action="/login">
<label>Code from your authenticator app <input id="code" name="code" autocomplete="off"></label>
<button id="sign-in" type="submit">Sign in</button>
</form>
<script>
try {
  const root = JSON.parse(localStorage.getItem('persist:root') || 'null');
  if (root && JSON.parse(root.user).token) location.replace('/dashboard');
} catch (e) {}
</script></body></html>)HTML";

void answer(Response response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// Splits the Cookie header at ';', trims leading spaces and cuts each pair at its first '=', so
// "a=1; b=x=y" gives a="1" and b="x=y". Pairs without '=' are dropped, and a repeated name keeps
// its last value.
std::map<std::string, std::string> cookies_of(Request request) {
  std::map<std::string, std::string> cookies;
  const std::string header = request.get_header_value("Cookie");
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(start, end - start);
    pair.erase(0, pair.find_first_not_of(' '));
    if (const auto eq = pair.find('='); eq != std::string::npos) {
      cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    start = end + 1;
  }
  return cookies;
}

// Rounds rather than truncates: 0.29 * 100 is 28.999999999999996 as a double, and llround still
// gives 29.
long long cents(double dollars) {
  return std::llround(dollars * 100);
}

json named(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}};
}

}  // namespace

// Routes are installed before either server starts, so no request can arrive at a server with no
// handlers.
FakeMonarchService::FakeMonarchService(FakeMonarchSettings settings)
    : settings_(std::move(settings)) {
  install_app_routes();
  install_api_routes();
  app_.start();
  api_.start();
}

// closing_ is set under the mutex and then announced, so a handler held by a stall wakes at once
// instead of waiting out its stall before the servers stop.
FakeMonarchService::~FakeMonarchService() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  released_.notify_all();
  api_.stop();
  app_.stop();
}

void FakeMonarchService::install_app_routes() {
  auto& server = app_.server();
  // Counts every showing. In the cookie era a matching session_id cookie skips the form and goes
  // straight to the dashboard.
  server.Get("/login", [this](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    ++login_pages_;
    if (settings_.era == AuthEra::kCookies &&
        cookies_of(request)["session_id"] == settings_.session_id) {
      response.set_redirect("/dashboard");
      return;
    }
    std::string page = kLoginPage;
    page.replace(page.find("%s"), 2, "");
    response.set_content(page, "text/html");
  });
  // A wrong code shows the form again with a message and counts no sign-in.
  server.Post("/login", [this](Request request, Response response) {
    const std::lock_guard lock(mutex_);
    if (request.get_param_value("code") != settings_.one_time_code) {
      std::string page = kLoginPage;
      page.replace(page.find("%s"), 2, "That code did not work.");
      response.set_content(page, "text/html");
      return;
    }
    ++sign_ins_;
    // Only session_id is HttpOnly, so page script can still read csrftoken and send it back as
    // X-CSRFToken.
    if (settings_.era == AuthEra::kCookies) {
      constexpr const char* kKept = "; Path=/; Max-Age=86400; SameSite=Lax";
      response.set_header("Set-Cookie",
                          "session_id=" + settings_.session_id + kKept + "; HttpOnly");
      response.headers.emplace("Set-Cookie", "csrftoken=" + settings_.csrf_token + kKept);
      response.headers.emplace("Set-Cookie", "monarchDeviceUUID=" + settings_.device_uuid + kKept);
      response.set_redirect("/dashboard");
      return;
    }
    // user is dumped into a string inside root, matching the double parse in the login page's
    // script.
    const json user = {{"id", "user-1"}, {"token", settings_.token}};
    const json root = {{"user", user.dump()}};
    // Each value is dumped once more as a JSON string, so it lands in the script as a quoted
    // JavaScript string literal.
    response.set_content(
        fmt::format("<!doctype html><html><body><script>localStorage.setItem('persist:root', "
                    "{});localStorage.setItem('monarchDeviceUUID', {});"
                    "location.replace('/dashboard');</script></body></html>",
                    json(root.dump()).dump(), json(settings_.device_uuid).dump()),
        "text/html");
  });
  server.Get("/dashboard", [](Request, Response response) {
    response.set_content(
        "<!doctype html><html><head><title>Dashboard | Monarch</title></head>"
        "<body><h1>Dashboard</h1></body></html>",
        "text/html");
  });
}

void FakeMonarchService::install_api_routes() {
  auto& server = api_.server();
  // With page_requests_allowed off, no CORS headers are sent, so a browser refuses the page's
  // cross-origin calls.
  const auto cors = [this](Response response) {
    if (!settings_.page_requests_allowed) return;
    response.set_header("Access-Control-Allow-Origin", app_.origin());
    response.set_header("Access-Control-Allow-Credentials", "true");
    response.set_header("Access-Control-Allow-Headers",
                        "content-type, accept, client-platform, x-csrftoken, authorization, "
                        "device-uuid");
    response.set_header("Access-Control-Allow-Methods", "POST");
    response.set_header("Access-Control-Expose-Headers", "Retry-After");
  };
  server.Options("/graphql", [this, cors](Request, Response response) {
    const std::lock_guard lock(mutex_);
    cors(response);
    response.status = 204;
  });
  // A unique_lock because a stalled answer must release the mutex while it waits.
  server.Post("/graphql", [this, cors](Request request, Response response) {
    std::unique_lock lock(mutex_);
    cors(response);
    // Parsing without exceptions turns a bad body into a discarded value. It is not an object, so
    // the operation stays empty, and after authentication it ends at the unknown-operation answer.
    const json body = json::parse(request.body, nullptr, false);
    RecordedRequest record;
    record.operation = body.is_object() ? body.value("operationName", "") : "";
    record.variables = body.is_object() ? body.value("variables", json::object()) : json();
    record.origin = request.get_header_value("Origin");
    record.csrf_header = request.has_header("X-CSRFToken");
    record.token_header = request.has_header("Authorization");
    record.from_page = request.has_header("Sec-Fetch-Mode");
    // Every answer except a stalled one goes through here, so the recorded status always matches
    // the status sent.
    const auto finish = [&](int status, const json& answer_body) {
      record.status = status;
      requests_.push_back(record);
      answer(response, status, answer_body);
    };

    // Authentication as each era checks it.
    if (settings_.era == AuthEra::kCookies) {
      // Cookie era: no matching session gives 401. A session whose X-CSRFToken differs from its
      // csrftoken cookie, whose cookie differs from the setting, or whose Origin is not the app's
      // origin gives 403.
      auto cookies = cookies_of(request);
      if (cookies["session_id"] != settings_.session_id) {
        return finish(401, {{"detail", "Authentication credentials were not provided."}});
      }
      if (request.get_header_value("X-CSRFToken") != cookies["csrftoken"] ||
          cookies["csrftoken"] != settings_.csrf_token || record.origin != app_.origin()) {
        return finish(403, {{"detail", "CSRF Failed: CSRF token missing or incorrect."}});
      }
    } else if (request.get_header_value("Authorization") != "Token " + settings_.token) {
      return finish(401, {{"detail", "Authentication credentials were not provided."}});
    }

    const std::string& op = record.operation;
    // call is this operation's count before this request, and requests refused by authentication
    // never reach it. With skip 1 and times 2, calls 0 and 3 are answered normally and calls 1 and
    // 2 are forced.
    const int call = calls_[op]++;
    // times is decremented in settings_ itself. An entry with status 200 and no other field set
    // uses up a time but falls through to later entries and then to the normal answer.
    for (ForcedAnswer& forced : settings_.forced) {
      if (forced.operation != op || call < forced.skip || forced.times <= 0) continue;
      --forced.times;
      // While wait_for sleeps, the mutex is released, so other requests are served. The 504
      // bypasses finish, so the record keeps status 0 and nothing is changed.
      if (forced.stall > std::chrono::milliseconds(0)) {
        // Recorded at once with status 0 (unanswered); other requests go on meanwhile, as
        // they would at a slow server, and the service's end ends the wait.
        requests_.push_back(record);
        const std::chrono::milliseconds stall = forced.stall;
        released_.wait_for(lock, stall, [this] { return closing_; });
        return answer(response, 504, {{"errors", {{{"message", "Gateway Timeout"}}}}});
      }
      if (forced.status != 200) {
        // Retry-After is set whenever it is given, whatever the forced status.
        if (!forced.retry_after.empty()) response.set_header("Retry-After", forced.retry_after);
        return finish(forced.status, {{"errors", {{{"message", "Forced failure"}}}}});
      }
      if (!forced.graphql_error.empty()) {
        return finish(200, {{"data", nullptr},
                            {"errors", {{{"message", forced.graphql_error}, {"path", {op}}}}}});
      }
      if (!forced.payload_field.empty()) {
        // The payload key follows the mutation's name, so the error sits where that mutation's
        // answer would carry it.
        const std::string key = op == "Common_SplitTransactionMutation" ? "updateTransactionSplit"
                                                                        : "updateTransaction";
        return finish(200, {{"data",
                             {{key,
                               {{"transaction", nullptr},
                                {"errors",
                                 {{"message", "Invalid input"},
                                  {"code", "BAD_INPUT"},
                                  {"fieldErrors",
                                   {{{"field", forced.payload_field},
                                     {"messages", {forced.payload_message}}}}}}}}}}}});
      }
      if (forced.swallow) {
        const std::string key = op == "Common_SplitTransactionMutation" ? "updateTransactionSplit"
                                                                        : "updateTransaction";
        // Reports success with transaction id "0" while leaving the stored transactions as they
        // were.
        return finish(200,
                      {{"data", {{key, {{"transaction", {{"id", "0"}}}, {"errors", nullptr}}}}}});
      }
    }
    // Checked after forced answers, so a forced answer still wins for an operation listed here.
    if (settings_.unknown_operations.contains(op)) {
      return finish(400, {{"errors",
                           {{{
                                 "message",
                                 "Cannot query field \"" + op + "\" on type \"Query\".",
                             },
                             {"extensions", {{"code", "BAD_REQUEST"}}}}}}});
    }

    auto& transactions = settings_.transactions;
    // Returns a pointer into settings_.transactions, so any push_back or erase invalidates it. The
    // split handler copies its parent before changing the vector for that reason.
    const auto find = [&](const std::string& id) -> FakeTransaction* {
      const auto it = std::find_if(transactions.begin(), transactions.end(),
                                   [&](const FakeTransaction& t) { return t.id == id; });
      return it == transactions.end() ? nullptr : &*it;
    };
    // A transaction's lines, in vector order; an empty result means it is not split.
    const auto lines_of = [&](const std::string& id) {
      std::vector<const FakeTransaction*> lines;
      for (const auto& t : transactions) {
        if (t.parent_id == id) lines.push_back(&t);
      }
      return lines;
    };
    // An unknown or empty category id gives null, which the update handler treats as a bad
    // category.
    const auto category = [&](const std::string& id) -> json {
      for (const auto& c : settings_.categories) {
        if (c.id == id) return named(c.id, c.name);
      }
      return nullptr;
    };
    const auto line_json = [&](const FakeTransaction& t) {
      return json{{"id", t.id},
                  {"amount", t.amount},
                  {"notes", t.notes.empty() ? json(nullptr) : json(t.notes)},
                  {"merchant", named("m-" + t.id, t.merchant)},
                  {"category", category(t.category_id)}};
    };
    // A parent with its lines nested under splitTransactions, and hasSplitTransactions true only
    // when it has lines.
    const auto split_json = [&](const FakeTransaction& t) {
      json lines = json::array();
      for (const auto* line : lines_of(t.id)) lines.push_back(line_json(*line));
      json out = line_json(t);
      out["updatedByRetailSync"] = t.retail_sync;
      out["hasSplitTransactions"] = !lines.empty();
      out["splitTransactions"] = lines;
      return out;
    };
    const json& variables = record.variables;

    if (op == "Whoami") return finish(200, {{"data", {{"me", {{"id", "user-1"}}}}}});
    if (op == "GetAccounts") {
      json accounts = json::array();
      for (const auto& a : settings_.accounts) {
        accounts.push_back({{"id", a.id},
                            {"displayName", a.name},
                            {"isHidden", false},
                            {"deactivatedAt", nullptr}});
      }
      return finish(200, {{"data", {{"accounts", accounts}}}});
    }
    if (op == "GetCategories") {
      json categories = json::array();
      for (const auto& c : settings_.categories) {
        categories.push_back(
            {{"id", c.id},
             {"name", c.name},
             {"isDisabled", c.disabled},
             {"group", {{"id", "g-" + c.group}, {"name", c.group}, {"type", "expense"}}}});
      }
      return finish(200, {{"data", {{"categories", categories}}}});
    }
    // Dates are YYYY-MM-DD strings, so plain string comparison orders them. The default bounds let
    // every date through.
    if (op == "GetTransactionsList") {
      const json filters = variables.value("filters", json::object());
      const bool all = filters.value("transactionVisibility", "") == "all_transactions";
      const std::string start = filters.value("startDate", "0000-00-00");
      const std::string end = filters.value("endDate", "9999-99-99");
      std::set<std::string> accounts;
      for (const json& id : filters.value("accounts", json::array()))
        accounts.insert(id.get<std::string>());
      std::vector<const FakeTransaction*> rows;
      for (const auto& t : transactions) {
        // Split parents are left out, so their lines are listed in their place.
        if (!lines_of(t.id).empty()) continue;  // a split shows as its lines
        if (t.hidden && !all) continue;
        if (t.date < start || t.date > end) continue;
        if (!accounts.empty() && !accounts.contains(t.account_id)) continue;
        rows.push_back(&t);
      }
      // Newest first; the stable sort keeps equal dates in vector order, so pages do not shuffle
      // between calls.
      std::stable_sort(rows.begin(), rows.end(),
                       [](const auto* a, const auto* b) { return a->date > b->date; });
      // The limit is capped at largest_page and totalCount is the full filtered count. With 250
      // rows, offset 200 and limit 100, results hold rows 200 to 249 and totalCount is 250.
      const auto offset = std::min<std::size_t>(variables.value("offset", 0), rows.size());
      const auto limit = std::min<std::size_t>(variables.value("limit", 100),
                                               static_cast<std::size_t>(settings_.largest_page));
      json results = json::array();
      for (std::size_t i = offset; i < rows.size() && i < offset + limit; ++i) {
        const FakeTransaction& t = *rows[i];
        const auto account = std::find_if(settings_.accounts.begin(), settings_.accounts.end(),
                                          [&](const auto& a) { return a.id == t.account_id; });
        results.push_back(
            {{"id", t.id},
             {"amount", t.amount},
             {"pending", t.pending},
             {"date", t.date},
             {"hideFromReports", t.hidden},
             {"plaidName", t.plaid_name},
             {"notes", t.notes.empty() ? json(nullptr) : json(t.notes)},
             {"isSplitTransaction", !t.parent_id.empty()},
             {"category", category(t.category_id)},
             {"merchant", named("m-" + t.id, t.merchant)},
             {"account",
              {{"id", t.account_id},
               {"displayName", account == settings_.accounts.end() ? "" : account->name}}}});
      }
      return finish(
          200,
          {{"data", {{"allTransactions", {{"totalCount", rows.size()}, {"results", results}}}}}});
    }
    if (op == "GetTransactionDrawer") {
      // originalTransaction carries the parent's id for a split line and is null for any other
      // transaction. An unknown id gives a null getTransaction.
      const FakeTransaction* t = find(variables.value("id", ""));
      if (!t) return finish(200, {{"data", {{"getTransaction", nullptr}}}});
      return finish(200,
                    {{"data",
                      {{"getTransaction",
                        {{"id", t->id},
                         {"updatedByRetailSync", t->retail_sync},
                         {"originalTransaction",
                          t->parent_id.empty() ? json(nullptr) : json{{"id", t->parent_id}}}}}}}});
    }
    if (op == "TransactionSplitQuery") {
      const FakeTransaction* t = find(variables.value("id", ""));
      return finish(200, {{"data", {{"getTransaction", t ? split_json(*t) : json(nullptr)}}}});
    }
    if (op == "Web_TransactionDrawerUpdateTransaction") {
      const json input = variables.value("input", json::object());
      FakeTransaction* t = find(input.value("id", ""));
      // A missing transaction is an error inside the mutation payload. An unknown category is a
      // top-level GraphQL error with null data, a different layer of error.
      if (!t) {
        return finish(200, {{"data",
                             {{"updateTransaction",
                               {{"transaction", nullptr},
                                {"errors",
                                 {{"message", "Transaction not found"},
                                  {"code", "NOT_FOUND"},
                                  {"fieldErrors", json::array()}}}}}}}});
      }
      if (input.contains("category") && category(input["category"].get<std::string>()).is_null()) {
        return finish(200, {{"data", {{"updateTransaction", nullptr}}},
                            {"errors",
                             {{{"message",
                                "Something went wrong while processing: "
                                "['updateTransaction'] on request_id 7"}}}}});
      }
      // Only notes and category are written; any other input field is ignored.
      if (input.contains("notes")) t->notes = input["notes"].get<std::string>();
      if (input.contains("category")) t->category_id = input["category"].get<std::string>();
      return finish(
          200, {{"data",
                 {{"updateTransaction",
                   {{"transaction",
                     {{"id", t->id}, {"notes", t->notes}, {"category", {{"id", t->category_id}}}}},
                    {"errors", nullptr}}}}}});
    }
    if (op == "Common_SplitTransactionMutation") {
      const json input = variables.value("input", json::object());
      FakeTransaction* parent = find(input.value("transactionId", ""));
      const json legs = input.value("splitData", json::array());
      // Summed in cents so floating-point leg amounts compare exactly with the parent's. For
      // example, legs -6.10 and -4.70 give -1080, which matches a parent of -10.80.
      long long sum = 0;
      for (const json& leg : legs) sum += cents(leg.value("amount", 0.0));
      const auto refuse = [&](const std::string& field, const std::string& message) {
        return finish(200,
                      {{"data",
                        {{"updateTransactionSplit",
                          {{"transaction", nullptr},
                           {"errors",
                            {{"message", message},
                             {"code", "INVALID"},
                             {"fieldErrors", {{{"field", field}, {"messages", {message}}}}}}}}}}}});
      };
      if (!parent) return refuse("transactionId", "Transaction not found");
      // An empty splitData skips the sum check and only removes the existing lines, leaving the
      // transaction unsplit.
      if (!legs.empty() && sum != cents(parent->amount)) {
        return refuse("amount", "Split amounts must equal transaction amount");
      }
      // Copied before erase_if, which would invalidate the parent pointer. Each call first drops
      // every existing line, so a split always replaces the previous one.
      const FakeTransaction base = *parent;
      std::erase_if(transactions, [&](const FakeTransaction& t) { return t.parent_id == base.id; });
      for (const json& leg : legs) {
        FakeTransaction line = base;
        // The counter is shared by all parents and never reset. Parent "t1" split twice into two
        // legs gets lines "t1001" and "t1002", then "t1003" and "t1004".
        line.id = fmt::format("{}{:03}", base.id, next_line_id_++);
        line.parent_id = base.id;
        line.amount = leg.value("amount", 0.0);
        line.merchant = leg.value("merchantName", base.merchant);
        line.category_id = leg.value("categoryId", base.category_id);
        line.notes = leg.value("notes", "");
        // Each line inherits the parent's date, account, pending and hidden flags, but never its
        // retail_sync flag.
        line.retail_sync = false;
        transactions.push_back(line);
      }
      // Looked up again because the push_backs may have moved the parent.
      return finish(200,
                    {{"data",
                      {{"updateTransactionSplit",
                        {{"transaction", split_json(*find(base.id))}, {"errors", nullptr}}}}}});
    }
    return finish(400, {{"errors", {{{"message", "Unknown operation " + op}}}}});
  });
}

std::vector<RecordedRequest> FakeMonarchService::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

// Goes through requests() for its locked copy, and takes no lock itself, since the mutex is not
// recursive.
std::vector<RecordedRequest> FakeMonarchService::requests(const std::string& operation) const {
  std::vector<RecordedRequest> chosen;
  for (const auto& request : requests()) {
    if (request.operation == operation) chosen.push_back(request);
  }
  return chosen;
}

// A copy that includes split lines beside their parents.
std::vector<FakeTransaction> FakeMonarchService::transactions() const {
  const std::lock_guard lock(mutex_);
  return settings_.transactions;
}

int FakeMonarchService::sign_ins() const {
  const std::lock_guard lock(mutex_);
  return sign_ins_;
}

int FakeMonarchService::login_pages() const {
  const std::lock_guard lock(mutex_);
  return login_pages_;
}

std::vector<std::string> FakeMonarchService::secrets() const {
  const std::lock_guard lock(mutex_);
  return {settings_.session_id, settings_.csrf_token, settings_.token, settings_.one_time_code};
}

}  // namespace brellow::monarch::testing

/*
 * Serves a fake of YNAB's HTTP API for tests. install_routes registers handlers on a local server,
 * and each handler is wrapped by guarded. guarded records the request, applies the configured
 * delay, rate limit, token check and forced answers, then runs the route while holding mutex_.
 * Budget routes also go through with_budget, which resolves the path's budget or answers 404.
 * Reads build full TransactionDetail JSON through detail from the stored transactions. The bulk
 * PATCH first runs check_item on every item, throwing Refusal at the first bad one, and writes
 * only after all pass. The public accessors read back results under the same mutex.
 */
#include "fake_ynab_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace brellow::ynab::testing {
namespace {

using nlohmann::json;
using Request = const httplib::Request&;
using Response = httplib::Response&;

// Limits are in characters, not bytes: check_text measures with characters, so multibyte text gets
// its full allowance.
constexpr std::size_t kLongestMemo = 500;
constexpr std::size_t kLongestPayeeName = 200;

// Every reply, success or error, is a JSON body serialized here.
void answer(Response response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

// Errors use the error object shape with string ids, so an id such as "404.2" can carry more than
// the status.
void answer_error(Response response, int status, const std::string& id, const std::string& name,
                  const std::string& detail) {
  answer(response, status, {{"error", {{"id", id}, {"name", name}, {"detail", detail}}}});
}

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx). For
// "é", bytes 0xC3 0xA9: 0xA9 & 0xC0 is 0x80, so only 0xC3 counts and the result is 1. Malformed
// UTF-8 is counted the same way without any check.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Gives the default lower bound for GET transactions when no since_date is sent: today's date on
// the system clock, one year back.
std::string iso_date_a_year_ago() {
  using namespace std::chrono;
  const year_month_day today{floor<days>(system_clock::now())};
  const year_month_day then{today.year() - years(1), today.month(), today.day()};
  // Only February 29 can fail here, since every other month and day exists in every year; it
  // becomes February 28.
  const year_month_day valid =
      then.ok() ? then : year_month_day{then.year(), then.month(), day(28)};
  return fmt::format("{:04}-{:02}-{:02}", int(valid.year()), unsigned(valid.month()),
                     unsigned(valid.day()));
}

// A request's item is refused; the detail names its index as YNAB does.
struct Refusal {
  // Thrown by the check helpers and caught only by the PATCH handler, which sends it as the detail
  // of a 400 bad_request.
  std::string detail;
};

// Deleted categories count as absent, so they neither validate a category_id nor supply a
// category_name.
const FakeCategory* find_category(const FakeBudget& budget, const std::string& id) {
  for (const auto& group : budget.category_groups) {
    for (const auto& category : group.categories) {
      if (category.id == id && !category.deleted) return &category;
    }
  }
  return nullptr;
}

// Null for a non-string id, including a null category_id, and for an unknown or deleted category.
json category_name(const FakeBudget& budget, const json& id) {
  if (!id.is_string()) return nullptr;
  const FakeCategory* category = find_category(budget, id.get<std::string>());
  return category ? json(category->name) : json(nullptr);
}

// Gives an empty string, not null, when the id is unknown or not a string; deleted accounts still
// match.
std::string account_name(const FakeBudget& budget, const json& id) {
  for (const auto& account : budget.accounts) {
    if (id.is_string() && account.id == id.get<std::string>()) return account.name;
  }
  return {};
}

// Only a non-empty array makes a split; an empty subtransactions list counts as a plain
// transaction.
bool is_split(const json& transaction) {
  const auto lines = transaction.find("subtransactions");
  return lines != transaction.end() && lines->is_array() && !lines->empty();
}

// A transaction as the service sends it: every member of TransactionDetail present.
json detail(const FakeBudget& budget, json t) {
  // Fills only members that are absent, so stored values, explicit nulls included, are kept. Since
  // t is taken by value, the stored transaction is left untouched.
  for (const auto& [name, fallback] :
       std::initializer_list<std::pair<const char*, json>>{{"memo", nullptr},
                                                           {"cleared", "cleared"},
                                                           {"approved", true},
                                                           {"flag_color", nullptr},
                                                           {"flag_name", nullptr},
                                                           {"payee_id", nullptr},
                                                           {"payee_name", nullptr},
                                                           {"category_id", nullptr},
                                                           {"transfer_account_id", nullptr},
                                                           {"transfer_transaction_id", nullptr},
                                                           {"matched_transaction_id", nullptr},
                                                           {"import_id", nullptr},
                                                           {"import_payee_name", nullptr},
                                                           {"import_payee_name_original", nullptr},
                                                           {"debt_transaction_type", nullptr},
                                                           {"deleted", false},
                                                           {"subtransactions", json::array()}}) {
    if (!t.contains(name)) t[name] = fallback;
  }
  // Derived names are recomputed on each call, so renaming an account or category through change
  // shows up in the next reply.
  t["account_name"] = account_name(budget, t["account_id"]);
  // A split reports "Split" as its category name, whatever its category_id holds.
  t["category_name"] = is_split(t) ? json("Split") : category_name(budget, t["category_id"]);
  for (json& line : t["subtransactions"]) {
    // Each line is tied back to its parent through the parent's id.
    line["transaction_id"] = t["id"];
    for (const char* name : {"memo", "payee_id", "payee_name", "category_id", "transfer_account_id",
                             "transfer_transaction_id"}) {
      if (!line.contains(name)) line[name] = nullptr;
    }
    if (!line.contains("deleted")) line["deleted"] = false;
    line["category_name"] = category_name(budget, line["category_id"]);
  }
  return t;
}

// The dollar's format, with the budget's code: the fields the ledger reads are the code.
json currency_format(const FakeBudget& budget) {
  // Only iso_code varies by budget; every other member is fixed.
  return {{"iso_code", budget.currency},
          {"example_format", "123,456.78"},
          {"decimal_digits", 2},
          {"decimal_separator", "."},
          {"symbol_first", true},
          {"group_separator", ","},
          {"currency_symbol", "$"},
          {"display_symbol", true}};
}

// The summary's timestamps and month range are constants, not derived from the budget's
// transactions.
json plan_summary(const FakeBudget& budget) {
  return {{"id", budget.id},
          {"name", budget.name},
          {"last_modified_on", "2024-04-01T12:00:00+00:00"},
          {"first_month", "2023-01-01"},
          {"last_month", "2024-04-01"},
          {"date_format", {{"format", "MM/DD/YYYY"}}},
          {"currency_format", currency_format(budget)}};
}

json account_object(const FakeAccount& account) {
  // Every account is reported as a credit card with zero balances, and its transfer payee id is
  // "payee-" followed by the account id.
  return {{"id", account.id},
          {"name", account.name},
          {"type", "creditCard"},
          {"on_budget", account.on_budget},
          {"closed", account.closed},
          {"note", nullptr},
          {"balance", 0},
          {"cleared_balance", 0},
          {"uncleared_balance", 0},
          {"transfer_payee_id", "payee-" + account.id},
          {"deleted", false}};
}

// Deleted categories are left out; each listed category repeats its group's id, name and internal
// flag.
json group_object(const FakeCategoryGroup& group) {
  json categories = json::array();
  for (const auto& category : group.categories) {
    if (category.deleted) continue;
    categories.push_back({{"id", category.id},
                          {"category_group_id", group.id},
                          {"category_group_name", group.name},
                          {"name", category.name},
                          {"hidden", category.hidden},
                          {"internal", group.internal},
                          {"deleted", false},
                          {"budgeted", 0},
                          {"activity", 0},
                          {"balance", 0}});
  }
  return {{"id", group.id},         {"name", group.name},
          {"hidden", group.hidden}, {"internal", group.internal},
          {"deleted", false},       {"categories", categories}};
}

// Looks up by id when the item carries a string id, otherwise by import_id, so a non-string id
// falls back to import_id. Deleted transactions are never found, and the first match wins.
json* find_transaction(FakeBudget& budget, const json& item) {
  const bool by_id = item.contains("id") && item["id"].is_string();
  const std::string key = by_id ? "id" : "import_id";
  if (!item.contains(key) || !item[key].is_string()) return nullptr;
  for (json& t : budget.transactions) {
    if (t.value("deleted", false)) continue;
    if (t.contains(key) && t[key] == item[key]) return &t;
  }
  return nullptr;
}

// Missing or null text passes; otherwise it must be a string of at most longest code points. For
// memo, 500 characters pass and 501 are refused.
void check_text(const json& item, const char* name, std::size_t longest, std::size_t index) {
  if (!item.contains(name) || item[name].is_null()) return;
  if (!item[name].is_string())
    throw Refusal{fmt::format("{} must be text (index: {})", name, index)};
  if (characters(item[name].get<std::string>()) > longest) {
    throw Refusal{
        fmt::format("{} is too long (maximum is {} characters) (index: {})", name, longest, index)};
  }
}

// A null or absent category_id passes; a present one must name a non-deleted category of this
// budget.
void check_category(const FakeBudget& budget, const json& item, std::size_t index) {
  if (!item.contains("category_id") || item["category_id"].is_null()) return;
  if (!item["category_id"].is_string() ||
      !find_category(budget, item["category_id"].get<std::string>())) {
    throw Refusal{fmt::format("category does not exist in this budget (index: {})", index)};
  }
}

// Only whole numbers are accepted. A JSON number written with a fraction or exponent, such as
// 1000.0, is parsed by nlohmann as floating point and refused.
void check_amount(const json& item, bool required, std::size_t index) {
  if (!item.contains("amount")) {
    if (required) throw Refusal{fmt::format("amount is required (index: {})", index)};
    return;
  }
  if (!item["amount"].is_number_integer()) {
    throw Refusal{fmt::format("amount must be a whole number of milliunits (index: {})", index)};
  }
}

// Refuses the item as YNAB would; changes nothing.
void check_item(FakeBudget& budget, const json& item, std::size_t index) {
  if (!item.is_object())
    throw Refusal{fmt::format("transaction must be an object (index: {})", index)};
  // Only presence is checked here. An id or import_id that is not a string makes find_transaction
  // return null, so the item is refused as nonexistent.
  if (!item.contains("id") && !item.contains("import_id")) {
    throw Refusal{fmt::format("transaction must have an id or import_id (index: {})", index)};
  }
  // The target is needed to refuse unknown transactions and, further down, to detect an existing
  // split and to supply the amount when the item omits one.
  const json* target = find_transaction(budget, item);
  if (!target) {
    throw Refusal{fmt::format("transaction does not exist in this budget (index: {})", index)};
  }
  check_text(item, "memo", kLongestMemo, index);
  check_text(item, "payee_name", kLongestPayeeName, index);
  check_amount(item, false, index);
  check_category(budget, item, index);
  if (item.contains("approved") && !item["approved"].is_boolean()) {
    throw Refusal{fmt::format("approved must be true or false (index: {})", index)};
  }
  // Lines sent for an existing split are not validated at all; the PATCH handler skips them and
  // records them in ignored_.
  if (!item.contains("subtransactions") || is_split(*target)) return;
  const json& lines = item["subtransactions"];
  if (!lines.is_array())
    throw Refusal{fmt::format("subtransactions must be a list (index: {})", index)};
  // An empty list is accepted and leaves the transaction plain.
  if (lines.empty()) return;
  // Making a transaction a split requires the item's category_id to be absent or null.
  if (item.contains("category_id") && !item["category_id"].is_null()) {
    throw Refusal{
        fmt::format("category_id must be null for a split transaction (index: {})", index)};
  }
  std::int64_t sum = 0;
  for (const json& line : lines) {
    if (!line.is_object())
      throw Refusal{fmt::format("subtransaction must be an object (index: {})", index)};
    check_amount(line, true, index);
    check_text(line, "memo", kLongestMemo, index);
    check_text(line, "payee_name", kLongestPayeeName, index);
    check_category(budget, line, index);
    // check_amount with required set has already made sure each line's amount is present and
    // integral.
    sum += line["amount"].get<std::int64_t>();
  }
  // The sum is compared with the item's amount when it sends one, otherwise with the stored
  // amount. Example: the stored amount is -30000 and the lines are -10000 and -20000 with no
  // amount in the item, so the sum matches; sending amount -25000 would be refused.
  const std::int64_t amount = item.value("amount", (*target)["amount"].get<std::int64_t>());
  if (sum != amount) {
    throw Refusal{
        fmt::format("amount must equal the sum of subtransaction amounts (index: {})", index)};
  }
}

}  // namespace

// Routes are installed before the server starts, so no request arrives before the handlers exist.
FakeYnabService::FakeYnabService(FakeYnabSettings settings) : settings_(std::move(settings)) {
  install_routes();
  server_.start();
}

FakeYnabService::~FakeYnabService() {
  server_.stop();
}

// Returns a copy taken under the lock, so callers can inspect it while requests keep arriving.
std::vector<RecordedRequest> FakeYnabService::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

// Filters a snapshot from requests(), so the lock is already released while filtering.
std::vector<RecordedRequest> FakeYnabService::patches() const {
  std::vector<RecordedRequest> found;
  for (auto& request : requests()) {
    if (request.method == "PATCH") found.push_back(request);
  }
  return found;
}

// Unlike GET transactions, this includes deleted transactions and applies no date filter. An
// unknown budget id gives an empty list.
std::vector<json> FakeYnabService::transactions(const std::string& budget_id) const {
  const std::lock_guard lock(mutex_);
  for (const auto& budget : settings_.budgets) {
    if (budget.id != budget_id) continue;
    std::vector<json> details;
    for (const auto& t : budget.transactions) details.push_back(detail(budget, t));
    return details;
  }
  return {};
}

std::vector<std::string> FakeYnabService::ignored_changes() const {
  const std::lock_guard lock(mutex_);
  return ignored_;
}

void FakeYnabService::install_routes() {
  auto& server = server_.server();

  // The budget a path names: its id, "last-used" or "default".
  const auto find_budget = [this](const std::string& id) -> FakeBudget* {
    // With no budgets, every path budget resolves to nothing, so with_budget answers 404.
    if (settings_.budgets.empty()) return nullptr;
    // Both aliases use last_used_budget when it names a budget; an empty or unknown id falls back
    // to the first budget.
    if (id == "last-used" || id == "default") {
      for (auto& budget : settings_.budgets) {
        if (budget.id == settings_.last_used_budget) return &budget;
      }
      return &settings_.budgets.front();
    }
    for (auto& budget : settings_.budgets) {
      if (budget.id == id) return &budget;
    }
    return nullptr;
  };

  // What every request goes through: recorded, counted, waited on, authenticated and,
  // when the test asks for it, answered with an error.
  const auto guarded = [this](auto handler) {
    // Recording happens first, under the lock, so even requests later refused with 401, 429 or a
    // forced error appear in requests().
    return [this, handler](Request request, Response response) {
      std::chrono::milliseconds delay{0};
      {
        const std::lock_guard lock(mutex_);
        RecordedRequest recorded{request.method,
                                 request.path,
                                 {},
                                 request.get_header_value("Authorization"),
                                 json::parse(request.body, nullptr, false)};
        // A body that is empty or not valid JSON is recorded as null.
        if (request.body.empty() || recorded.body.is_discarded()) recorded.body = nullptr;
        for (const auto& [name, value] : request.params) recorded.query[name] = value;
        requests_.push_back(std::move(recorded));
        // The delay is read under the lock but slept outside it, so a waiting request does not
        // block the others.
        delay = settings_.delay;
      }
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      // This lock stays held through the handler, so every route reads and writes settings_,
      // ignored_ and the counters without further locking.
      const std::lock_guard lock(mutex_);
      // requests_ counts every recorded request, refused ones included, and is never cleared here.
      // With rate_limit 3, the fourth and every later request gets 429.
      if (settings_.rate_limit && static_cast<int>(requests_.size()) > *settings_.rate_limit) {
        answer_error(response, 429, "429", "too_many_requests", "Too many requests");
        return;
      }
      // The rate limit is checked before the token, so a request over the limit gets 429 even with
      // a wrong token.
      if (request.get_header_value("Authorization") != "Bearer " + settings_.token) {
        answer_error(response, 401, "401", "unauthorized", "Unauthorized");
        return;
      }
      // Only the first matching forced answer is used; an empty path_suffix matches every path of
      // that method.
      for (const auto& forced : settings_.forced) {
        if (forced.method == request.method && request.path.ends_with(forced.path_suffix)) {
          if (!forced.retry_after.empty()) response.set_header("Retry-After", forced.retry_after);
          answer_error(response, forced.status, forced.error_id, forced.error_name,
                       forced.error_detail);
          return;
        }
      }
      handler(request, response);
    };
  };
  // The budget of the path, or the 404 YNAB gives for an unknown one.
  const auto with_budget = [find_budget](auto handler) {
    return [find_budget, handler](Request request, Response response) {
      // matches[2] is the budget segment of the path; matches[1] is plans or budgets.
      FakeBudget* budget = find_budget(request.matches[2]);
      if (!budget) {
        answer_error(response, 404, "404.2", "resource_not_found", "Resource not found");
        return;
      }
      handler(request, response, *budget);
    };
  };

  // Lists every budget; the default member is always null.
  server.Get(
      R"(/v1/(plans|budgets))", guarded([this](Request request, Response response) {
        // Under /budgets the members keep their older names.
        const std::string kind = request.matches[1] == "plans" ? "plan" : "budget";
        json plans = json::array();
        for (const auto& budget : settings_.budgets) plans.push_back(plan_summary(budget));
        // With kind "plan" the keys are plans and default_plan; under /budgets they are budgets
        // and default_budget.
        answer(response, 200, {{"data", {{kind + "s", plans}, {"default_" + kind, nullptr}}}});
      }));
  server.Get(R"(/v1/(plans|budgets)/([^/]+)/settings)",
             guarded(with_budget([](Request, Response response, FakeBudget& budget) {
               answer(response, 200,
                      {{"data",
                        {{"settings",
                          {{"date_format", {{"format", "MM/DD/YYYY"}}},
                           {"currency_format", currency_format(budget)}}}}}});
             })));
  // Deleted accounts are omitted. server_knowledge is the counter shared by all budgets, raised
  // only by PATCH.
  server.Get(R"(/v1/(plans|budgets)/([^/]+)/accounts)",
             guarded(with_budget([this](Request, Response response, FakeBudget& budget) {
               json accounts = json::array();
               for (const auto& account : budget.accounts) {
                 if (!account.deleted) accounts.push_back(account_object(account));
               }
               answer(
                   response, 200,
                   {{"data", {{"accounts", accounts}, {"server_knowledge", server_knowledge_}}}});
             })));
  // Deleted groups are omitted, and group_object drops deleted categories inside the others.
  server.Get(
      R"(/v1/(plans|budgets)/([^/]+)/categories)",
      guarded(with_budget([this](Request, Response response, FakeBudget& budget) {
        json groups = json::array();
        for (const auto& group : budget.category_groups) {
          if (!group.deleted) groups.push_back(group_object(group));
        }
        answer(response, 200,
               {{"data", {{"category_groups", groups}, {"server_knowledge", server_knowledge_}}}});
      })));
  server.Get(
      R"(/v1/(plans|budgets)/([^/]+)/transactions)",
      guarded(with_budget([this](Request request, Response response, FakeBudget& budget) {
        // since_date is compared as a string, which orders zero-padded YYYY-MM-DD dates correctly.
        // A transaction dated on since_date itself is included.
        const std::string since = request.has_param("since_date")
                                      ? request.get_param_value("since_date")
                                      : iso_date_a_year_ago();
        json transactions = json::array();
        for (const auto& t : budget.transactions) {
          if (t.value("deleted", false) || t["date"].get<std::string>() < since) continue;
          transactions.push_back(detail(budget, t));
        }
        answer(
            response, 200,
            {{"data", {{"transactions", transactions}, {"server_knowledge", server_knowledge_}}}});
      })));
  server.Patch(R"(/v1/(plans|budgets)/([^/]+)/transactions)",
               guarded(with_budget([this](Request request, Response response, FakeBudget& budget) {
                 // A parse failure gives a discarded value, which is not an object, so it gets the
                 // same 400.
                 const json body = json::parse(request.body, nullptr, false);
                 if (!body.is_object() || !body.contains("transactions") ||
                     !body["transactions"].is_array()) {
                   answer_error(response, 400, "400", "bad_request", "transactions is required");
                   return;
                 }
                 const json& items = body["transactions"];
                 // Every item is validated before any is applied, so one bad item anywhere leaves
                 // all transactions unchanged. The first refusal's detail is returned.
                 try {
                   for (std::size_t i = 0; i < items.size(); ++i) check_item(budget, items[i], i);
                 } catch (const Refusal& refusal) {
                   answer_error(response, 400, "400", "bad_request", refusal.detail);
                   return;
                 }
                 json ids = json::array();
                 json saved = json::array();
                 for (const json& item : items) {
                   // check_item has already found each item's target, and this loop neither
                   // deletes transactions nor changes ids. Two items naming the same transaction
                   // are applied in order.
                   json& t = *find_transaction(budget, item);
                   const std::string id = t["id"];
                   // For an existing split, sent lines, a different category_id and a different
                   // amount are not applied but noted in ignored_. Memo, payee_name, cleared,
                   // flag_color and approved are still applied.
                   if (is_split(t)) {
                     if (item.contains("subtransactions"))
                       ignored_.push_back("lines of split " + id);
                     if (item.contains("category_id") &&
                         item["category_id"] != t.value("category_id", json()))
                       ignored_.push_back("category of split " + id);
                     if (item.contains("amount") && item["amount"] != t["amount"])
                       ignored_.push_back("amount of split " + id);
                   } else {
                     for (const char* name : {"amount", "date", "category_id"}) {
                       if (item.contains(name)) t[name] = item[name];
                     }
                     // A non-empty list turns the plain transaction into a split: its category is
                     // cleared and each line gets a fresh id. Example: the first lines ever saved,
                     // for transaction t1, get t1-line-1 and t1-line-2. The counter is shared by
                     // all budgets and never reset.
                     if (item.contains("subtransactions") && !item["subtransactions"].empty()) {
                       t["category_id"] = nullptr;
                       json lines = json::array();
                       for (json line : item["subtransactions"]) {
                         line["id"] = fmt::format("{}-line-{}", id, next_line_id_++);
                         lines.push_back(std::move(line));
                       }
                       t["subtransactions"] = std::move(lines);
                     }
                   }
                   // After these fields, approved is always overwritten, so an item without it
                   // leaves the transaction unapproved even if it was approved before.
                   for (const char* name : {"memo", "payee_name", "cleared", "flag_color"}) {
                     if (item.contains(name)) t[name] = item[name];
                   }
                   // "If not supplied, transaction will be unapproved by default."
                   t["approved"] = item.value("approved", false);
                   ids.push_back(id);
                   saved.push_back(detail(budget, t));
                 }
                 // Raised once per accepted PATCH, whatever its item count. Starting from 100, the
                 // first PATCH reports 101.
                 ++server_knowledge_;
                 // Drops the last ids and their details from the reply only; the transactions stay
                 // saved. Example: three items with unconfirmed_ids 1 reply with the first two.
                 for (int k = 0; k < settings_.unconfirmed_ids && !ids.empty(); ++k) {
                   ids.erase(ids.end() - 1);
                   saved.erase(saved.end() - 1);
                 }
                 // patch_status lets a test send a status other than 200 with the same body.
                 answer(response, settings_.patch_status,
                        {{"data",
                          {{"transaction_ids", ids},
                           {"server_knowledge", server_knowledge_},
                           {"transactions", saved},
                           {"duplicate_import_ids", json::array()}}}});
               })));
  // Any other address.
  const auto invalid_uri = guarded([](Request, Response response) {
    answer_error(response, 404, "404.1", "not_found", "Invalid URI");
  });
  // The catch-alls are registered after the specific routes because httplib tries handlers in
  // registration order. They still go through guarded, so an unknown path with a wrong token gets
  // 401, not 404.
  server.Get(".*", invalid_uri);
  server.Patch(".*", invalid_uri);
  server.Put(".*", invalid_uri);
  server.Post(".*", invalid_uri);
}

}  // namespace brellow::ynab::testing

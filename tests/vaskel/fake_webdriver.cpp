// A stand-in for the driver executable: it listens on the loopback port given as
// --port=N, reports ready at GET /status and answers every other request from a table of
// replies in the environment variable VASKEL_FAKE_WEBDRIVER_REPLIES, a JSON object such as
//   {"POST /session": {"status": 200, "body": "{\"value\": ...}"}}
// where "body" is the raw text sent back. A request without an entry is answered as an
// unknown command.

#include <httplib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

constexpr std::string_view kPortOption = "--port=";
constexpr const char* kUnknownCommand =
    R"({"value": {"error": "unknown command", "message": "no reply for this request"}})";

json replies_from_environment() {
  const char* text = std::getenv("VASKEL_FAKE_WEBDRIVER_REPLIES");
  return text ? json::parse(text) : json::object();
}

void answer(const json& replies, const httplib::Request& request, httplib::Response& response) {
  const auto reply = replies.find(request.method + " " + request.path);
  if (reply == replies.end()) {
    response.status = 404;
    response.set_content(kUnknownCommand, "application/json");
    return;
  }
  response.status = reply->at("status").get<int>();
  response.set_content(reply->at("body").get<std::string>(), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !std::string_view(argv[1]).starts_with(kPortOption)) return 2;
  const int port = std::atoi(argv[1] + kPortOption.size());
  const json replies = replies_from_environment();

  httplib::Server server;
  server.Get("/status", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"value": {"ready": true, "message": "ready"}})", "application/json");
  });
  const auto handler = [&replies](const httplib::Request& request, httplib::Response& response) {
    answer(replies, request, response);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Delete(".*", handler);
  return server.listen("127.0.0.1", port) ? 0 : 1;
}

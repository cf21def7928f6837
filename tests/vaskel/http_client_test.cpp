/*
 * Tests HttpClient against a loopback server whose routes echo what arrived, redirect while
 * setting a cookie, stall, and send oversized bodies with and without a declared length. Together
 * they check how query and form fields are encoded and ordered, header and user agent handling,
 * when redirects are followed and cookies carried, which stored cookies are sent for a host and
 * path, how low-speed and size limits end a request, the replaceable default limits, and that
 * error messages leave out the query.
 */
#include "brellow/platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "local_server.h"

namespace vaskel {
namespace {

using testing::LocalServer;

// Echoes what arrived: method, path, query, body, and the headers a test asks about.
class HttpClientTest : public ::testing::Test {
 protected:
  // All routes are registered before local_.start(), so they are in place for the first request.
  void SetUp() override {
    auto& server = local_.server();
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
      std::string text = request.method + " " + request.path + "\n";
      // Each header becomes a "Name=value" line, empty when absent, so that line_of can read it
      // back.
      for (const char* header : {"Cookie", "User-Agent", "X-Extra", "Content-Type"}) {
        text += std::string(header) + "=" + request.get_header_value(header) + "\n";
      }
      text += "body=" + request.body + "\n";
      response.set_content(text, "text/plain");
      response.set_header("X-Reply", "yes");
    };
    const auto redirect = [](const httplib::Request&, httplib::Response& response) {
      // The cookie rides on the 302 itself, which shows whether the client sends on a cookie set
      // during a redirect.
      response.set_header("Set-Cookie", "from_redirect=1; Path=/");
      response.set_redirect("/landed");
    };
    server.Get("/redirect", redirect);
    server.Post("/redirect", redirect);
    server.Get("/raw-query", [](const httplib::Request& request, httplib::Response& response) {
      // request.target is the path and query exactly as sent, before the server decodes it, so the
      // encoding can be compared byte for byte.
      response.set_content(request.target, "text/plain");
    });
    // Accepts the request and never answers (until the test ends).
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
      // Waits at most 400 × 50 ms = 20 s, or less once TearDown sets released_, so the server
      // thread can finish.
      for (int i = 0; i < 400 && !released_; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      response.set_content("late", "text/plain");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      // 5000 bytes, sent with a Content-Length the client can check before reading.
      response.set_content(std::string(5000, 'x'), "text/plain");
    });
    // The same body without a declared length: only counting what arrives can stop it.
    server.Get("/big-stream", [](const httplib::Request&, httplib::Response& response) {
      // Five chunks of 1000 bytes, 5000 in all; a failed write means the client has gone, and the
      // provider gives up.
      response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        const std::string part(1000, 'y');
        for (int i = 0; i < 5; ++i)
          if (!sink.write(part.data(), part.size())) return false;
        sink.done();
        return true;
      });
    });
    server.Get(".*", echo);  // after the specific paths: the first match wins
    server.Post(".*", echo);
    local_.start();
  }

  std::string url(const std::string& path) const { return local_.origin() + path; }
  // Returns the text after "name=" up to the next newline; "X-Extra=42\n" gives "42". The name
  // must be present in the body.
  std::string line_of(const std::string& body, const std::string& name) {
    const auto start = body.find(name + "=");
    return body.substr(start + name.size() + 1, body.find('\n', start) - start - name.size() - 1);
  }

  // Releases a stalled /stall handler so the server can stop when local_ is destroyed.
  void TearDown() override { released_ = true; }

  // Returns "no error" when send succeeds, so a comparison with the expected message fails with a
  // readable value.
  std::string error_of(HttpRequest request) {
    try {
      client_.send(request);
    } catch (const HttpError& error) {
      return error.what();
    }
    return "no error";
  }

  // Atomic because the server thread reads it while the test thread writes it. Declared before
  // local_, so it is destroyed after the server that reads it.
  std::atomic<bool> released_ = false;
  LocalServer local_;
  HttpClient client_;
};

struct EncodingCase {
  std::string name;
  std::string text;
  std::string encoded;
};

class FormEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(FormEncodingTest, EncodesLikeABrowserForm) {
  // Spaces become '+', reserved characters are percent-encoded and non-ASCII text is encoded byte
  // by byte, each UTF-8 byte as its own %XY.
  EXPECT_EQ(form_url_encode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FormEncodingTest,
    ::testing::Values(EncodingCase{"unreserved", "abc-._~XYZ09", "abc-._~XYZ09"},
                      EncodingCase{"blank", "a b", "a+b"},
                      EncodingCase{"reserved", "a+b&c=d", "a%2Bb%26c%3Dd"},
                      EncodingCase{"comma", "transactions,txnfilters", "transactions%2Ctxnfilters"},
                      EncodingCase{"non_ascii", "caf\xC3\xA9", "caf%C3%A9"},
                      EncodingCase{"empty", "", ""}),
    [](const auto& info) { return info.param.name; });

// Fields must keep the given order, and an empty value still yields "queryNew=".
TEST_F(HttpClientTest, SendsQueryInOrderAndEncoded) {
  HttpRequest request;
  request.url = url("/raw-query");
  request.query = {
      {"queryNew", ""}, {"offset", "0"}, {"task", "transactions,txnfilters"}, {"q", "a b&c"}};
  EXPECT_EQ(client_.send(request).body,
            "/raw-query?queryNew=&offset=0&task=transactions%2Ctxnfilters&q=a+b%26c");
}

TEST_F(HttpClientTest, PostsFormFieldsWithHeadersAndUserAgent) {
  HttpRequest request;
  request.method = "POST";
  request.url = url("/form");
  request.form = {{"task", "txnedit"}, {"note", "line 1\nline 2 & more"}};
  request.headers = {{"X-Extra", "42"}};
  request.user_agent = "TestBrowser/1.0";
  const HttpResponse response = client_.send(request);
  EXPECT_EQ(response.status, 200);
  // The newline becomes %0A, the space '+', and '&' %26.
  EXPECT_EQ(line_of(response.body, "body"), "task=txnedit&note=line+1%0Aline+2+%26+more");
  EXPECT_EQ(line_of(response.body, "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(line_of(response.body, "X-Extra"), "42");
  EXPECT_EQ(line_of(response.body, "User-Agent"), "TestBrowser/1.0");
  // Header lookup ignores case, and an absent header reads as empty.
  EXPECT_EQ(response.header("x-REPLY"), "yes");
  EXPECT_EQ(response.header("absent"), "");
}

TEST_F(HttpClientTest, FollowsRedirectsUnlessToldNotTo) {
  HttpRequest request;
  request.url = url("/redirect");
  const HttpResponse followed = client_.send(request);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.url, url("/landed"));
  EXPECT_EQ(line_of(followed.body, "Cookie"), "from_redirect=1")
      << "a cookie set on the way is sent on";

  request.follow_redirects = false;
  const HttpResponse stopped = client_.send(request);
  EXPECT_EQ(stopped.status, 302);
  EXPECT_EQ(stopped.header("location"), "/landed");

  HttpRequest write;
  write.method = "POST";
  write.url = url("/redirect");
  write.body = "x";
  const HttpResponse written = client_.send(write);
  // Set only body and method; follow_redirects is left at its default, yet the POST stops at the
  // 302.
  EXPECT_EQ(written.status, 302) << "a write is never sent on to another address";
}

// The cookie set by /redirect in the first send must not be sent on the second one.
TEST_F(HttpClientTest, NoCookiePassesFromOneRequestToTheNext) {
  HttpRequest request;
  request.url = url("/redirect");
  client_.send(request);
  request.url = url("/other");
  EXPECT_EQ(line_of(client_.send(request).body, "Cookie"), "");
}

struct CookieCase {
  std::string description;
  Cookie cookie;
  std::string host;  // of the request
  std::string path;
  bool sent;
};

class CookieRulesTest : public HttpClientTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(CookieRulesTest, SendsACookieOnlyWhereItBelongs) {
  const CookieCase& c = GetParam();
  HttpRequest request;
  // The URL uses the case's host name with the fixture's port.
  request.url = "http://" + c.host + ":" + std::to_string(local_.port()) + c.path;
  request.cookies = {c.cookie};
  const std::string sent = line_of(client_.send(request).body, "Cookie");
  EXPECT_EQ(sent, c.sent ? c.cookie.name + "=" + c.cookie.value : "") << c.description;
}

Cookie cookie(std::string domain, std::string path, bool secure = false,
              std::optional<long long> expiry = std::nullopt) {
  // The stored cookie's name and value are what a test expects to see echoed when the rules allow
  // it.
  return {"session", "s3cr3t", std::move(domain), std::move(path), secure, false, expiry};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CookieRulesTest,
    ::testing::Values(
        CookieCase{"same host, root path", cookie("127.0.0.1", "/"), "127.0.0.1", "/a", true},
        CookieCase{"other host", cookie("127.0.0.1", "/"), "localhost", "/a", false},
        CookieCase{"host-only cookie of a parent domain", cookie("example.localhost", "/"),
                   "localhost", "/", false},
        CookieCase{"path prefix on a segment boundary", cookie("127.0.0.1", "/app"), "127.0.0.1",
                   "/app/list", true},
        CookieCase{"path prefix inside a segment", cookie("127.0.0.1", "/app"), "127.0.0.1",
                   "/application", false},
        CookieCase{"path outside", cookie("127.0.0.1", "/app"), "127.0.0.1", "/", false},
        CookieCase{"expired cookie", cookie("127.0.0.1", "/", false, 1000), "127.0.0.1", "/",
                   false}),
    [](const auto& info) {
      std::string name = info.param.description;
      // Test names allow only letters, digits and underscores, so "same host, root path" becomes
      // "same_host__root_path".
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(HttpClientTest, AServerThatNeverAnswersEndsTheRequestAtTheLowSpeedLimit) {
  HttpRequest request;
  request.url = url("/stall?token=SECRET");
  request.limits.low_speed_time = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  const std::string error = error_of(request);
  // The expected message names the path without "?token=SECRET".
  EXPECT_EQ(error, "Error requesting '" + url("/stall") +
                       "': the server sent less than 1 byte(s) per second for 1 s; it may be "
                       "overloaded or the connection stalled, try again later");
  // 15 s is below the 20 s the handler would otherwise wait, so only the low-speed limit can end
  // the request in time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
      << "the request does not wait for the server's own end";
}

TEST_F(HttpClientTest, AnAnswerLargerThanItsCapIsRefusedWhetherDeclaredOrNot) {
  for (const std::string path : {"/big", "/big-stream"}) {
    HttpRequest request;
    request.url = url(path);
    // A cap of 4000 is below the 5000-byte body; the same cap must refuse the declared body and
    // the chunked one alike.
    request.limits.max_body_bytes = 4000;
    EXPECT_EQ(error_of(request), "Error requesting '" + url(path) +
                                     "': the answer is larger than the 4000 bytes allowed for it");
    // A body exactly as large as the cap is accepted.
    request.limits.max_body_bytes = 5000;
    EXPECT_EQ(client_.send(request).body.size(), 5000u) << path;
  }
}

TEST(HttpLimitsTest, DefaultsSuitTheServicesAndCanBeReplaced) {
  const HttpLimits original = default_http_limits();
  EXPECT_EQ(original.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(original.low_speed_bytes, 1);
  EXPECT_EQ(original.low_speed_time, std::chrono::seconds(60));
  // 64 << 20 bytes is 64 MiB.
  EXPECT_EQ(original.max_body_bytes, std::size_t(64) << 20);
  HttpLimits shorter = original;
  shorter.low_speed_time = std::chrono::seconds(2);
  set_default_http_limits(shorter);
  // A newly made HttpRequest takes the replaced defaults.
  EXPECT_EQ(HttpRequest().limits.low_speed_time, std::chrono::seconds(2));
  // Restored so later tests run with the original defaults.
  set_default_http_limits(original);
}

TEST(HttpClientErrorTest, UnreachableHostFailsWithoutTheQueryInTheMessage) {
  LocalServer closed;
  closed.start();
  const std::string origin = closed.origin();
  // Starting and then stopping the server gives an origin on which nothing is listening.
  closed.stop();
  HttpClient client;
  HttpRequest request;
  request.url = origin + "/bundledServiceController.xevent?token=SECRET-TOKEN";
  try {
    client.send(request);
    FAIL() << "expected an error";
  } catch (const HttpError& error) {
    EXPECT_NE(std::string(error.what()).find("/bundledServiceController.xevent"),
              std::string::npos);
    // The path stays in the message while the query, with its token, is left out.
    EXPECT_EQ(std::string(error.what()).find("SECRET-TOKEN"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace vaskel

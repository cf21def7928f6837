/*
 * Checks how an answer from the finance service to an edit or split request is judged.
 * check_edit_confirmation throws UpdateNotConfirmed with a reason for each kind of refusal, and
 * split_confirmation returns the ids of the new items. Responses are built by hand with answer,
 * and refusal_of_edit turns the throw-or-return outcome into one string, so each row of the
 * parameterized table compares a single value.
 */
#include "brellow/ledgers/mint/update_confirmation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brellow {
namespace {

using ::testing::ElementsAre;

// The headers start with content-type, followed by the extra headers in the order given. An empty
// content_type still adds the header, with an empty value, and the page_without_type case relies
// on that.
vaskel::HttpResponse answer(long status, std::string body,
                            std::string content_type = "application/json",
                            vaskel::NameValues more_headers = {}) {
  vaskel::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = {{"content-type", std::move(content_type)}};
  response.headers.insert(response.headers.end(), more_headers.begin(), more_headers.end());
  return response;
}

// Gives the refusal's message, or "confirmed" when check_edit_confirmation returns without
// throwing. Any other exception type escapes and fails the test.
std::string refusal_of_edit(const vaskel::HttpResponse& response) {
  try {
    check_edit_confirmation(response);
  } catch (const UpdateNotConfirmed& refusal) {
    return refusal.what();
  }
  return "confirmed";
}

struct EditAnswerCase {
  const char* name;
  vaskel::HttpResponse response;
  std::string reason;
};

class EditConfirmationTest : public ::testing::TestWithParam<EditAnswerCase> {};

TEST_P(EditConfirmationTest, OnlyAJsonConfirmationCounts) {
  EXPECT_EQ(refusal_of_edit(GetParam().response), GetParam().reason);
}

// A page with the sign-in form's ids. Sent as HTML with status 200, it must read as an expired
// session and not as a confirmation.
const std::string kSignInPage =
    "<!DOCTYPE html><html><body><form id=\"ius-form\"><input id=\"ius-userid\"></form></body>"
    "</html>";

// A 500 status is refused even with a success body, so status is judged before the body. The
// redirect reason keeps only the path '/login' and drops the query with its token. The last lambda
// names each generated test after the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, EditConfirmationTest,
    ::testing::Values(
        EditAnswerCase{"success", answer(200, R"({"success": true})"), "confirmed"},
        EditAnswerCase{"plain_object", answer(200, R"({"txnId": 5})"), "confirmed"},
        EditAnswerCase{"sign_in_page", answer(200, kSignInPage, "text/html;charset=UTF-8"),
                       "the session expired (the service answered with its sign-in page)"},
        EditAnswerCase{"page_without_type", answer(200, "\n  <html></html>", ""),
                       "the session expired (the service answered with its sign-in page)"},
        EditAnswerCase{
            "redirect", answer(302, "", "text/html", {{"location", "/login?next=x&token=T"}}),
            "the session expired (the service redirected the request to '/login' instead of "
            "answering)"},
        EditAnswerCase{"server_error", answer(500, R"({"success": true})"),
                       "the service answered with status 500"},
        EditAnswerCase{"not_json", answer(200, "OK", "text/plain"),
                       "the service's answer is not the confirmation it sends (no JSON object)"},
        EditAnswerCase{"json_list", answer(200, "[]"),
                       "the service's answer is not the confirmation it sends (no JSON object)"},
        EditAnswerCase{"failure", answer(200, R"({"success": false})"),
                       "the service answered that it did not save the change"},
        EditAnswerCase{"error", answer(200, R"({"error": "bad category"})"),
                       "the service refused it: bad category"}),
    [](const auto& info) { return info.param.name; });

// The first txnId entry "88:x" is dropped, and number and string entries both come back as text,
// here "901" and "902". A missing or empty txnId list, an HTML page, or a 503 status each throws
// UpdateNotConfirmed.
TEST(SplitConfirmationTest, GivesTheNewItemsIdsAfterTheOriginals) {
  EXPECT_THAT(split_confirmation(answer(200, R"({"txnId": ["88:x", 901, "902"]})")),
              ElementsAre("901", "902"));
  EXPECT_THROW(split_confirmation(answer(200, R"({"other": 1})")), UpdateNotConfirmed);
  EXPECT_THROW(split_confirmation(answer(200, R"({"txnId": []})")), UpdateNotConfirmed);
  EXPECT_THROW(split_confirmation(answer(200, kSignInPage, "text/html")), UpdateNotConfirmed);
  EXPECT_THROW(split_confirmation(answer(503, R"({"txnId": ["1", 2]})")), UpdateNotConfirmed);
}

}  // namespace
}  // namespace brellow

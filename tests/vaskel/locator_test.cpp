/*
 * Checks the CSS escaping helpers and the By locator factories. Each EscapeCase runs one raw text
 * through both css_escape_identifier and css_string_literal, so a single row fixes how the same
 * input looks as a bare identifier and inside double quotes. The By test expects id and name to
 * become CSS selectors, and link text to keep its own strategy.
 */
#include "brellow/browser/locator.h"

#include <gtest/gtest.h>

namespace vaskel {
namespace {

// One row: the gtest name, the raw text, its expected identifier escape and its expected quoted
// literal.
struct EscapeCase {
  std::string name;
  std::string text;
  std::string identifier;
  std::string literal;
};

class CssEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(CssEscapeTest, EscapesIdentifiersAndStrings) {
  EXPECT_EQ(css_escape_identifier(GetParam().text), GetParam().identifier);
  EXPECT_EQ(css_string_literal(GetParam().text), GetParam().literal);
}

// Worked rows: a leading digit, or a digit after a leading dash, becomes a hex escape plus a
// terminating space ("1st" gives "\31 st"). A lone dash is backslash-escaped, NUL becomes the
// UTF-8 replacement character, and non-ASCII bytes pass through. The literal form escapes only
// quote, backslash, newline and NUL, so "]", "," and "*" stay bare there.
INSTANTIATE_TEST_SUITE_P(
    Texts, CssEscapeTest,
    ::testing::Values(EscapeCase{"plain", "ius-userid", "ius-userid", "\"ius-userid\""},
                      EscapeCase{"punctuation", "a.b#c", "a\\.b\\#c", "\"a.b#c\""},
                      EscapeCase{"leading_digit", "1st", "\\31 st", "\"1st\""},
                      EscapeCase{"dash_then_digit", "-2", "-\\32 ", "\"-2\""},
                      EscapeCase{"lone_dash", "-", "\\-", "\"-\""},
                      EscapeCase{"selector_injection", "x\"] , *[y", "x\\\"\\]\\ \\,\\ \\*\\[y",
                                 "\"x\\\"] , *[y\""},
                      EscapeCase{"backslash", "back\\slash", "back\\\\slash", "\"back\\\\slash\""},
                      EscapeCase{"newline", "new\nline", "new\\a line", "\"new\\a line\""},
                      EscapeCase{"nul", std::string("nul\0", 4), "nul\xEF\xBF\xBD",
                                 "\"nul\xEF\xBF\xBD\""},
                      EscapeCase{"non_ascii", "caf\xC3\xA9", "caf\xC3\xA9", "\"caf\xC3\xA9\""}),
    [](const auto& info) { return info.param.name; });

// By::id puts "#" before the id and By::name wraps the name as an attribute selector with a quoted
// literal, both under the "css selector" strategy.
TEST(ByTest, TranslatesIdAndNameIntoCss) {
  EXPECT_EQ(By::id("ius-mfa-option-sms").strategy, "css selector");
  EXPECT_EQ(By::id("ius-mfa-option-sms").value, "#ius-mfa-option-sms");
  EXPECT_EQ(By::name("javascript-user").value, "[name=\"javascript-user\"]");
  EXPECT_EQ(By::link_text("Sign in").strategy, "link text");
}

}  // namespace
}  // namespace vaskel

/*
 * Builds WebDriver locators and escapes text for CSS and XPath. By::id and By::name become CSS
 * selectors built from the escaping helpers; the other strategies send their text unchanged, with
 * a description for messages.
 */
#include "brellow/browser/locator.h"

#include <fmt/format.h>

#include <cctype>

namespace vaskel {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A backslash, the lower-case hex code and a space that ends the escape: 0x1F becomes "\1f " and
// '1' becomes "\31 ".
std::string hex_escape(unsigned char c) {
  return fmt::format("\\{:x} ", c);
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool is_control(unsigned char c) {
  return (c >= 0x01 && c <= 0x1F) || c == 0x7F;
}

}  // namespace

std::string css_escape_identifier(std::string_view text) {
  std::string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // An identifier may not start with a digit or with '-' and then a digit: "1a" becomes "\31 a"
    // and "-1" becomes "-\31 ".
    const bool leading_digit = is_digit(c) && (i == 0 || (i == 1 && text[0] == '-'));
    if (c == 0) {
      escaped += kReplacementCharacter;
    } else if (is_control(c) || leading_digit) {
      escaped += hex_escape(c);
    } else if (i == 0 && c == '-' && text.size() == 1) {
      escaped += "\\-";
    } else if (c >= 0x80 || c == '-' || c == '_' || std::isalnum(c)) {
      escaped += static_cast<char>(c);  // bytes of a multi-byte character stay as they are
    } else {
      escaped += '\\';
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

// Inside the double quotes only '"', '\' and control bytes are escaped: a"b becomes "a\"b".
std::string css_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) {
      literal += kReplacementCharacter;
    } else if (is_control(c)) {
      literal += hex_escape(c);
    } else if (c == '"' || c == '\\') {
      literal += '\\';
      literal += ch;
    } else {
      literal += ch;
    }
  }
  return literal + "\"";
}

// The description keeps the unescaped id so messages show what was asked for.
By By::id(std::string_view id) {
  return {"css selector", "#" + css_escape_identifier(id), fmt::format("id '{}'", id)};
}

By By::name(std::string_view name) {
  return {"css selector", "[name=" + css_string_literal(name) + "]",
          fmt::format("name '{}'", name)};
}

// For a'b"c: the first piece is 'a', the apostrophe becomes "'", and the rest is 'b"c'. pop_back
// drops the trailing comma, giving concat('a',"'",'b"c'). The text is never empty here, since it
// holds both quotes.
std::string xpath_string_literal(std::string_view text) {
  if (text.find('\'') == std::string_view::npos) return fmt::format("'{}'", text);
  if (text.find('"') == std::string_view::npos) return fmt::format("\"{}\"", text);
  // XPath 1.0 has no escape inside a literal: split before every apostrophe.
  std::string pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t quote = text.find('\'', start);
    if (quote == start) {
      pieces += "\"'\",";
      ++start;
      continue;
    }
    const std::size_t end = quote == std::string_view::npos ? text.size() : quote;
    pieces += fmt::format("'{}',", text.substr(start, end - start));
    start = end;
  }
  pieces.pop_back();
  return "concat(" + pieces + ")";
}

// This and the remaining strategies send the text unchanged, so XPath and CSS must already be
// valid expressions.
By By::link_text(std::string_view text) {
  return {"link text", std::string(text), fmt::format("link text '{}'", text)};
}

By By::partial_link_text(std::string_view text) {
  return {"partial link text", std::string(text), fmt::format("partial link text '{}'", text)};
}

By By::xpath(std::string_view expression) {
  return {"xpath", std::string(expression), fmt::format("XPath '{}'", expression)};
}

By By::css_selector(std::string_view selector) {
  return {"css selector", std::string(selector), fmt::format("CSS selector '{}'", selector)};
}

By By::tag_name(std::string_view name) {
  return {"tag name", std::string(name), fmt::format("tag name '{}'", name)};
}

}  // namespace vaskel

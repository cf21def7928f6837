#pragma once

// How an element is looked for. W3C WebDriver knows CSS selectors, link text, tag names
// and XPath; a search by id or name is translated into a CSS selector whose identifier or
// string is escaped, so that no value can change what the selector means.

#include <string>
#include <string_view>

namespace vaskel {

struct By {
  std::string strategy;     // the W3C location strategy
  std::string value;        // what is sent with it
  std::string description;  // for messages: "id 'ius-userid'"

  static By id(std::string_view id);
  static By name(std::string_view name);
  static By link_text(std::string_view text);
  static By partial_link_text(std::string_view text);
  static By xpath(std::string_view expression);
  static By css_selector(std::string_view selector);
  static By tag_name(std::string_view name);
};

// A CSS identifier that stands for exactly the given text (as CSS.escape does).
std::string css_escape_identifier(std::string_view text);
// A CSS string literal in double quotes that stands for exactly the given text.
std::string css_string_literal(std::string_view text);
// An XPath 1.0 string literal that stands for exactly the given text: in the quotes the
// text lacks, or, when it holds both kinds, a concat() of pieces that each lack one.
std::string xpath_string_literal(std::string_view text);

}  // namespace vaskel

#pragma once

// Text that arrives over HTTP in the character set its Content-Type names, as UTF-8.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vaskel {

// Bytes that cannot be decoded; the message continues "The report ..." or similar
// ("was sent in a character set this system cannot read: klingon-9").
class CharsetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The charset parameter of a Content-Type, unquoted; none when it names none.
std::optional<std::string> charset_of(std::string_view content_type);

// A response body as UTF-8 text: by the charset its Content-Type names; without one, a
// text type is ISO-8859-1 and anything else is detected (UTF-16 by its byte-order mark,
// UTF-8 when it is valid UTF-8, else ISO-8859-1).
std::string response_text_as_utf8(std::string_view body, std::string_view content_type);

}  // namespace vaskel

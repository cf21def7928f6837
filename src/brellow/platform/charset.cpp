/*
 * Turns an HTTP body into UTF-8 through iconv. A charset named in the Content-Type is used as
 * given; without one, a text/ type is read as ISO-8859-1, and anything else is examined for a
 * UTF-16 byte-order mark or valid UTF-8 before falling back to ISO-8859-1. Each conversion opens
 * and closes its own converter, and any failure becomes a CharsetError whose message names the
 * charset.
 */
#include "brellow/platform/charset.h"

#include <fmt/format.h>
#include <iconv.h>

#include <cerrno>
#include <system_error>

#include "brellow/engine/base/text.h"

namespace vaskel {
namespace {

// Only the media type before any ';' counts, trimmed and lowercased, so "Text/Plain; charset=x"
// qualifies.
bool is_text_type(std::string_view content_type) {
  return brellow::to_lower_ascii(brellow::trim(content_type.substr(0, content_type.find(';'))))
      .starts_with("text/");
}

std::string convert_to_utf8(std::string_view bytes, const std::string& charset) {
  const iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == iconv_t(-1)) {
    throw CharsetError(
        fmt::format("was sent in a character set this system cannot read: {}", charset));
  }
  std::string input(bytes);
  // Sized at four bytes per input byte plus 16, because the conversion is a single iconv call with
  // no retry when the output fills.
  std::string output(input.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  // errno is copied before iconv_close, which may change it.
  const int error = errno;
  iconv_close(converter);
  if (result == std::size_t(-1)) {
    // The position is one-based: with 10 bytes and 3 left unread, the message says byte 8 of 10.
    throw CharsetError(fmt::format("is not valid {} text (byte {} of {}): {}", charset,
                                   input.size() - in_left + 1, input.size(),
                                   std::generic_category().message(error)));
  }
  output.resize(output.size() - out_left);
  return output;
}

std::string detected_text(std::string_view bytes) {
  if (bytes.starts_with("\xff\xfe") || bytes.starts_with("\xfe\xff"))
    return convert_to_utf8(bytes, "UTF-16");
  if (brellow::is_valid_utf8(bytes)) return std::string(bytes);
  // ISO-8859-1 maps every byte to a character, so this last fallback does not fail on content.
  return convert_to_utf8(bytes, "ISO-8859-1");
}

}  // namespace

std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const std::size_t next = content_type.find(';', at + 1);
    const std::string_view parameter = brellow::trim(
        content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        brellow::to_lower_ascii(brellow::trim(parameter.substr(0, equals))) == "charset") {
      std::string_view value = brellow::trim(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    at = next;
  }
  return std::nullopt;
}

std::string response_text_as_utf8(std::string_view body, std::string_view content_type) {
  if (const auto charset = charset_of(content_type)) return convert_to_utf8(body, *charset);
  if (is_text_type(content_type)) return convert_to_utf8(body, "ISO-8859-1");
  return detected_text(body);
}

}  // namespace vaskel

#pragma once

// The text of a statement file as UTF-8: banks write UTF-8, with or without a byte-order
// mark, or Windows-1252 (OFX's CHARSET:1252).

#include <string>
#include <string_view>

namespace brellow {

// Every byte as the Windows-1252 character it stands for; the five bytes that code page
// leaves unassigned stand for the C1 controls of the same number, as Windows has them.
std::string windows1252_to_utf8(std::string_view text);

// The file's bytes as UTF-8 text without a byte-order mark. Text declared as Windows-1252
// is converted; so is undeclared text that is not valid UTF-8.
std::string statement_text_as_utf8(std::string_view bytes, bool declared_windows1252);

}  // namespace brellow

#pragma once

// A YNAB transaction has a payee and a memo; changing the payee would create a payee per
// description, so this program writes its description and its note into the memo: the
// description first, then the note's lines, all joined by " · " so the memo stays on one
// line (as YNAB shows it) and reads back into the same two fields. A memo longer than
// YNAB allows is cut, ending in "…".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brellow::ynab {

inline constexpr std::size_t MEMO_MAX_CHARACTERS = 500;
inline constexpr std::string_view MEMO_SEPARATOR = " · ";
inline constexpr std::string_view MEMO_ELLIPSIS = "…";

// Characters as YNAB counts them: UTF-8 code points.
std::size_t character_count(std::string_view text);

std::string compose_memo(std::string_view description, std::string_view note);

struct MemoParts {
  std::string description;
  std::string note;
};

// The description and note of a memo that compose_memo wrote (a cut memo gives the note
// up to the cut).
MemoParts read_composed_memo(std::string_view memo);

// Whether the memo starts, ignoring ASCII case, with one of the lower-case prefixes: the
// descriptions this program writes start with a storefront's name or the person's prefix.
bool starts_with_tagged_prefix(std::string_view memo, const std::vector<std::string>& prefixes);

}  // namespace brellow::ynab

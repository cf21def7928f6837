#pragma once

// Descriptions and notes of finance-service transactions: item and refund titles
// shortened to a length budget, summary descriptions that list several titles, and the
// summary or itemized lines that replace a matched payment or credit.
//
// Lengths count characters (UTF-8 code points), not bytes.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// Digits, ASCII letters, ASCII punctuation and the six ASCII white-space characters.
// Every other character is removed from a title.
inline constexpr std::string_view PRINTABLE =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ \t\n\r\v\f";

// Cut from the end of a shortened title. Closing parentheses stay: they usually end a
// pack size such as "(Pack of 2)".
inline constexpr std::string_view TITLE_TRAILING_CHARACTERS = ",.-([]{}\\/|~!@#$%^&*_+=`'\" ";

// Descriptions of lines that are not items; compared exactly, case included.
inline constexpr std::array<std::string_view, 5> NON_ITEM_MERCHANTS = {
    "Misc Charge (Gift wrap, etc)", "Promotion(s)", "Shipping", "Tax adjustment", "Gift card"};

bool is_non_item_merchant(std::string_view merchant);

// A description with its list of titles fits in this many characters.
inline constexpr int SUMMARY_LENGTH = 100;

// Shortens title at blanks: a word is kept while half its length is below the budget
// left, so a result can exceed the target. base ("3x") goes first and uses up budget.
std::string truncate_title(std::string_view title, double target_length,
                           std::string_view base = {});

// The record's title without characters outside PRINTABLE, after "<quantity>x" when
// more than one was bought, shortened to target_length.
std::string get_title(const Item& item, double target_length = 100);
std::string get_title(const Refund& refund, double target_length = 100);

// "12x widget" -> "widget"; anything else is returned as it is.
std::string rm_leading_qty(std::string_view title);

// prefix followed by the titles, each shortened to an equal share of the summary length,
// joined by ", ".
std::string summarize_title(std::span<const std::string> titles, std::string_view prefix);

// The one transaction that replaces original when its lines are not itemized: a copy of
// original described by the summary of the item titles, with a note listing every line.
// One item gives the item's category; several give "Shopping", with its id from
// category_map when the map has it.
std::vector<TransactionPtr> summarize_new_trans(const Transaction& original,
                                                std::span<const TransactionPtr> new_lines,
                                                std::string_view prefix,
                                                const CategoryMap& category_map);

// Puts prefix before every line's description (changing the lines) and returns them in
// reverse order, so promotions and shipping come first and the largest item last.
std::vector<TransactionPtr> itemize_new_trans(std::span<const TransactionPtr> new_lines,
                                              std::string_view prefix);

}  // namespace brellow

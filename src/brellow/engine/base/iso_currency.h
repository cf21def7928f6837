#pragma once

// The currencies a run can be in: ISO 4217 codes with their minor-unit digits and the way
// a person of the storefront's country writes an amount.
//
// The written form is one table row per currency, not the system locale, so that a run
// writes the same text on every machine: the symbol and where it goes, the group and
// decimal separators, the group sizes. Digits are always ASCII, so files other programs
// read stay readable whatever the currency. Where "$" alone would not say which dollar,
// the symbol says (CA$, A$, MX$, S$). USD keeps the form brellow always wrote: "$1234.56",
// without group separators.

#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

// The inputs do not settle one currency the run knows; the message says what to do.
class CurrencyChoiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct IsoCurrency {
  std::string_view code;
  int minor_digits = 2;
  std::string_view prefix;  // written before the number ("£", "CA$", "R$ ")
  std::string_view suffix;  // written after it (" €", " kr")
  std::string_view group;   // between groups of the whole part; empty: no grouping
  char decimal = '.';
  bool indian_grouping = false;  // 12,34,567: groups of two above the first three
};

// The currency of a code (compared without case); none for a code not in the table.
const IsoCurrency* find_iso_currency(std::string_view code);
const IsoCurrency& usd_currency();
// Every code of the table, for messages that list them.
std::string known_currency_codes();

// An unknown code is an error that names it and lists the known ones.
const IsoCurrency& iso_currency_or_throw(std::string_view code);

// A count of minor units ("123450" pence) written the currency's way: "£1,234.50",
// "1.234,50 €", "￥1,235", "-CA$5.00". The minus sign goes in front of everything.
std::string format_minor_units(long long minor_units, const IsoCurrency& currency);

}  // namespace brellow

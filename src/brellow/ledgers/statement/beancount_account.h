#pragma once

// Beancount account names: a root (Assets, Liabilities, Equity, Income, Expenses) and
// components that each begin with a capital letter or a digit and hold only letters,
// digits and dashes.

#include <string>
#include <string_view>

namespace brellow {

// The valid Beancount account for a journal account name:
// - the first component, compared without case, picks the root; a name with no root
//   gets default_root in front of it ("Credit Card" -> "Liabilities:Credit-Card");
// - in each further component, every run of characters other than letters and digits
//   becomes one dash between words, the first letter of every word is capitalised, and
//   dashes at either end are dropped ("home & garden" -> "Home-Garden",
//   "e-books" -> "E-Books"); letters beyond ASCII are kept as they are;
// - a component left with nothing is "Other";
// - empty components ("A::B") are dropped.
std::string beancount_account_name(std::string_view name, std::string_view default_root);

}  // namespace brellow

/*
 * Settles the one currency a run is in, in two stages. First, wanted_currency combines the
 * --currency request with the ledger's own currency, before any Amazon row is read. Then
 * choose_currency_of_rows picks a currency against the per-code row counts, and
 * check_amazon_currency tests another side against the Amazon currency. Every code goes through
 * the currency table first, so an unknown code fails with CurrencyChoiceError before any
 * comparison. Comparisons are between table codes, so "eur" and "EUR" match.
 */
#include "brellow/engine/base/currency_choice.h"

#include <fmt/format.h>

namespace brellow {
namespace {

std::string code_of(const std::string& text) { return std::string(iso_currency_or_throw(text).code); }

// Lists the counts in the map's key order: {"EUR":1,"GBP":3} gives "EUR (1 row), GBP (3 rows)",
// and an empty map gives empty text.
std::string rows_listing(const std::map<std::string, int>& rows) {
  std::string listing;
  for (const auto& [code, count] : rows) {
    if (!listing.empty()) listing += ", ";
    listing += fmt::format("{} ({} row{})", code, count, count == 1 ? "" : "s");
  }
  return listing;
}

}  // namespace

std::optional<std::string> wanted_currency(const std::optional<std::string>& requested,
                                           const std::optional<std::string>& ledger_states,
                                           const std::string& ledger_name) {
  if (requested) {
    const std::string code = code_of(*requested);
    // Both sides are looked up in the table first, so a difference in letter case alone is no
    // mismatch.
    if (ledger_states && code_of(*ledger_states) != code) {
      throw CurrencyChoiceError(fmt::format(
          "--currency asks for {} but {} is kept in {}: brellow does not convert between "
          "currencies. Leave --currency out, or choose a ledger kept in {}",
          code, ledger_name, *ledger_states, code));
    }
    return code;
  }
  if (ledger_states) return code_of(*ledger_states);
  return std::nullopt;
}

const IsoCurrency& choose_currency_of_rows(const std::optional<std::string>& wanted,
                                           const std::map<std::string, int>& rows) {
  if (wanted) {
    const IsoCurrency& currency = iso_currency_or_throw(*wanted);
    const bool present = rows.count(std::string(currency.code)) > 0;
    // With no rows at all, the wanted currency stands without being checked.
    if (!present && !rows.empty()) {
      throw CurrencyChoiceError(fmt::format(
          "The Amazon data export holds no purchases in {}; it holds {}. Choose one of these "
          "with --currency, or the export of the storefront you shop at in {}",
          currency.code, rows_listing(rows), currency.code));
    }
    return currency;
  }
  // Dollars also win when dollar rows sit beside others: {"EUR":2,"USD":5} gives USD without
  // error. Only without any USD row do several codes fail.
  if (rows.empty() || rows.count(std::string(usd_currency().code)) > 0) return usd_currency();
  if (rows.size() > 1) {
    throw CurrencyChoiceError(fmt::format(
        "The Amazon data export holds purchases in several currencies: {}. A run is in one "
        "currency: choose it with --currency",
        rows_listing(rows)));
  }
  // Exactly one code remains here; if the table does not know it, the lookup throws.
  return iso_currency_or_throw(rows.begin()->first);
}

void check_amazon_currency(const IsoCurrency& amazon, const std::optional<std::string>& other,
                           const std::string& whose) {
  // Compared by address, because find_iso_currency returns pointers into one table, so the same
  // code in any case gives the same row. An unknown other code gives null and therefore fails.
  if (!other || find_iso_currency(*other) == &amazon) return;
  throw CurrencyChoiceError(fmt::format(
      "The Amazon orders are in {} but {} is in {}: brellow does not convert between "
      "currencies. Use the Amazon data export of the storefront you pay in {}, or a ledger "
      "kept in {}",
      amazon.code, whose, *other, *other, amazon.code));
}

}  // namespace brellow

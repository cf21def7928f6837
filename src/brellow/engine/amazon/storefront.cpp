#include "brellow/engine/amazon/storefront.h"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "brellow/build_settings.h"

namespace brellow {
namespace {

// The first entry is the default storefront: get_invoice_url treats a match on it like no match
// and uses the current origin instead.
constexpr std::array<Storefront, 23> STOREFRONTS{{
    {"amazon.com", "USD"},    {"amazon.ca", "CAD"},     {"amazon.com.mx", "MXN"},
    {"amazon.com.br", "BRL"}, {"amazon.co.uk", "GBP"},  {"amazon.de", "EUR"},
    {"amazon.fr", "EUR"},     {"amazon.it", "EUR"},     {"amazon.es", "EUR"},
    {"amazon.nl", "EUR"},     {"amazon.com.be", "EUR"}, {"amazon.ie", "EUR"},
    {"amazon.se", "SEK"},     {"amazon.pl", "PLN"},     {"amazon.com.tr", "TRY"},
    {"amazon.eg", "EGP"},     {"amazon.sa", "SAR"},     {"amazon.ae", "AED"},
    {"amazon.in", "INR"},     {"amazon.co.jp", "JPY"},  {"amazon.com.au", "AUD"},
    {"amazon.sg", "SGD"},     {"amazon.co.za", "ZAR"},
}};

// Only ASCII letters are lowered; every other byte, UTF-8 included, passes through unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::mutex origin_mutex;
// A function-local static, set from the build setting on first use; both callers hold origin_mutex
// around each read and write.
std::string& origin() {
  static std::string value = build_settings::kAmazonRootUrl;
  return value;
}

// Keeps the unreserved characters and writes every other byte as %XX in upper-case hex, so "a/b"
// becomes "a%2Fb".
std::string percent_encode(std::string_view text) {
  std::string encoded;
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return encoded;
}

}  // namespace

std::string storefront_origin() {
  const std::lock_guard lock(origin_mutex);
  // Returns a copy, so a later set_storefront_origin cannot change what the caller holds.
  return origin();
}

void set_storefront_origin(std::string new_origin) {
  const std::lock_guard lock(origin_mutex);
  origin() = std::move(new_origin);
}

std::string get_invoice_url(std::string_view order_id) {
  return get_invoice_url(order_id, "");
}

std::string get_invoice_url(std::string_view order_id, std::string_view website) {
  const Storefront* storefront = find_storefront(website);
  const std::string origin = storefront && storefront->domain != STOREFRONTS.front().domain
                                 ? fmt::format("https://www.{}", storefront->domain)
                                 : storefront_origin();
  return fmt::format("{}/gp/css/summary/print.html?ie=UTF8&orderID={}", origin,
                     percent_encode(order_id));
}

const Storefront* find_storefront(std::string_view website) {
  std::string name = lower_ascii(website);
  for (const std::string_view prefix : {"smile.", "www."}) {
    if (std::string_view(name).starts_with(prefix)) name.erase(0, prefix.size());
  }
  for (const Storefront& storefront : STOREFRONTS) {
    if (storefront.domain == name) return &storefront;
  }
  // Null for an empty or unknown website.
  return nullptr;
}

std::string storefront_domains_of_currency(std::string_view currency) {
  std::string domains;
  for (const Storefront& storefront : STOREFRONTS) {
    // Example: "EUR" gives the seven euro domains in table order, starting "amazon.de,amazon.fr";
    // an unknown currency gives an empty string.
    if (storefront.currency != currency) continue;
    if (!domains.empty()) domains += ',';
    domains += storefront.domain;
  }
  return domains;
}

}  // namespace brellow

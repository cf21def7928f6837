#include "brellow/engine/amazon/storefront.h"

#include <fmt/format.h>

#include <mutex>

#include "brellow/build_settings.h"

namespace brellow {
namespace {

std::mutex origin_mutex;
std::string& origin() {
  static std::string value = build_settings::kAmazonRootUrl;
  return value;
}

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
  return origin();
}

void set_storefront_origin(std::string new_origin) {
  const std::lock_guard lock(origin_mutex);
  origin() = std::move(new_origin);
}

std::string get_invoice_url(std::string_view order_id) {
  return fmt::format("{}/gp/css/summary/print.html?ie=UTF8&orderID={}", storefront_origin(),
                     percent_encode(order_id));
}

}  // namespace brellow

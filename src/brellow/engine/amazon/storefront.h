#pragma once

// Amazon's storefront as the person is sent to it: every link shown or written into a note
// (an order's printable invoice, the report page) starts from this origin, the build
// setting unless replaced. The session's own requests use its endpoints, which tests point
// at local fakes without changing the links a run writes.

#include <string>
#include <string_view>

namespace brellow {

std::string storefront_origin();
void set_storefront_origin(std::string origin);

// The printable invoice of the order. The order id is percent-encoded, so that it can
// only name an order.
std::string get_invoice_url(std::string_view order_id);
// The same at the order's own storefront: the website as the export names it
// ("Amazon.co.uk", "smile.amazon.de"). Only a storefront of the table below gives its
// origin; amazon.com, an empty website and any other text give storefront_origin().
std::string get_invoice_url(std::string_view order_id, std::string_view website);

// Amazon's retail storefronts and the currency each sells in.
struct Storefront {
  std::string_view domain;  // "amazon.co.uk"
  std::string_view currency;
};

// The storefront a website names (compared without case; "smile." and "www." left off).
const Storefront* find_storefront(std::string_view website);
// The domains of the storefronts selling in the currency, comma-separated.
std::string storefront_domains_of_currency(std::string_view currency);

}  // namespace brellow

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

}  // namespace brellow

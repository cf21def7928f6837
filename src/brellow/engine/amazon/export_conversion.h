#pragma once

// The data export's rows as the engine's records, so that association, matching,
// itemization and categories work on them as on the order-history reports.
//
// Shipments. The rows of one order id with the same ship date and the same carrier and
// tracking text are one shipment (an Order); its amounts are the sums of its rows. Each
// row is one Item. Amazon's own rule for a row is
//   Total Owed = quantity x (unit price + unit tax) + shipping + discounts
// (discounts negative), confirmed on rows of quantity 1 only. So each row is checked:
// when the total adds up with the quantity factor, the unit columns are per unit; when it
// adds up without it, they are the line's amounts; when neither adds up, the row is kept
// with its total as the charged amount (read the way that comes nearer its total) and a
// warning names the order.
// What such a row was charged beyond its parts: a shortfall, or an excess of at most a
// cent on a taxed row (tax worked out on the shipment rather than the item), is counted as
// the shipment's tax, which the order arithmetic then spreads over the items; a larger
// excess stays in the charged total, where the order arithmetic explains it with a
// misc-charge line (gift wrap, say).
//
// Unshipped rows make a shipment without a shipment date whose items are not shipped.
// Items get no UNSPSC code; their category is suggested from the department where the
// export names one. Digital orders: one shipment with one item per digital order id,
// dated on its order date, for the sum of its signed money components.
//
// Refunds carry the refunded amount (tax included) and their date. Their title comes from
// the order's items: the only item's title, else the title of the item whose total is the
// refund, else "Refund for order ... (n items)". The older layout's returns may give a
// refund its reason.
//
// The export names no buyer: the records say so (names_buyer), and notes leave the
// buyer's line out.

#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/export_reader.h"
#include "brellow/engine/amazon/order_source.h"

namespace brellow {

struct ExportConversion {
  AmazonHistory history;
  // One per row that does not add up, naming the order, the file and the line.
  std::vector<std::string> warnings;
};

// The history is in the rows' currency.
// fallback_website names the storefront of a refund whose website neither its own file
// nor its order's rows say.
ExportConversion convert_export_rows(const ExportRows& rows, std::string_view fallback_website);

}  // namespace brellow

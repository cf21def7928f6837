#!/usr/bin/env python3
"""Writes the sample history (samples/Items.csv, Orders.csv, Refunds.csv) as Amazon's
data export ("Request Your Data", Your Orders) in both layouts, as the zip files a person
downloads:

  current-layout.zip  Your Orders/Your Amazon Orders/Order History.csv (with Department),
                      Your Orders/Your Returns & Refunds/Refund Details.csv
  older-layout.zip    Retail.OrderHistory.1/Retail.OrderHistory.1.csv,
                      Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv,
                      Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv

Each item line becomes one row of its shipment. A shipment's shipping charge and
promotions sit on its first row, as does what the shipment charged beyond its items
(a tax cent, gift wrap): that row then does not add up, as happens in real exports.
Moments are written in UTC between 10:00 and 15:00, which is the same calendar day
everywhere from 10 hours behind UTC to 9 hours ahead.

Run from anywhere: python3 samples/export/make_export.py. The zips are reproducible
(fixed entry times, entries in a fixed order).
"""

import csv
import hashlib
import io
import pathlib
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
SAMPLES = HERE.parent
CENT = 100

CURRENT_ORDER_COLUMNS = [
    "ASIN", "Billing Address", "Carrier Name & Tracking Number", "Currency", "Department",
    "Gift Message", "Gift Recipient Contact", "Gift Sender Name", "Item Serial Number",
    "Order Date", "Order ID", "Order Status", "Original Quantity", "Payment Method Type",
    "Product Condition", "Product Name", "Purchase Order Number", "Ship Date",
    "Shipment Item Subtotal", "Shipment Item Subtotal Tax", "Shipment Status", "Shipping Address",
    "Shipping Charge", "Shipping Option", "Total Amount", "Total Discounts", "Unit Price",
    "Unit Price Tax", "Website",
]
OLDER_ORDER_COLUMNS = [
    "Website", "Order ID", "Order Date", "Purchase Order Number", "Currency", "Unit Price",
    "Unit Price Tax", "Shipping Charge", "Total Discounts", "Total Owed",
    "Shipment Item Subtotal", "Shipment Item Subtotal Tax", "ASIN", "Product Condition",
    "Quantity", "Payment Instrument Type", "Order Status", "Shipment Status", "Ship Date",
    "Shipping Option", "Shipping Address", "Billing Address", "Carrier Name & Tracking Number",
    "Product Name", "Gift Message", "Gift Sender Name", "Gift Recipient Contact Details",
    "Item Serial Number",
]
REFUND_DETAILS_COLUMNS = [
    "Creation Date", "Currency", "Direct Debit Refund Amount", "Disbursement Type", "Order ID",
    "Payment Status", "Quantity", "Refund Amount", "Refund Date", "Reversal Amount State",
    "Reversal Reason", "Reversal Status", "Website",
]
REFUND_PAYMENTS_COLUMNS = [
    "OrderID", "ReversalID", "RefundCompletionDate", "Currency", "AmountRefunded", "Status",
    "DisbursementType",
]
CUSTOMER_RETURNS_COLUMNS = [
    "OrderId", "ContractId", "DateOfReturn", "ReturnAmount", "ReturnAmountCurrency",
    "ReturnReason", "Resolution",
]
NOT_AVAILABLE = "Not Available"


def read_report(name):
    with open(SAMPLES / name, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def cents(text):
    text = text.replace("$", "").replace(",", "")
    negative = text.startswith("-")
    whole, _, fraction = text.lstrip("-").partition(".")
    value = int(whole) * CENT + int((fraction + "00")[:2])
    return -value if negative else value


def money(value, apostrophes=False):
    text = "%s%d.%02d" % ("-" if value < 0 else "", abs(value) // CENT, abs(value) % CENT)
    return "'%s'" % text if apostrophes and value < 0 else text


def moment(date, key):
    """The report's M/D/YYYY date as a UTC moment on that day, its time from key."""
    month, day, year = (int(part) for part in date.split("/"))
    seconds = int(hashlib.sha256(key.encode()).hexdigest(), 16) % (5 * 3600)
    hour, rest = divmod(seconds, 3600)
    return "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" % (
        year, month, day, 10 + hour, rest // 60, rest % 60, seconds % 1000)


def address(row):
    return " ".join(part for part in (
        row["Shipping Address Name"], row["Shipping Address Street 1"],
        row["Shipping Address Street 2"], row["Shipping Address City"],
        row["Shipping Address State"], row["Shipping Address Zip"], "United States") if part)


def shipment_rows(items, orders):
    """One export row per item, with its shipment's values."""
    rows = []
    first_of_shipment = set()
    for item in items:
        if item["Order Status"] == "Cancelled":
            continue
        shipment = next(o for o in orders if o["Order ID"] == item["Order ID"]
                        and o["Carrier Name & Tracking Number"]
                        == item["Carrier Name & Tracking Number"])
        key = (shipment["Order ID"], shipment["Carrier Name & Tracking Number"])
        first = key not in first_of_shipment
        first_of_shipment.add(key)
        quantity = int(item["Quantity"])
        unit_price = cents(item["Purchase Price Per Unit"])
        unit_tax = cents(item["Item Subtotal Tax"]) // quantity
        shipping = cents(shipment["Shipping Charge"]) if first else 0
        discounts = -cents(shipment["Total Promotions"]) if first else 0
        total = quantity * (unit_price + unit_tax) + shipping + discounts
        if first:
            same_shipment = [i for i in items if i["Order ID"] == item["Order ID"]
                             and i["Carrier Name & Tracking Number"]
                             == item["Carrier Name & Tracking Number"]
                             and i["Order Status"] != "Cancelled"]
            by_items = sum(cents(i["Item Total"]) for i in same_shipment)
            total += (cents(shipment["Total Charged"]) - by_items
                      - cents(shipment["Shipping Charge"]) + cents(shipment["Total Promotions"]))
        shipped = bool(shipment["Shipment Date"])
        rows.append({
            "ASIN": item["ASIN/ISBN"],
            "Billing Address": address(item),
            "Carrier Name & Tracking Number":
                shipment["Carrier Name & Tracking Number"] or NOT_AVAILABLE,
            "Currency": item["Currency"],
            "Department": item["Category"],
            "Gift Message": NOT_AVAILABLE,
            "Gift Recipient Contact": NOT_AVAILABLE,
            "Gift Sender Name": NOT_AVAILABLE,
            "Item Serial Number": NOT_AVAILABLE,
            "Order Date": moment(item["Order Date"], item["Order ID"]),
            "Order ID": item["Order ID"],
            "Order Status": "Closed" if shipped else "Authorized",
            "Original Quantity": str(quantity),
            "Payment Method Type": item["Payment Instrument Type"],
            "Product Condition": "New",
            "Product Name": item["Title"],
            "Purchase Order Number": "Not Applicable",
            "Ship Date": moment(shipment["Shipment Date"], key[1]) if shipped else NOT_AVAILABLE,
            "Shipment Item Subtotal": money(cents(item["Item Subtotal"])) if shipped
                                      else NOT_AVAILABLE,
            "Shipment Item Subtotal Tax": money(cents(item["Item Subtotal Tax"])) if shipped
                                          else NOT_AVAILABLE,
            "Shipment Status": "Shipped" if shipped else NOT_AVAILABLE,
            "Shipping Address": address(item),
            "Shipping Charge": money(shipping),
            "Shipping Option": "std-us",
            "Total Amount": money(total),
            "Total Discounts": money(discounts, apostrophes=True),
            "Unit Price": money(unit_price),
            "Unit Price Tax": money(unit_tax),
            "Website": item["Website"],
        })
    return rows


def csv_text(columns, rows):
    out = io.StringIO()
    writer = csv.DictWriter(out, fieldnames=columns, lineterminator="\r\n",
                            quoting=csv.QUOTE_MINIMAL, extrasaction="ignore")
    # Like the export, the header quotes the names of more than one word.
    out.write(",".join('"%s"' % c if " " in c else c for c in columns) + "\r\n")
    writer.writerows(rows)
    return "\ufeff" + out.getvalue()  # the export's files start with a byte-order mark


def older_row(row):
    older = dict(row)
    older["Quantity"] = row["Original Quantity"]
    older["Payment Instrument Type"] = row["Payment Method Type"]
    older["Total Owed"] = row["Total Amount"]
    older["Gift Recipient Contact Details"] = NOT_AVAILABLE
    return older


def refund_amount(refund):
    return cents(refund["Refund Amount"]) + cents(refund["Refund Tax Amount"])


def refund_details(refunds):
    rows = []
    for refund in refunds:
        refunded = moment(refund["Refund Date"], refund["Order ID"] + refund["Title"])
        row = {
            "Creation Date": moment(refund["Refund Date"], "created" + refund["Order ID"]),
            "Currency": "USD",
            "Direct Debit Refund Amount": "0",
            "Disbursement Type": "Refund",
            "Order ID": refund["Order ID"],
            "Payment Status": "Completed",
            "Quantity": refund["Quantity"],
            "Refund Amount": money(refund_amount(refund)),
            "Refund Date": refunded,
            "Reversal Amount State": "Final",
            "Reversal Reason": refund["Refund Reason"],
            "Reversal Status": "Completed",
            "Website": refund["Website"],
        }
        rows.append(row)
    # Amazon repeats a refund row once per creation date; the reader counts it once.
    repeated = dict(rows[0])
    repeated["Creation Date"] = moment(refunds[0]["Refund Date"], "again")
    rows.insert(1, repeated)
    return rows


def refund_payments(refunds):
    return [{
        "OrderID": refund["Order ID"],
        "ReversalID": "R%05d" % (n + 1),
        "RefundCompletionDate": moment(refund["Refund Date"], refund["Order ID"] + refund["Title"]),
        "Currency": "USD",
        "AmountRefunded": money(refund_amount(refund)),
        "Status": "Completed",
        "DisbursementType": "Refund",
    } for n, refund in enumerate(refunds)]


def customer_returns(refunds):
    return [{
        "OrderId": refund["Order ID"],
        "ContractId": "C%05d" % (n + 1),
        "DateOfReturn": moment(refund["Refund Date"], "returned" + refund["Order ID"]),
        "ReturnAmount": money(refund_amount(refund)),
        "ReturnAmountCurrency": "USD",
        "ReturnReason": refund["Refund Reason"],
        "Resolution": "Refund",
    } for n, refund in enumerate(refunds)]


def write_zip(name, files):
    with zipfile.ZipFile(HERE / name, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(files):
            info = zipfile.ZipInfo(path, date_time=(2024, 4, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, files[path].encode("utf-8"))


def main():
    items = read_report("Items.csv")
    orders = read_report("Orders.csv")
    refunds = read_report("Refunds.csv")
    rows = shipment_rows(items, orders)

    write_zip("current-layout.zip", {
        "Your Orders/Your Amazon Orders/Order History.csv": csv_text(CURRENT_ORDER_COLUMNS, rows),
        "Your Orders/Your Returns & Refunds/Refund Details.csv":
            csv_text(REFUND_DETAILS_COLUMNS, refund_details(refunds)),
    })
    write_zip("older-layout.zip", {
        "Retail.OrderHistory.1/Retail.OrderHistory.1.csv":
            csv_text(OLDER_ORDER_COLUMNS, [older_row(row) for row in rows]),
        "Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv":
            csv_text(REFUND_PAYMENTS_COLUMNS, refund_payments(refunds)),
        "Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv":
            csv_text(CUSTOMER_RETURNS_COLUMNS, customer_returns(refunds)),
    })


if __name__ == "__main__":
    main()

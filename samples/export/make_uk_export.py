#!/usr/bin/env python3
"""Writes a sample amazon.co.uk history in pounds: the data export a person in the UK
downloads (amazon-co-uk.zip, current layout) and the card statement of the same quarter as
their bank hands it out (amazon-co-uk.ofx, OFX 1.x with CURDEF GBP).

UK rows carry VAT the way the export writes it: "Unit Price" is net of VAT, "Unit Price
Tax" holds the VAT, and their sum is the shelf price; discounts come off the gross, so
Total Amount = quantity x (Unit Price + Unit Price Tax) + Shipping Charge + Total Discounts.
Net is the gross divided by 1.2 (20 % VAT) rounded to the penny, VAT the rest; books are
zero-rated. One order is paid partly with a gift card: its card charge is the total less
the gift card's part.

Run from anywhere: python3 samples/export/make_uk_export.py. The files are reproducible.
"""

import pathlib

from make_export import CURRENT_ORDER_COLUMNS, NOT_AVAILABLE, csv_text, money, write_zip

HERE = pathlib.Path(__file__).resolve().parent
REFUND_COLUMNS = [
    "Creation Date", "Currency", "Direct Debit Refund Amount", "Disbursement Type", "Order ID",
    "Payment Status", "Quantity", "Refund Amount", "Refund Date", "Reversal Amount State",
    "Reversal Reason", "Reversal Status", "Website",
]
CARD = "Visa - 9225"
GIFT_CARD_AND_CARD = "Gift Certificate/Card and Visa - 9225"

# (order id, order date, ship date, payment, [(title, department, quantity, gross pence,
# VAT rate %)], shipping pence, discount pence, gift-card pence, card charge date)
ORDERS = [
    ("205-1154491-4153944", "2024-01-09", "2024-01-10", CARD,
     [("The Black Parade [VINYL]", "Music", 1, 1099, 20)], 0, 0, 0, "20240111"),
    ("205-3319402-7781150", "2024-01-20", "2024-01-22", CARD,
     [("Electric Kettle 1.7 L, Brushed Steel", "Kitchen", 1, 2499, 20),
      ("Tea Towels, Pack of 3", "Kitchen", 2, 650, 20)], 0, 0, 0, "20240123"),
    ("205-8812733-0046612", "2024-02-03", "2024-02-05", CARD,
     [("LED Desk Lamp with USB Charging Port", "Home", 1, 3499, 20)], 0, -500, 0, "20240206"),
    ("205-4478190-9921374", "2024-02-14", "2024-02-15", CARD,
     [("The Remains of the Day (Paperback)", "Books", 1, 899, 0)], 299, 0, 0, "20240216"),
    ("205-6620018-3345871", "2024-03-01", "2024-03-04", GIFT_CARD_AND_CARD,
     [("Wireless Over-Ear Headphones", "Electronics", 1, 5999, 20)], 0, 0, 1200, "20240305"),
    ("205-9034417-5518820", "2024-03-12", "2024-03-13", CARD,
     [("Stainless Steel Water Bottle 750 ml", "Sports", 1, 1450, 20),
      ("Cotton Tote Bag", "Fashion", 1, 799, 20)], 0, 0, 0, "20240314"),
]
# (order id, refunded pence, refund date, statement date, reason)
REFUNDS = [("205-3319402-7781150", 1300, "2024-02-01", "20240202", "Customer return")]
OTHER_LINES = [
    ("20240112", -4217, "TESCO STORES 3281 LONDON"),
    ("20240125", 25000, "PAYMENT RECEIVED - THANK YOU"),
    ("20240220", -1380, "PRET A MANGER LONDON"),
    ("20240318", -6250, "THAMES WATER UTILITIES"),
]


def net_and_vat(gross, rate):
    net = round(gross * 100 / (100 + rate))
    return net, gross - net


def order_rows(number, order):
    order_id, ordered, shipped, payment, items, shipping, discount, _, _ = order
    rows = []
    for n, (title, department, quantity, gross, rate) in enumerate(items):
        net, vat = net_and_vat(gross, rate)
        row_shipping = shipping if n == 0 else 0
        row_discount = discount if n == 0 else 0
        rows.append({
            "ASIN": "B0UK%04d%02d" % (number, n),
            "Billing Address": "Robin Example 1 High Street London N1 1AA United Kingdom",
            "Carrier Name & Tracking Number": "AMZN_UK(Q%s)" % order_id.replace("-", "")[-11:],
            "Currency": "GBP",
            "Department": department,
            "Gift Message": NOT_AVAILABLE,
            "Gift Recipient Contact": NOT_AVAILABLE,
            "Gift Sender Name": NOT_AVAILABLE,
            "Item Serial Number": NOT_AVAILABLE,
            "Order Date": ordered + "T11:15:00Z",
            "Order ID": order_id,
            "Order Status": "Closed",
            "Original Quantity": str(quantity),
            "Payment Method Type": payment,
            "Product Condition": "New",
            "Product Name": title,
            "Purchase Order Number": "Not Applicable",
            "Ship Date": shipped + "T14:30:00Z",
            "Shipment Item Subtotal": money(quantity * net),
            "Shipment Item Subtotal Tax": money(quantity * vat),
            "Shipment Status": "Shipped",
            "Shipping Address": "Robin Example 1 High Street London N1 1AA United Kingdom",
            "Shipping Charge": money(row_shipping),
            "Shipping Option": "std-uk",
            "Total Amount": money(quantity * gross + row_shipping + row_discount),
            "Total Discounts": money(row_discount, apostrophes=True),
            "Unit Price": money(net),
            "Unit Price Tax": money(vat),
            "Website": "Amazon.co.uk",
        })
    return rows


def order_total(order):
    _, _, _, _, items, shipping, discount, _, _ = order
    return sum(q * gross for _, _, q, gross, _ in items) + shipping + discount


def refund_rows():
    return [{
        "Creation Date": refunded + "T09:00:00Z",
        "Currency": "GBP",
        "Direct Debit Refund Amount": "0",
        "Disbursement Type": "Refund",
        "Order ID": order_id,
        "Payment Status": "Completed",
        "Quantity": "1",
        "Refund Amount": money(amount),
        "Refund Date": refunded + "T10:00:00Z",
        "Reversal Amount State": "Final",
        "Reversal Reason": reason,
        "Reversal Status": "Completed",
        "Website": "Amazon.co.uk",
    } for order_id, amount, refunded, _, reason in REFUNDS]


def statement_lines():
    lines = []
    for n, order in enumerate(ORDERS):
        charged = order_total(order) - order[7]
        lines.append((order[8], -charged, "AMZNMktplace amazon.co.uk", "UK%02dC" % n))
    for n, (order_id, amount, _, posted, _) in enumerate(REFUNDS):
        lines.append((posted, amount, "AMAZON MARKETPLACE AMAZON.CO.UK GBR", "UK%02dR" % n))
    for n, (posted, amount, name) in enumerate(OTHER_LINES):
        lines.append((posted, amount, name, "UK%02dO" % n))
    return sorted(lines)


def ofx_text(lines=None):
    out = [
        "OFXHEADER:100", "DATA:OFXSGML", "VERSION:102", "SECURITY:NONE", "ENCODING:USASCII",
        "CHARSET:1252", "COMPRESSION:NONE", "OLDFILEUID:NONE", "NEWFILEUID:NONE", "",
        "<OFX>", "<SIGNONMSGSRSV1>", "<SONRS>", "<STATUS>", "<CODE>0", "<SEVERITY>INFO",
        "</STATUS>", "<DTSERVER>20240401120000[0:GMT]", "<LANGUAGE>ENG", "</SONRS>",
        "</SIGNONMSGSRSV1>", "<CREDITCARDMSGSRSV1>", "<CCSTMTTRNRS>", "<TRNUID>1", "<STATUS>",
        "<CODE>0", "<SEVERITY>INFO", "</STATUS>", "<CCSTMTRS>", "<CURDEF>GBP", "<CCACCTFROM>",
        "<ACCTID>4929000000009225", "</CCACCTFROM>", "<BANKTRANLIST>", "<DTSTART>20240101",
        "<DTEND>20240331",
    ]
    for posted, amount, name, fitid in lines if lines is not None else statement_lines():
        out += [
            "<STMTTRN>", "<TRNTYPE>%s" % ("CREDIT" if amount > 0 else "DEBIT"),
            "<DTPOSTED>%s120000[0:GMT]" % posted, "<TRNAMT>%s" % money(amount),
            "<FITID>%s%s" % (posted, fitid), "<NAME>%s" % name, "</STMTTRN>",
        ]
    out += ["</BANKTRANLIST>", "</CCSTMTRS>", "</CCSTMTTRNRS>", "</CREDITCARDMSGSRSV1>",
            "</OFX>", ""]
    return "\r\n".join(out)


def main():
    rows = [row for number, order in enumerate(ORDERS) for row in order_rows(number, order)]
    write_zip("amazon-co-uk.zip", {
        "Your Orders/Your Amazon Orders/Order History.csv": csv_text(CURRENT_ORDER_COLUMNS, rows),
        "Your Orders/Your Returns & Refunds/Refund Details.csv":
            csv_text(REFUND_COLUMNS, refund_rows()),
    })
    (HERE / "amazon-co-uk.ofx").write_bytes(ofx_text().encode("ascii"))


if __name__ == "__main__":
    main()

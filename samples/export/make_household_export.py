#!/usr/bin/env python3
"""Writes the household sample: a second amazon.co.uk account (Sam's) beside the one of
make_uk_export.py (Robin's), both paying with the same Visa card.

  amazon-co-uk-sam.zip       Sam's data export, current layout, in pounds
  amazon-co-uk-household.ofx the card's statement: Robin's charges and refund, Sam's
                             charges and the other lines of the quarter

Run both exports against the one statement and each order finds its charge, its note
naming the account (see samples/README.md).

Run from anywhere: python3 samples/export/make_household_export.py. The files are
reproducible.
"""

from make_export import CURRENT_ORDER_COLUMNS, csv_text, write_zip
from make_uk_export import CARD, HERE, ofx_text, order_rows, order_total, statement_lines

SAM = "Sam Example 1 High Street London N1 1AA United Kingdom"

# As make_uk_export.ORDERS.
ORDERS = [
    ("205-7712094-3348810", "2024-01-15", "2024-01-16", CARD,
     [("Yoga Mat, 6 mm, Non-Slip", "Sports", 1, 2299, 20)], 0, 0, 0, "20240117"),
    ("205-2290457-6613029", "2024-02-10", "2024-02-12", CARD,
     [("Watercolour for Beginners (Paperback)", "Books", 1, 1299, 0),
      ("Ceramic Plant Pot, 15 cm", "Home", 2, 675, 20)], 0, 0, 0, "20240213"),
    ("205-5503318-9902741", "2024-03-20", "2024-03-21", CARD,
     [("Running Socks, 3 Pairs", "Sports", 1, 1299, 20)], 399, 0, 0, "20240322"),
]
# Sam's rows get numbers of their own, so no ASIN repeats Robin's.
FIRST_NUMBER = 50


def sams_rows():
    rows = []
    for number, order in enumerate(ORDERS, FIRST_NUMBER):
        for row in order_rows(number, order):
            row["Billing Address"] = SAM
            row["Shipping Address"] = SAM
            rows.append(row)
    return rows


def household_lines():
    lines = statement_lines()
    for n, order in enumerate(ORDERS):
        lines.append((order[8], -order_total(order), "AMZNMktplace amazon.co.uk", "UK%02dS" % n))
    return sorted(lines)


def main():
    write_zip("amazon-co-uk-sam.zip", {
        "Your Orders/Your Amazon Orders/Order History.csv":
            csv_text(CURRENT_ORDER_COLUMNS, sams_rows()),
    })
    (HERE / "amazon-co-uk-household.ofx").write_bytes(ofx_text(household_lines()).encode("ascii"))


if __name__ == "__main__":
    main()

#pragma once

// The texts that the review shows: the lines of one update, the rows of the unmatched
// orders and refunds, and the two statistics reports. Kept here, free of any interface
// library, so that every front-end shows the same words.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/tagging/near_misses.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/ledger/update.h"

namespace brellow {

// One line of an update as the review table shows it.
struct ReviewLine {
  std::string description;  // "CURRENTLY: ..." or "PROPOSED: ..."
  std::string category;
  std::string amount;  // money text
};

// The transaction's current state (each split child, or itself), then the proposal (one
// line, or the proposed lines in reverse order).
std::vector<ReviewLine> review_lines(const Update& update);
// "%Y/%m/%d".
std::string review_date(const Update& update);
// The order id of the first record matched to the transaction; empty when none.
std::string review_order_id(const Update& update);
// What the review shows beside the order id: the order's account (only where the run
// reads several exports), then "£12.00 paid by gift card" where the card paid only part.
std::vector<std::string> review_order_marks(const Update& update);

// One row of the unmatched table.
struct UnmatchedRow {
  bool is_refund = false;
  std::string order_id;
  std::optional<Date> date;  // shipment or refund date
  std::string date_text;     // "%m/%d/%y", or "Never shipped!"
  std::string description;   // the description the record would have been given
  MicroUsd amount = 0;       // the transaction amount: negative for a refund
  MicroUsd shipping = 0;     // the merged shipments' shipping charge; zero for a refund
  MicroUsd tax = 0;          // tax charged, or tax refunded
  // The closest transactions matching turned down, nearest first; often empty.
  std::vector<NearMiss> closest = {};
  // The account of the order, where the run reads several exports.
  std::string account = {};
  // Paid by gift card alone: no card charge was ever made, so none could match.
  bool paid_by_gift_card = false;

  std::string amount_text() const { return micro_usd_to_usd_string(amount); }
};

// The transactions a run left unmatched and its date window: where the rows' hints come
// from. Empty: rows without hints.
struct Leftovers {
  std::span<const TransactionPtr> transactions = {};
  int max_days = 0;
};

// The records grouped by order id (first appearance): the group's shipments merged into
// one row, then one row per merged refund, each with its near-miss hints among the
// leftovers. The given records are not changed.
std::vector<UnmatchedRow> unmatched_rows(std::span<const AmazonRecordPtr> unmatched,
                                         const Leftovers& leftovers = {});

// Above the unmatched orders and refunds; ledger_name as LedgerTraits::name gives it.
std::string unmatched_heading(std::size_t record_count, std::string_view ledger_name);
// The unmatched table's description column: "Proposed Mint Description".
std::string proposed_description_heading(std::string_view ledger_name);

// The lines of the run statistics, beginning and ending with a line feed.
std::string tagger_stats_text(const TaggingStats& stats);

// The order-history statistics, one line per entry.
std::vector<std::string> amazon_stats_lines(std::span<const ItemPtr> items,
                                            std::span<const OrderPtr> orders,
                                            std::span<const RefundPtr> refunds);

}  // namespace brellow

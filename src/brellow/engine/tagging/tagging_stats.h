#pragma once

// The statistics counters of a tagging run, shown to the person after the run.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brellow/engine/amazon/order_source.h"

namespace brellow {

struct TaggingStats {
  // Per matched transaction.
  int adjust_itemized_tax = 0;  // orders whose per-item tax was adjusted
  int already_up_to_date = 0;   // proposals equal to what the transaction holds
  int misc_charge = 0;          // orders that received a misc-charge line
  int new_tag = 0;              // transactions proposed for the first time
  int no_retag = 0;             // already tagged transactions left alone
  int retag = 0;                // already tagged transactions proposed again
  int user_skipped_retag = 0;   // nothing asks the person, so this stays 0
  int personal_cat = 0;         // proposal lines re-categorised from the person's history

  int trans = 0;           // transactions after folding split children
  int amazon_in_desc = 0;  // passing the merchant filter
  int pending = 0;         // of those, the pending ones
  int trans_match = 0;
  int trans_unmatch = 0;
  int order_match = 0;  // shipments with items
  int order_unmatch = 0;
  int refund_match = 0;
  int refund_unmatch = 0;
  int skipped_orders_gift_card = 0;  // unmatched, paid at least in part by gift card
  int skipped_orders_unshipped = 0;  // unmatched, without a shipment date

  // Proposed lines whose category the ledger lacks (kept in the transaction's category),
  // and those category names in first-seen order, so the person can extend their map.
  int category_not_in_ledger = 0;
  std::vector<std::string> categories_not_in_ledger;

  void note_category_not_in_ledger(const std::string& name) {
    ++category_not_in_ledger;
    if (std::find(categories_not_in_ledger.begin(), categories_not_in_ledger.end(), name) ==
        categories_not_in_ledger.end()) {
      categories_not_in_ledger.push_back(name);
    }
  }

  // Counted only against a ledger that cannot change an existing split (YNAB): matched
  // transactions that would be proposed but are split there already. The texts show it
  // only when it is not 0, so that runs against other ledgers read as before.
  int already_split = 0;
  // Matched transactions whose own text names the order (German direct debits). Shown
  // only when it is not 0, like the counter above.
  int matched_by_order_id = 0;
  // Matched transactions that paid only part of their order, a gift card the rest. Shown
  // only when it is not 0, like the counters above.
  int matched_partly_by_gift_card = 0;
  // The ledger as the person knows it, for the texts of the counter above.
  std::string ledger_name = "Mint";
  // The pending count reads "pending in <ledger>" (LedgerTraits::names_its_pending).
  bool pending_named_by_ledger{};

  // Rows the order source skipped (the data export); none for sources that skip nothing.
  // Not among the entries below, so that a run on reports shows what it always showed.
  std::optional<SkippedSourceRows> skipped_source_rows;

  // Every counter that every run shows, by its name, in the order above.
  std::array<std::pair<std::string_view, int>, 19> entries() const {
    return {{{"adjust_itemized_tax", adjust_itemized_tax},
             {"already_up_to_date", already_up_to_date},
             {"misc_charge", misc_charge},
             {"new_tag", new_tag},
             {"no_retag", no_retag},
             {"retag", retag},
             {"user_skipped_retag", user_skipped_retag},
             {"personal_cat", personal_cat},
             {"trans", trans},
             {"amazon_in_desc", amazon_in_desc},
             {"pending", pending},
             {"trans_match", trans_match},
             {"trans_unmatch", trans_unmatch},
             {"order_match", order_match},
             {"order_unmatch", order_unmatch},
             {"refund_match", refund_match},
             {"refund_unmatch", refund_unmatch},
             {"skipped_orders_gift_card", skipped_orders_gift_card},
             {"skipped_orders_unshipped", skipped_orders_unshipped}}};
  }
};

}  // namespace brellow

#pragma once

// A ledger is where a person keeps their finances: where the run's transactions come from
// and where the accepted updates go. The tagging run and both front-ends see only this
// interface; each ledger converts between its own form and the engine's records at its
// edge (identifiers stay opaque, amounts become micro-dollars exactly).

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/ledger/update.h"

namespace brellow {

// What a ledger can hold, so the run and the texts can say and do the right thing.
struct LedgerTraits {
  // As the person knows it: "Mint", "Actual Budget", "YNAB", "statement file".
  std::string name;
  bool holds_splits = true;
  // The longest note a transaction can carry; 0: no limit.
  std::size_t max_note_length = 0;
  bool multiline_notes = true;
  // Every proposed category name is one of its categories (a statement file's journal
  // makes accounts of them), so none is ever missing.
  bool takes_any_category = false;
  // Its descriptions are the card issuer's raw text ("AMAZON.COM*2K4LM8XY2"), so a
  // storefront's name at the start says nothing about who wrote it: the run sets
  // UpdateOptions::tagged_only_by_own_note.
  bool raw_descriptions = false;
  // An existing split's lines can be replaced. Where they cannot (YNAB), the run leaves
  // the updates of split transactions out and counts them.
  bool changes_existing_splits = true;
  // The decimals its amounts can carry: a run in a currency with more is refused rather
  // than rounded (YNAB's milliunits hold three).
  int max_minor_digits = 6;
  // Where amounts are stored in a fixed minor unit whatever the currency (Actual Budget's
  // hundredths), a run in a currency with other decimals is refused: its amounts would be
  // read 100 times too large or too small.
  std::optional<int> stored_minor_digits{};
  // Its pending transactions are given new ids when they post (Monarch), so the texts say
  // that the pending ones left alone wait in the ledger, where the person can see them.
  bool names_its_pending{};
};

// Applying stopped at an update that failed; the ones before it were applied.
class LedgerApplyError : public std::runtime_error {
 public:
  LedgerApplyError(const std::string& message, int applied)
      : std::runtime_error(message), applied_(applied) {}
  int applied() const { return applied_; }

 private:
  int applied_;
};

// "Sent 2 of 40 updates; update 3 (transaction 1234, 2024-03-02, $14.58) failed: <reason>":
// what every ledger says when applying stops at updates[applied].
std::string apply_failure_message(int applied, const std::vector<Update>& updates,
                                  const std::string& reason);
// The same where the update that failed is not updates[applied]: a ledger that sends many
// updates at once, or leaves some alone, stops at updates[failed].
std::string apply_failure_message(int applied, std::size_t failed,
                                  const std::vector<Update>& updates, const std::string& reason);

class Ledger {
 public:
  virtual ~Ledger() = default;

  virtual const LedgerTraits& traits() const = 0;
  // The run stops with this message before the ledger is asked for anything (missing
  // credentials, say); empty when the ledger can be read.
  virtual std::string unmet_requirement() const { return {}; }
  // The ISO code of the currency the ledger says it is kept in (a budget's setting, a
  // statement's default currency); none where it does not say. Asked once the ledger can
  // be read, before the Amazon history is.
  virtual std::optional<std::string> stated_currency() { return std::nullopt; }
  // Whether transactions_since uses its start date; a run computes the date only then.
  virtual bool needs_start_date() const { return true; }
  // Category name -> the ledger's id.
  virtual CategoryMap categories() = 0;
  // The transactions dated on or after start_date, split children with their parent id.
  // today places dates that the ledger gives without a year.
  virtual std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                         const Date& today) = 0;
  // Applies the updates in order, advancing progress by one per update, and returns how
  // many were applied. The first failure stops it with a LedgerApplyError that says how
  // many were applied before.
  virtual int apply(const std::vector<Update>& updates, ProgressSink& progress) = 0;
  // Ends the ledger's session (browser, bridge, file); harmless when called again.
  virtual void close() = 0;
};

}  // namespace brellow

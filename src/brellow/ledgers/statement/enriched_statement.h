#pragma once

// The statement with the accepted updates applied, in the form every writer takes: each
// line as read, or with the lines proposed for it in whole cents.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/ledger/update.h"
#include "brellow/ledgers/statement/statement.h"

namespace brellow {

// Updates that cannot be written: an update for a line the statement does not hold, or
// proposed lines that do not come to the line's amount in whole cents.
class StatementUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProposedLine {
  std::string description;
  std::string category;
  std::string note;
  long long cents = 0;  // positive for a purchase
};

struct EnrichedLine {
  const StatementLine* line = nullptr;
  std::string id;
  long long cents = 0;  // the line's amount, positive for a purchase
  // Empty: the line stays as it was read. One: an edit. Several: a split, in order.
  std::vector<ProposedLine> proposed;
  std::string order_id;  // of the Amazon order the proposal comes from
};

struct EnrichedStatement {
  const Statement* statement = nullptr;
  std::vector<EnrichedLine> lines;  // every line of the statement, in order
};

// Each proposed line in whole cents, rounded as the review shows it; when the rounded
// lines do not come to the line's amount, the cents left over go to the lines whose
// amounts were rounded furthest, so a split always adds up exactly.
std::vector<long long> cents_adding_up_to(const std::vector<MicroUsd>& amounts, long long total);

// updates_by_id: the statement line's id -> its update.
EnrichedStatement enrich_statement(const Statement& statement, const std::vector<std::string>& ids,
                                   const std::map<std::string, Update>& updates_by_id);

// What a line posts to, whatever the format: its proposed lines, else the splits it was
// read with, else itself with its own category (empty when it has none).
struct LinePosting {
  std::string category;
  std::string item;  // the proposed line's or split's description; empty for a whole line
  long long cents = 0;
};
std::vector<LinePosting> postings_of(const EnrichedLine& line);

// The line's description: an edit's new one, else the statement's.
const std::string& description_of(const EnrichedLine& line);
// The line's note: the proposed lines' notes (each once, in order), else the memo.
std::string note_of(const EnrichedLine& line);

// Notes and memos on one line: line breaks become " | ".
std::string one_line(std::string_view text);

}  // namespace brellow

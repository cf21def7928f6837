#pragma once

// brellow's updates as the cell changes Actual's own client makes for the same edit
// (docs/actual-sync.md lists the columns and where that was read):
//   edit:  notes and category of the transaction; a split it replaces loses its lines
//   split: the parent becomes a split (isParent, notes, no category of its own), earlier
//          lines are deleted and every new line is inserted with the parent's account,
//          date, payee, cleared and reconciled flags, in the order given
// and the check that a stored transaction now is what an update asked for.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/ledgers/actual/actual_budget_file.h"

namespace brellow {

// A cell to set; the timestamp comes when the changes are sent.
struct ActualCellChange {
  std::string dataset;
  std::string row;
  std::string column;
  std::string value;  // serialised: "0:", "N:…", "S:…"
};

// The update request (see actual_update_request) as cell changes on the transaction as it
// is stored. A transaction that is gone, is a line of a split or whose amount changed since
// it was read is an ActualLedgerError. new_id gives the ids of new lines.
std::vector<ActualCellChange> actual_cell_changes(const nlohmann::json& request,
                                                  const ActualStoredTransaction& current,
                                                  const std::function<std::string()>& new_id);

// Whether the stored transaction is as the request asked (a split's lines in any order).
bool actual_update_landed(const nlohmann::json& request, const ActualStoredTransaction& stored);

// A random id in the form Actual gives its rows (a version 4 UUID).
std::string new_actual_row_id();

}  // namespace brellow

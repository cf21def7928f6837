#pragma once

// What a dry run prints instead of sending: the proposed updates, the unmatched orders
// and refunds and the statistics, as text for a person or as one JSON document.

#include <ostream>
#include <string>

#include "brellow/engine/tagging/tagging_run.h"

namespace brellow {

std::string dry_run_text(const UpdatesResult& result);

// {"updates": [{"original": {...}, "order_id": ..., "proposed": [...]}],
//  "unmatched": [{"kind": "order"|"refund", "order_id", "date", "description", "amount"}],
//  "stats": {counter: value}}; "already_split" is there only when it is not 0.
// A source that skips rows (the data export) adds skipped_rows_other_currency and
// skipped_rows_other_website to the statistics.
// A run in another currency than the dollar starts with "currency": its ISO code.
// Transactions are written as the snapshot files write them; amounts in micro-units of the
// run's currency (micro-dollars in a dollar run).
// One update or unmatched record per line.
void write_dry_run_json(std::ostream& out, const UpdatesResult& result);

}  // namespace brellow

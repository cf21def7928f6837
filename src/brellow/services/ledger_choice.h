#pragma once

// The order source and the ledger the run settings choose, with what each needs from the
// session (questions, progress, the clock).

#include <memory>

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/program/args.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/services/session_hooks.h"

namespace brellow {

// The Amazon data export when one is given, else the chosen report files, else the
// reports fetched through the browser.
std::unique_ptr<OrderSource> make_order_source(const RunSettings& settings,
                                               const SessionHooks& hooks);

// The ledger --ledger names; one this build lacks is a LedgerUnavailableError.
std::unique_ptr<Ledger> make_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                    const RunClock& clock);

// Mint through its browser session: a snapshot when an epoch is given, else the service,
// saved as a snapshot when asked.
std::unique_ptr<Ledger> make_mint_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                         const RunClock& clock);

}  // namespace brellow

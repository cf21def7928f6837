#pragma once

// Mint as the run's ledger: its browser session's client with the run's questions and
// progress, read live or from a saved snapshot.

#include <cstdint>
#include <functional>
#include <memory>

#include "brellow/engine/base/session_hooks.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/ledgers/mint/mint_client.h"
#include "brellow/ledgers/mint/snapshot_ledger.h"

namespace brellow {

// client: the sign-in fields; the questions, the one-time code and progress come from hooks.
// keep_categories: updates leave Mint's categories as they are.
std::unique_ptr<Ledger> make_mint_ledger(MintClientOptions client, const MintLedgerOptions& ledger,
                                         bool keep_categories, const SessionHooks& hooks,
                                         std::function<std::int64_t()> unix_seconds);

}  // namespace brellow

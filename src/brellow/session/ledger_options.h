#pragma once

// Each ledger's options as the run settings give them, and the command-line options that
// fill those settings.

#include "brellow/ledgers/actual/actual_ledger.h"
#include "brellow/ledgers/mint/mint_client.h"
#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "brellow/ledgers/mint/snapshot_ledger.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "brellow/platform/command_line.h"
#include "brellow/session/args.h"

namespace brellow {

// The sign-in fields (email, password, session path, headless mode, MFA method, waiting
// for the sync); the ledger adds the code callback, progress and prompts.
MintClientOptions mint_client_options(const RunSettings& settings);
MintLedgerOptions mint_ledger_options(const RunSettings& settings);
StatementLedgerOptions statement_ledger_options(const RunSettings& settings);
ActualLedgerOptions actual_ledger_options(const RunSettings& settings);
// With the API address in force.
YnabLedgerOptions ynab_ledger_options(const RunSettings& settings);
MonarchLedgerOptions monarch_ledger_options(const RunSettings& settings);

void define_statement_args(CommandLineParser& parser, RunSettings& settings);
void define_actual_args(CommandLineParser& parser, RunSettings& settings);
void define_ynab_args(CommandLineParser& parser, RunSettings& settings);
void define_monarch_args(CommandLineParser& parser, RunSettings& settings);

}  // namespace brellow

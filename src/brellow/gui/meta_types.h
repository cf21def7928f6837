#pragma once

// Engine types that travel between the worker thread and the GUI thread in queued
// signals and calls.

#include <QMetaType>
#include <vector>

#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/engine/ledger/update.h"

Q_DECLARE_METATYPE(brellow::UpdatesResult)
Q_DECLARE_METATYPE(std::vector<brellow::Update>)

namespace brellow {

// Makes the types above known to queued delivery; safe to call more than once.
void register_meta_types();

}  // namespace brellow

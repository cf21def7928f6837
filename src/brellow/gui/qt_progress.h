#pragma once

// Progress of a run shown in the desktop window. The sink itself is the engine's
// forwarding sink; its emitter is the worker's progress signal, whose queued delivery
// carries each report to the GUI thread, so the sink never touches a widget.

#include "brellow/engine/base/progress.h"

namespace brellow {

using QtProgress = ForwardingProgress;

}  // namespace brellow

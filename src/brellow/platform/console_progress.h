#pragma once

// Progress on a console stream: a bar redrawn in place on a terminal, otherwise one line
// per step, so a log of the run stays readable.

#include <cstdio>

#include "brellow/engine/base/progress.h"

namespace brellow {

// Draws on output; a bar when as_terminal is set.
ProgressFactory console_progress_factory(std::FILE* output, bool as_terminal);

}  // namespace brellow

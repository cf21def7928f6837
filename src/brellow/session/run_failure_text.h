#pragma once

// What the person is told when creating or sending updates stops on a failure that no
// part of the run explained itself. A service that could not be reached or stopped
// answering is said to be one: nothing internal failed, and running again may well work.

#include <exception>
#include <string>

namespace brellow {

enum class RunStage { kCreating, kSending };

// "Internal error while creating updates: <what>", or for a failed request
// "No answer from a service while creating updates: <what>. Check the network ...".
std::string run_failure_text(RunStage stage, const std::exception_ptr& failure);

}  // namespace brellow

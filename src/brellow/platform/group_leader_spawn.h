#pragma once

// Starting a child program as the leader of a new process group, so that ending the group
// ends the child and everything it starts in turn (a driver's browsers, say). The caller
// records the group (process_groups.h) so that it is ended however the program ends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vaskel {

// Where the child's standard streams go: a descriptor of ours, duplicated onto the
// child's stream, or -1 for /dev/null.
struct ChildStreams {
  int input = -1;
  int output = -1;
  int errors = -1;
};

// This process's environment, as "NAME=value" entries.
std::vector<std::string> inherited_environment();

// Starts arguments[0] (a path) with the arguments and environment given; returns its pid.
// Throws std::system_error when it cannot be started.
pid_t spawn_group_leader(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const ChildStreams& streams);

}  // namespace vaskel

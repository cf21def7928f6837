#pragma once

// A run that cannot go on: a sign-in that never completes, a download link that never
// appears, credentials that stay missing. The services log the line and raise this; the
// console program ends with status 1 in one place, and the window shows the line as the
// run's critical message and stays open. Whatever the run started is ended as the error
// unwinds it.

#include <stdexcept>

namespace brellow {

class FatalRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brellow

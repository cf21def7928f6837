/*
 * Turns an exception that ended a run into one line for the person. The stage only picks the word
 * "creating" or "sending".
 */
#include "brellow/session/run_failure_text.h"

#include <fmt/format.h>

#include <stdexcept>

#include "brellow/platform/http_client.h"

namespace brellow {

std::string run_failure_text(RunStage stage, const std::exception_ptr& failure) {
  const char* doing = stage == RunStage::kCreating ? "creating" : "sending";
  try {
    // Rethrown so that the catch clauses can sort it by type. HttpError is tried before
    // std::exception so that a failed request gets the network advice.
    std::rethrow_exception(failure);
  } catch (const vaskel::HttpError& unanswered) {
    return fmt::format(
        "No answer from a service while {} updates: {}. Check the network connection and run "
        "again.",
        doing, unanswered.what());
  } catch (const std::exception& error) {
    return fmt::format("Internal error while {} updates: {}", doing, error.what());
  } catch (...) {
    return fmt::format("Internal error while {} updates: unknown error", doing);
  }
}

}  // namespace brellow

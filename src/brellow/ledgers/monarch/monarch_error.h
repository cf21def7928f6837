#pragma once

// Why a Monarch run cannot go on, in words that say what to do. Monarch's API is private:
// every message names the GraphQL operation that failed, so a person can report it.

#include <string>

#include "brellow/engine/base/fatal_run_error.h"

namespace brellow::monarch {

class MonarchError : public FatalRunError {
 public:
  enum class Kind {
    kSignIn,        // the sign-in never completed: time limit, browser closed
    kSessionEnded,  // 401 or 403 during the run
    kRateLimited,   // 429
    kServerError,   // 5xx
    kUnreachable,   // no answer: network, time-out
    kGraphql,       // the answer's top-level "errors"
    kPayload,       // the mutation's own "errors" inside a 200
    kSchema,        // 400: Monarch no longer knows a field or operation this program sends
    kUnexpected,    // another status, or an answer that cannot be read
    kChoice,        // an account named in the settings is not there
  };
  MonarchError(Kind kind, const std::string& message) : FatalRunError(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  // Whether Monarch may have done what was asked although it did not say so.
  bool outcome_unknown() const {
    return kind_ == Kind::kServerError || kind_ == Kind::kUnreachable;
  }

 private:
  Kind kind_;
};

}  // namespace brellow::monarch

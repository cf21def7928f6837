#pragma once

// Whether the service's answer to an update request confirms it. Only what the service confirmed
// counts as sent: an expired session is answered with the sign-in page (status 200) or a redirect
// to it, so neither the status alone nor the absence of an error says that anything changed.

#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/platform/http_client.h"

namespace brellow {

// The answer is not a confirmation; the message says what came instead.
class UpdateNotConfirmed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An edit (or a split line's note edit) is confirmed by status 200 and a JSON object that
// reports no failure ("success" not false, no "error").
void check_edit_confirmation(const vaskel::HttpResponse& response);

// A split is confirmed by status 200 and a JSON object whose "txnId" array holds the
// original's id and then the new items' ids; returns the items' ids.
std::vector<std::string> split_confirmation(const vaskel::HttpResponse& response);

}  // namespace brellow

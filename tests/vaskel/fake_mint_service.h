#pragma once

// A stand-in for the finance service on 127.0.0.1, built from the element ids, paths,
// parameters and members the session relies on. It checks what the real service checks
// (session cookie, token, request ids), records what it receives, and misbehaves on
// request.

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "local_server.h"
#include "brellow/platform/endpoints.h"
#include "brellow/platform/http_client.h"

namespace vaskel::testing {

struct FakeMintSettings {
  std::string email = "person@example.com";
  std::string password = "pass-word-1";
  std::string token = "TOKEN-7f3a9c";
  std::string mfa_code = "493817";
  bool sign_in_link = true;
  bool skip_page = false;
  int mfa_rounds = 0;          // times the MFA options form is shown
  bool mfa_code_input = true;  // false: the code page lacks its input (MFA cannot be handled)
  // After MFA cannot be handled: the person finishes by hand after this many ms.
  std::optional<int> finished_by_hand_after_ms;
  bool reaches_overview = true;
  enum class Sync { kNoMessage, kCompletes, kNeverCompletes } sync = Sync::kNoMessage;
  std::vector<nlohmann::json> transactions;  // newest first
  int page_size = 50;
  nlohmann::json categories = nlohmann::json::array();

  // Misbehaviour.
  int page_status = 200;
  std::string page_content_type = "application/json;charset=UTF-8";
  int property_status = 200;
  bool property_answer_without_id = false;
  bool categories_answer_without_id = false;
  int split_id_surplus = 0;  // ids returned for a split, beyond "one per item"
  // The transaction pages are never answered (until the service ends).
  bool stall_transactions = false;
  // From this update on (counting from 1; a split's note edits are part of their update),
  // every update request fails in this way and changes nothing; 0: none fails.
  int failing_update = 0;
  enum class UpdateFailure {
    kSignInPage,        // the session expired: status 200 with the sign-in page
    kRedirectToSignIn,  // the session expired: a redirect to the sign-in page
    kServerError        // status 500
  } update_failure = UpdateFailure::kSignInPage;
};

struct RecordedForm {
  std::string path;
  NameValues fields;  // in the order received
};

class FakeMintService {
 public:
  explicit FakeMintService(FakeMintSettings settings);
  ~FakeMintService();

  // The session's endpoints pointed at this service.
  Endpoints endpoints() const;
  std::string origin() const { return server_.origin(); }

  // Changes settings while running.
  template <class Change>
  void change(Change change) {
    const std::lock_guard lock(mutex_);
    change(settings_);
  }

  std::vector<RecordedForm> update_forms() const;   // updateTransaction.xevent
  std::vector<std::string> service_inputs() const;  // raw "input" texts
  std::vector<std::string> mfa_methods_chosen() const;
  std::vector<std::string> codes_received() const;
  std::vector<std::string> page_offsets() const;
  int logouts() const;
  int sign_ins() const;  // accepted sign-ins
  // The update forms that changed something, not counting a split's note edits.
  int updates_applied() const;
  std::vector<std::string> refusals() const;  // requests refused, with the reason

 private:
  void install_routes();

  mutable std::mutex mutex_;
  FakeMintSettings settings_;
  LocalServer server_;
  std::string session_cookie_;
  bool signed_in_ = false;
  bool authenticated_ = false;
  int mfa_rounds_done_ = 0;
  static constexpr long long kFirstRequestId = 42;
  long long next_request_id_ = kFirstRequestId;
  std::vector<RecordedForm> update_forms_;
  std::vector<std::string> service_inputs_;
  std::vector<std::string> mfa_methods_;
  std::vector<std::string> codes_;
  std::vector<std::string> page_offsets_;
  std::vector<std::string> refusals_;
  int logouts_ = 0;
  int sign_ins_ = 0;
  int updates_received_ = 0;  // not counting note edits
  std::vector<std::string> split_item_ids_;
  std::atomic<bool> ending_ = false;
  long long next_transaction_id_ = 900000;
};

}  // namespace vaskel::testing

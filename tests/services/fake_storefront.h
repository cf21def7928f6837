#pragma once

// A stand-in for Amazon's storefront on 127.0.0.1, built from the paths, element ids and
// names the report fetching relies on: the account-switch page, the sign-in pages, the
// order-history report form with its table of requested reports, and the downloads,
// which need the session cookie. It records what it is asked for.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "local_server.h"
#include "brellow/platform/endpoints.h"

namespace brellow::testing {

struct ListedReport {
  std::string name;
  std::string report_type;
};

struct FakeStorefrontSettings {
  std::string email = "shopper@example.com";
  std::string password = "amz-Pw!93";
  bool account_listed = false;      // the account-switch page lists the address
  bool remembered = false;          // picking the listed account signs in without a password
  bool continue_step = true;        // "Add account" asks for the address, then the password
  bool mfa_challenge = false;       // after the password, a code page that is never passed
  std::string report_name_prefill;  // what the report-name field holds
  std::vector<ListedReport> ready_reports;           // listed as ready before any request
  std::chrono::milliseconds ready_after{300};        // from request to Download link
  std::map<std::string, std::string> bodies;         // report type to the bytes served
  std::map<std::string, std::string> content_types;  // report type to Content-Type
};

struct ReportRequest {
  std::string report_type;
  std::string month_start, day_start, year_start;
  std::string month_end, day_end, year_end;
  std::string name;
};

struct SignIn {
  std::string email;
  bool right_password = false;
  bool remember_me = false;
  bool operator==(const SignIn&) const = default;
};

class FakeStorefront {
 public:
  explicit FakeStorefront(FakeStorefrontSettings settings);
  ~FakeStorefront();

  // The session's endpoints pointed at this storefront.
  vaskel::Endpoints endpoints() const;

  std::vector<ReportRequest> requests() const;
  std::vector<SignIn> sign_ins() const;
  std::vector<std::string> downloads() const;  // report types, in order
  std::vector<std::string> refusals() const;   // requests refused, with the reason
  int account_pages_shown() const;

 private:
  struct Listing {
    ListedReport report;
    std::chrono::steady_clock::time_point ready_at;
  };
  void install_routes();
  std::string report_page() const;

  mutable std::mutex mutex_;
  FakeStorefrontSettings settings_;
  vaskel::testing::LocalServer server_;
  std::string session_cookie_;
  std::vector<Listing> listings_;
  std::vector<ReportRequest> requests_;
  std::vector<SignIn> sign_ins_;
  std::vector<std::string> downloads_;
  std::vector<std::string> refusals_;
  int account_pages_shown_ = 0;
};

}  // namespace brellow::testing

#pragma once

// What the Monarch ledger tests share: a household on the fake service and the ledger
// connected to it without a browser, with the session's cookies or token as the browser
// would hold them after the person signed in.

#include <memory>
#include <utility>
#include <vector>

#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "brellow/ledgers/monarch/monarch_transport.h"
#include "fake_monarch_service.h"

namespace brellow::monarch::testing {

// Purchases on the card and checking, of every kind the ledger reads: plain, hidden,
// pending, already split (by the person, and by Retail Sync), and one before the start.
inline FakeMonarchSettings household(AuthEra era = AuthEra::kCookies) {
  FakeMonarchSettings settings;
  settings.era = era;
  auto purchase = [](std::string id, std::string date, double amount) {
    FakeTransaction t;
    t.id = std::move(id);
    t.date = std::move(date);
    t.amount = amount;
    t.category_id = "cat-shopping";
    return t;
  };
  FakeTransaction hidden = purchase("160000000000000003", "2024-03-05", -7.07);
  hidden.hidden = true;
  FakeTransaction pending = purchase("160000000000000004", "2024-03-28", -19.99);
  pending.pending = true;
  FakeTransaction groceries = purchase("160000000000000005", "2024-03-10", -54.10);
  groceries.merchant = "Whole Foods";
  groceries.plaid_name = "WHOLEFDS MKT 10234";
  groceries.account_id = "acc-check";
  FakeTransaction split = purchase("160000000000000006", "2024-03-12", -100.00);
  split.retail_sync = true;
  FakeTransaction line_a = split;
  line_a.id = "160000000000000061";
  line_a.parent_id = split.id;
  line_a.amount = -70.00;
  line_a.notes = "Headphones";
  FakeTransaction line_b = line_a;
  line_b.id = "160000000000000062";
  line_b.amount = -30.00;
  line_b.notes = "Cable";
  settings.transactions = {purchase("160000000000000001", "2024-03-20", -12.34),
                           purchase("160000000000000002", "2024-03-15", -0.07),
                           hidden,
                           pending,
                           groceries,
                           split,
                           line_a,
                           line_b,
                           purchase("160000000000000009", "2023-12-20", -5.00)};
  return settings;
}

inline SessionCredentials credentials_of(const FakeMonarchSettings& settings) {
  SessionCredentials credentials;
  if (settings.era == AuthEra::kCookies) {
    vaskel::Cookie session;
    session.name = "session_id";
    session.value = settings.session_id;
    session.domain = "127.0.0.1";
    session.http_only = true;
    vaskel::Cookie csrf = session;
    csrf.name = "csrftoken";
    csrf.value = settings.csrf_token;
    csrf.http_only = false;
    credentials.cookies = {session, csrf};
  } else {
    credentials.token = settings.token;
  }
  credentials.device_uuid = settings.device_uuid;
  return credentials;
}

// The way a signed-in session's requests reach the fake, without a browser.
inline std::function<std::unique_ptr<GraphqlTransport>()> connect_to(
    const FakeMonarchService& service, SessionCredentials credentials) {
  return [origins = MonarchOrigins{service.app_url(), service.api_url()},
          credentials = std::move(credentials)]() -> std::unique_ptr<GraphqlTransport> {
    return std::make_unique<CredentialTransport>(origins, credentials);
  };
}

}  // namespace brellow::monarch::testing

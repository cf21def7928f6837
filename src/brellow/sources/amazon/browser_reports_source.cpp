/*
 * Adapts the browser fetch to OrderSource: a BrowserReportFetcher feeds a FetchedReportsSource,
 * and sign-in questions come from the hooks.
 */
#include "brellow/sources/amazon/browser_reports_source.h"

#include <utility>

namespace brellow {
namespace {

OrderHistoryEnvironment environment(const SessionHooks& hooks) {
  OrderHistoryEnvironment environment;
  environment.ask_line = sign_in_question(hooks, false);
  environment.ask_secret = sign_in_question(hooks, true);
  return environment;
}

}  // namespace

BrowserReportsSource::BrowserReportsSource(ReportRequest request, const SessionHooks& hooks)
    : fetcher_(environment(hooks)), source_(fetcher_, std::move(request)) {}

}  // namespace brellow

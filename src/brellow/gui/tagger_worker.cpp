#include "brellow/gui/tagger_worker.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/program/logging.h"
#include "brellow/gui/qt_progress.h"
#include "brellow/services/mint_client.h"
#include "brellow/services/mint_data_source.h"
#include "brellow/services/order_history.h"

namespace brellow {
namespace {

spdlog::logger& log() {
  static const auto logger = get_logger(MAIN_WINDOW_LOG);
  return *logger;
}

std::optional<std::string> no_console_answer(const std::string&) {
  return std::nullopt;
}

class BrowserRunServices final : public RunServices {
 public:
  UpdatesResult create_updates(const RunSettings& settings, const RunHooks& hooks) override {
    client_ = std::make_unique<MintClient>(client_options(settings, hooks));
    MintClientDataSource mint_data(*client_);
    BrowserReportFetcher report_fetcher;
    return brellow::create_updates(settings, mint_data, report_fetcher, hooks.on_critical,
                                   hooks.progress_factory, hooks.progress_factory);
  }

  int send_updates(const std::vector<Update>& updates, const RunSettings& settings,
                   ProgressSink& progress) override {
    // A run from a snapshot needs no login, so only the sending finds the credentials
    // missing; the desktop program has no console to ask on.
    if (!updates.empty() && !settings.has_mint_credentials()) {
      throw std::runtime_error(
          "Missing Mint email or password. Enter both in the main window and start again.");
    }
    return client_->send_updates(updates, progress, settings.no_tag_categories);
  }

  void close() override {
    if (client_) client_->close();
  }

 private:
  static MintClientOptions client_options(const RunSettings& settings, const RunHooks& hooks) {
    MintClientOptions options = mint_client_options(settings);
    options.mfa_input_callback = hooks.mfa_input_callback;
    options.progress_factory = hooks.progress_factory;
    options.ask_line = no_console_answer;
    options.ask_secret = no_console_answer;
    return options;
  }

  std::unique_ptr<MintClient> client_;
};

// The text of whatever escaped a run or a sending.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

std::unique_ptr<RunServices> make_browser_run_services() {
  return std::make_unique<BrowserRunServices>();
}

TaggerWorker::TaggerWorker(std::unique_ptr<RunServices> services)
    : services_(std::move(services)) {}

TaggerWorker::~TaggerWorker() = default;

void TaggerWorker::create_updates(const RunSettings& settings) {
  try {
    do_create_updates(settings);
  } catch (...) {
    raise_internal_error(fmt::format("Internal error while creating updates: {}",
                                     failure_text(std::current_exception())));
  }
  // A stopped run offers no review; now that it is over, its dialog closes.
  if (stopping_) emit on_stopped();
  emit on_work_done();
}

void TaggerWorker::do_create_updates(const RunSettings& settings) {
  const RunHooks hooks{
      .mfa_input_callback = [this](const std::string&) { return ask_for_mfa_code(); },
      .progress_factory =
          forwarding_progress_factory([this](const std::string& message, int maximum, int value) {
            emit_progress(message, maximum, value);
          }),
      .on_critical =
          [this](const std::string& message) { emit on_error(QString::fromStdString(message)); },
  };
  const UpdatesResult result = services_->create_updates(settings, hooks);
  if (result.success && !stopping_) emit on_review_ready(result);
}

void TaggerWorker::send_updates(const std::vector<Update>& updates, const RunSettings& settings) {
  try {
    do_send_updates(updates, settings);
  } catch (const LedgerApplyError& stopped) {
    raise_internal_error(stopped.what());  // says what was sent and why the next one failed
  } catch (...) {
    raise_internal_error(fmt::format("Internal error while sending updates: {}",
                                     failure_text(std::current_exception())));
  }
  emit on_work_done();
}

void TaggerWorker::do_send_updates(const std::vector<Update>& updates,
                                   const RunSettings& settings) {
  QtProgress progress("Sending updates to Mint", static_cast<int>(updates.size()),
                      [this](const std::string& message, int maximum, int value) {
                        emit_progress(message, maximum, value);
                      });
  const int sent = services_->send_updates(updates, settings, progress);
  emit on_updates_sent(sent);
  services_->close();
}

void TaggerWorker::stop() {
  stopping_ = true;
}

void TaggerWorker::mfa_code(const std::string& code) {
  log().info("Got code");
  {
    const std::lock_guard lock(mfa_mutex_);
    pending_code_ = code;
  }
  log().info("Waking thread");
  mfa_condition_.notify_one();
}

void TaggerWorker::release() {
  stop();
  {
    const std::lock_guard lock(mfa_mutex_);
    released_ = true;
  }
  mfa_condition_.notify_one();
}

std::string TaggerWorker::ask_for_mfa_code() {
  log().info("Asking for Mint MFA");
  std::unique_lock lock(mfa_mutex_);
  // Once released, nobody is left to answer.
  if (!released_) {
    lock.unlock();
    emit on_mint_mfa();
    log().info("Blocking");
    lock.lock();
  }
  mfa_condition_.wait(lock, [this] { return pending_code_.has_value() || released_; });
  std::string code = pending_code_.value_or("");
  pending_code_.reset();
  lock.unlock();
  log().info("got code!");
  return code;
}

void TaggerWorker::raise_internal_error(const std::string& message) {
  log().error(message);
  emit on_error(QString::fromStdString(message));
}

void TaggerWorker::emit_progress(const std::string& message, int maximum, int value) {
  emit on_progress(QString::fromStdString(message), maximum, value);
}

}  // namespace brellow

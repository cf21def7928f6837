/*
 * Connects the ending-signal pipe to the Qt event loop: when the pipe becomes readable, the
 * pending signal is taken and end_after_signal runs with a callback that logs each line and
 * flushes every spdlog logger.
 */
#include "brellow/gui/ending_signal_notifier.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "brellow/engine/base/logging.h"
#include "brellow/platform/ending_signals.h"

namespace brellow {

void end_program_on_signals_from_event_loop() {
  const int fd = vaskel::ending_signal_fd();
  if (fd < 0 || QCoreApplication::instance() == nullptr) return;
  // Parented to the application, so it lives as long as the application object.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    const auto signal_number = vaskel::take_ending_signal(false);
    if (!signal_number) return;
    vaskel::end_after_signal(*signal_number, [](const std::string& line) {
      root_logger()->error(line);
      spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    });
  });
}

}  // namespace brellow

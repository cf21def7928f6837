#include "brellow/services/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>

namespace brellow {
namespace {

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What the signal handler needs to put the terminal back; only async-signal-safe state.
volatile sig_atomic_t restore_fd = -1;
termios saved_terminal{};

void restore_terminal_and_reraise(int signal_number) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Echo off for its lifetime, with handlers that restore it if a signal ends the process.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_terminal) != 0) return;  // not a terminal: nothing to hide
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_reraise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &action, &previous_[i]);
    restore_fd = fd;
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (restore_fd < 0) return;
    tcsetattr(fd_, TCSAFLUSH, &saved_terminal);
    restore_fd = -1;
    for (size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

std::optional<std::string> read_line(int fd) {
  std::string line;
  while (true) {
    char c = 0;
    const ssize_t count = ::read(fd, &c, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return line.empty() ? std::nullopt : std::optional(line);
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

std::optional<std::string> prompt_line(const std::string& prompt) {
  // Read from the descriptor, as the secret is, so that no buffer holds back input.
  std::cout << prompt << std::flush;
  return read_line(STDIN_FILENO);
}

std::optional<std::string> prompt_secret(const std::string& prompt, int input_fd,
                                         std::ostream& output) {
  output << prompt << std::flush;
  const EchoOff echo_off(input_fd);
  return read_line(input_fd);
}

std::optional<std::string> prompt_secret(const std::string& prompt) {
  return prompt_secret(prompt, STDIN_FILENO, std::cout);
}

}  // namespace brellow

#include "brellow/platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>

namespace brellow {
namespace {

// Signals that end the process: the terminal is put back, then the signal goes on to
// whatever handled it before the prompt (the program's ending handler, or the default).
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handlers need; only async-signal-safe state.
volatile sig_atomic_t restore_fd = -1;
termios saved_terminal{};
termios quiet_terminal{};
std::array<struct sigaction, kEndingSignals.size()> previous_ending{};
struct sigaction previous_stop {};
struct sigaction previous_continue {};

void install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, previous);
}

void restore_terminal_and_pass_on(int signal_number) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &saved_terminal);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &previous_ending[i], nullptr);
  }
  // Blocked while this handler runs: delivered to the previous handler once it returns.
  raise(signal_number);
}

// Ctrl-Z: the shell gets its terminal back as it was, and the process stops.
void restore_terminal_and_stop(int) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &saved_terminal);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
}

// fg: the rest of the secret is again typed without echo.
void quiet_again_on_continue(int) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &quiet_terminal);
  install(SIGTSTP, restore_terminal_and_stop, nullptr);
}

// Echo off for its lifetime, with handlers that put the terminal back if a signal ends
// or stops the process, and take echo away again when it continues.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_terminal) != 0) return;  // not a terminal: nothing to hide
    quiet_terminal = saved_terminal;
    quiet_terminal.c_lflag &= ~tcflag_t(ECHO);
    quiet_terminal.c_lflag |= ECHONL;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      install(kEndingSignals[i], restore_terminal_and_pass_on, &previous_ending[i]);
    install(SIGTSTP, restore_terminal_and_stop, &previous_stop);
    install(SIGCONT, quiet_again_on_continue, &previous_continue);
    restore_fd = fd;
    tcsetattr(fd, TCSAFLUSH, &quiet_terminal);
  }
  ~EchoOff() {
    if (restore_fd < 0) return;
    tcsetattr(fd_, TCSAFLUSH, &saved_terminal);
    restore_fd = -1;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
      sigaction(kEndingSignals[i], &previous_ending[i], nullptr);
    sigaction(SIGTSTP, &previous_stop, nullptr);
    sigaction(SIGCONT, &previous_continue, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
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

void write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += std::size_t(count);
  }
}

// Standard output is for results (a JSON document, say): a question goes to the terminal
// the person types on, or to standard error when the input does not come from one.
void show_prompt(const std::string& prompt) {
  if (isatty(STDIN_FILENO)) {
    const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0) {
      write_all(terminal, prompt);
      ::close(terminal);
      return;
    }
  }
  std::cerr << prompt << std::flush;
}

std::optional<std::string> read_secret(int fd) {
  const EchoOff echo_off(fd);
  return read_line(fd);
}

}  // namespace

std::optional<std::string> prompt_line(const std::string& prompt) {
  // Read from the descriptor, as the secret is, so that no buffer holds back input.
  show_prompt(prompt);
  return read_line(STDIN_FILENO);
}

std::optional<std::string> prompt_secret(const std::string& prompt, int input_fd,
                                         std::ostream& output) {
  output << prompt << std::flush;
  return read_secret(input_fd);
}

std::optional<std::string> prompt_secret(const std::string& prompt) {
  show_prompt(prompt);
  return read_secret(STDIN_FILENO);
}

}  // namespace brellow

#include "brellow/platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "brellow/platform/ending_signals.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

bool echo_on(int fd) {
  termios settings{};
  tcgetattr(fd, &settings);
  return (settings.c_lflag & ECHO) != 0;
}

// A child process reads a secret from a pseudo-terminal; the test plays the person.
class SecretPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&terminal_, &reader_, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(echo_on(reader_));
    child_ = fork();
    if (child_ == 0) {
      // A group of its own, whose parent is in another group of the same session: a stop
      // signal is then honoured (the kernel drops it in an orphaned group, which the test's
      // own group may be, depending on how the test runner started it).
      setpgid(0, 0);
      prepare_child();
      std::ostringstream ignored;
      const auto answer = prompt_secret("Mint password: ", reader_, ignored);
      _exit(answer == std::optional<std::string>("s3cret") ? 0 : answer ? 1 : 2);
    }
    // Wait until the child has turned echo off and is reading.
    for (int i = 0; i < 200 && echo_on(reader_); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(echo_on(reader_)) << "echo is off while the secret is read";
  }
  virtual void prepare_child() {}
  void TearDown() override {
    close(terminal_);
    close(reader_);
  }
  int child_status() {
    int status = 0;
    waitpid(child_, &status, 0);
    return status;
  }
  std::string typed_back() {
    std::string seen;
    char buffer[256];
    for (int i = 0; i < 20; ++i) {
      const ssize_t count = read(terminal_, buffer, sizeof buffer);
      if (count > 0) seen.append(buffer, count);
      if (count <= 0) break;
    }
    return seen;
  }

  int terminal_ = -1, reader_ = -1;
  pid_t child_ = -1;
};

TEST_F(SecretPromptTest, ReadsWithoutEchoAndRestoresEcho) {
  ASSERT_EQ(write(terminal_, "s3cret\n", 7), 7);
  const int status = child_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(echo_on(reader_));
  fcntl(terminal_, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(typed_back().find("s3cret"), std::string::npos);
}

TEST_F(SecretPromptTest, RestoresEchoAtEndOfInput) {
  const char end_of_input = 0x04;
  ASSERT_EQ(write(terminal_, &end_of_input, 1), 1);
  const int status = child_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  EXPECT_TRUE(echo_on(reader_));
}

TEST_F(SecretPromptTest, RestoresEchoWhenInterrupted) {
  kill(child_, SIGINT);
  const int status = child_status();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
      << "the signal still ends the process";
  EXPECT_TRUE(echo_on(reader_));
}

TEST_F(SecretPromptTest, EchoIsOffAgainWhenContinuedAfterAStop) {
  kill(child_, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, WUNTRACED), child_);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(echo_on(reader_)) << "the shell gets its terminal back while stopped";
  kill(child_, SIGCONT);
  for (int i = 0; i < 200 && echo_on(reader_); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(echo_on(reader_)) << "the rest of the secret is not echoed";
  ASSERT_EQ(write(terminal_, "s3cret\n", 7), 7);
  status = child_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(echo_on(reader_));
}

// With the program's own handling of ending signals, an interrupted prompt puts the
// terminal back and the program then ends in order, with status 128 + signal.
class SecretPromptInProgramTest : public SecretPromptTest {
 protected:
  void prepare_child() override { vaskel::end_on_ending_signals({}); }
};

TEST_F(SecretPromptInProgramTest, AnInterruptedPromptRestoresEchoAndEndsInOrder) {
  kill(child_, SIGINT);
  const int status = child_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT);
  EXPECT_TRUE(echo_on(reader_));
}

}  // namespace
}  // namespace brellow

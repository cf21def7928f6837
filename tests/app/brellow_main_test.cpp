// Runs the built brellow executable with its home folder in a scratch folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "brellow/session/args.h"
#include "support/desktop_options.h"
#include "support/temp_dir.h"

// The current process's environment, which environment_with_home copies for each spawned child.
extern char** environ;

namespace brellow {
namespace {

using test_support::read_file;
using test_support::TempDir;
using Args = std::vector<std::string>;

// Result of one run. status is the exit code, or -1 when the child was ended by a signal or was
// never spawned. out and err hold what it wrote to its standard output and standard error files.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Copies every variable of this process except HOME, then appends a HOME that points at the
// scratch folder. The program therefore creates its base folder and log folder under the test's
// home, where log_folder looks for them.
std::vector<std::string> environment_with_home(const std::filesystem::path& home) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Any inherited HOME is dropped so the child sees only the one appended below, not two
    // competing entries.
    if (!std::string_view(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("QT_QPA_PLATFORM=offscreen");  // the window needs no display
  return environment;
}

// Builds the null-terminated char* array that posix_spawn expects for argv and envp. The pointers
// point into texts, so texts must outlive every use of the result. In start both vectors and the
// temporary result live until the posix_spawn call returns.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Spawns the built executable with a fresh home folder and captures its output in files under a
// second scratch folder, so the output files never appear in the program's home.
class BrellowExecutable : public ::testing::Test {
 protected:
  // Blocks until the child ends. A failed spawn (start returns 0) gives a default Finished with
  // status -1 and empty texts, so the status checks fail instead of the wait hanging.
  Finished run(const Args& args) const {
    const pid_t child = start(args);
    if (child == 0) return {};
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    return outcome_of(wait_status);
  }

  // Points the child's descriptors 1 and 2 at out() and err(), truncated on each start so a later
  // run in the same test does not see earlier text. Returns the child's pid, or 0 when posix_spawn
  // fails; a spawned child never has pid 0, so 0 can mean failure.
  pid_t start(const Args& args) const {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // argv[0] is the executable path itself, followed by the test's own arguments.
    std::vector<std::string> argv{BRELLOW_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto environment = environment_with_home(home_.path());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, BRELLOW_EXECUTABLE, &actions, nullptr,
                                    pointers(argv).data(), pointers(environment).data());
    // The file actions are needed only during the spawn call.
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : 0;
  }

  // Turns a waitpid status into a Finished. The output files are read only after the child has
  // ended, so they hold everything it wrote.
  Finished outcome_of(int wait_status) const {
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_file(out()),
            read_file(err())};
  }

  std::filesystem::path out() const { return outputs_.path() / "out.txt"; }
  std::filesystem::path err() const { return outputs_.path() / "err.txt"; }

  // The tests count files here to tell whether the program got far enough to create its log.
  std::filesystem::path log_folder() const { return home_.path() / "Brellow" / "Tagger Logs"; }

  // Gives nothing while the folder does not exist yet, which lets the signal test poll on it from
  // the moment of the spawn.
  std::vector<std::filesystem::path> log_files() const {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(log_folder())) return files;
    for (const auto& entry : std::filesystem::directory_iterator(log_folder())) {
      files.push_back(entry.path());
    }
    return files;
  }

  TempDir home_;
  TempDir outputs_;
};

// What the program prints, checked against the options a person can use, not against a
// parser built by the test.
TEST_F(BrellowExecutable, HelpListsTheDesktopOptionsAndExitsZero) {
  const Finished finished = run({"--help"});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  const std::string& help = finished.out;
  EXPECT_TRUE(help.starts_with("usage: brellow [-h] [--amazon_email AMAZON_EMAIL]")) << help;
  EXPECT_NE(help.find("\n\nTag Amazon payments in YNAB, Actual Budget, statement files or Mint "
                      "with itemized Amazon history.\n\noptions:\n"
                      "  -h, --help            show this help message and exit\n"),
            std::string::npos)
      << help;
  const std::vector<std::string>& options = ::test_support::DESKTOP_OPTION_FLAGS;
  // Counts option entries as lines that start with two spaces and a dash. With N desktop options
  // the count must be N + 1 for --help, so a doubled or unexpected entry fails.
  std::size_t entries = 0;
  for (std::size_t at = help.find("\n  -"); at != std::string::npos;
       at = help.find("\n  -", at + 1))
    ++entries;
  EXPECT_EQ(entries, options.size() + 1) << "one entry per option and one for --help";
  std::size_t previous = 0;
  for (const std::string& option : options) {
    // An option that takes a value is followed by a space and its metavar, while a plain flag ends
    // its line. min picks whichever form is present, because npos is the largest size_t.
    const std::size_t at = help.find("\n  --" + option + " ");
    const std::size_t flag_at = help.find("\n  --" + option + "\n");
    const std::size_t found = std::min(at, flag_at);
    ASSERT_NE(found, std::string::npos) << option << " is listed";
    // previous only grows, so each option must appear after the one defined before it.
    EXPECT_GT(found, previous) << option << " comes in definition order";
    previous = found;
  }
  // The environment-variable help ends the text, so nothing may be printed after it.
  EXPECT_TRUE(help.ends_with(std::string("\n") + std::string(ENVIRONMENT_HELP))) << help;
  EXPECT_NE(help.find("BRELLOW_MINT_PASSWORD"), std::string::npos);
}

// A signal ends the window the way it ends the console program: in order, with one line
// and the status 128 + signal.
TEST_F(BrellowExecutable, AnEndingSignalClosesTheWindowInOrder) {
  // Each signal gets its own child. The log folder is removed after each round so the next poll
  // waits for that round's own log file instead of seeing the last one.
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    const pid_t child = start({});
    ASSERT_NE(child, 0);
    // The log file exists once the program has started; the signals are caught by then.
    for (int polls = 0; polls < 200 && log_files().empty(); ++polls)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // If the poll runs out after 200 × 50 ms = 10 s, the signal is still sent, and the status
    // check then shows whether it was caught.
    kill(child, signal_number);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    const Finished finished = outcome_of(wait_status);
    // For example SIGTERM, 15, must give status 143.
    EXPECT_EQ(finished.status, 128 + signal_number) << finished.err;
    EXPECT_NE(finished.err.find("Interrupted by SIG"), std::string::npos) << finished.err;
    std::filesystem::remove_all(log_folder());
  }
}

TEST_F(BrellowExecutable, VersionPrintsTheProgramAndTheProjectVersion) {
  const Finished finished = run({"--version"});
  EXPECT_EQ(finished.status, 0);
  // The output is the program name, one space, the version the build defines and a newline, with
  // nothing else.
  EXPECT_EQ(finished.out, "brellow " + std::string(VERSION) + "\n");
  EXPECT_EQ(finished.err, "");
}

// One command line the program rejects, with the expected status and a piece of text stderr must
// contain. PrintTo makes test messages show only the label.
struct StartCase {
  std::string label;
  Args args;
  int status;
  std::string error_text;
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }
};

class BrellowStart : public BrellowExecutable, public ::testing::WithParamInterface<StartCase> {};

// Every rejected command line still leaves exactly one log file, so the log starts before the
// arguments are parsed. For status 2, the usage-error status, stderr must begin with the usage
// line.
TEST_P(BrellowStart, EndsWithItsStatusAfterCreatingTheLogFile) {
  const Finished finished = run(GetParam().args);
  EXPECT_EQ(finished.status, GetParam().status) << finished.err;
  EXPECT_NE(finished.err.find(GetParam().error_text), std::string::npos) << finished.err;
  if (GetParam().status == 2) {
    EXPECT_TRUE(finished.err.starts_with("usage: brellow [-h]"));
  }
  EXPECT_EQ(finished.out, "");
  EXPECT_EQ(log_files().size(), 1u);
}

// The label becomes the instance name, so each label must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BrellowExecutable, BrellowStart,
    ::testing::Values(
        StartCase{"AmbiguityNamed",
                  {"--no_"},
                  2,
                  "ambiguous option: --no_ could match --no_itemize, --no_tag_categories"},
        StartCase{"MissingReport",
                  {"--items_csv", "/nonexistent.csv"},
                  2,
                  "argument --items_csv: invalid value '/nonexistent.csv'"},
        StartCase{"NoSuchDate",
                  {"--order_history_start_date", "2021-2-30"},
                  2,
                  "argument --order_history_start_date: invalid value '2021-2-30'"},
        StartCase{"UpperCaseChoice",
                  {"--mint_mfa_method", "EMAIL"},
                  2,
                  "argument --mint_mfa_method: invalid choice 'EMAIL'"}),
    [](const auto& info) { return info.param.label; });

TEST_F(BrellowExecutable, AValidCommandLineOpensTheWindowUntilThePersonQuits) {
  const pid_t child = start({"--mint_email", "robin@example.org"});
  ASSERT_NE(child, 0);
  // The window stays open: the process is still running a while after its start.
  int wait_status = 0;
  pid_t ended = 0;
  // The child must still be running after 20 polls of 100 ms, about 2 s. WNOHANG makes waitpid
  // return 0 while the child is still alive.
  for (int polls = 0; polls < 20 && ended == 0; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = waitpid(child, &wait_status, WNOHANG);
  }
  // The child stayed up as expected, so it is ended here to leave no process behind; its status
  // from this signal is not checked.
  if (ended == 0) {
    kill(child, SIGTERM);
    waitpid(child, &wait_status, 0);
  }
  // When the child ended early, wait_status holds its real status and err shows why.
  EXPECT_EQ(ended, 0) << "ended early: " << outcome_of(wait_status).err;
  EXPECT_EQ(log_files().size(), 1u);
}

TEST_F(BrellowExecutable, ALogFolderThatCannotBeCreatedEndsWithStatusOneBeforeParsing) {
  // A plain file stands where the base folder must go, so the log folder cannot be created beneath
  // it. Even --help then ends with status 1 and prints nothing, which shows the log folder is set
  // up before the command line is read.
  home_.write("Brellow", "a file where the base folder should be");
  const Finished finished = run({"--help"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.out, "");  // the command line was never read
  EXPECT_NE(finished.err.find("Can't create the log folder"), std::string::npos) << finished.err;
}

}  // namespace
}  // namespace brellow

/*
 * Tests how acquire_chrome_driver finds or fetches chromedriver, plus the Chrome switch helpers.
 * The fixture empties PATH, serves one zip archive from a loopback server and points the endpoints
 * at it, so each test controls which driver exists, what the download returns and whether its
 * SHA-256 digest is recorded. A failed download, an unverified archive or a member escaping the
 * folder must leave the home folder empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

#include "browser_environment.h"
#include "local_server.h"
#include "brellow/browser/chrome.h"

namespace vaskel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::LocalServer;
using testing::TemporaryFolder;

using Members = std::vector<std::pair<std::string, std::string>>;

// Writes the members to a zip with libzip, reads the finished file back as bytes and deletes it.
std::string zip_archive(const Members& members, const fs::path& scratch) {
  const fs::path file = scratch / "archive.zip";
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : members) {
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
  }
  zip_close(zip);
  std::ifstream in(file, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(file);
  return bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A driver store on loopback that serves one archive, and a PATH without any driver.
class DriverAcquisitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH is restored in TearDown because setenv changes it for the whole process and later
    // tests.
    saved_path_ = std::getenv("PATH");
    setenv("PATH", empty_bin_.path().c_str(), 1);
    // The handler counts every request, so tests can prove whether a download happened, and
    // answers with the status and archive last set.
    store_.server().Get("/2.41/chromedriver_linux64.zip",
                        [this](const httplib::Request&, httplib::Response& response) {
                          ++downloads_;
                          response.status = status_;
                          response.set_content(archive_, "application/zip");
                        });
    store_.start();
    endpoints_ = default_endpoints();
    endpoints_.chrome_driver_base_url = store_.origin();
    endpoints_.chrome_driver_version = "2.41";
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void serve(const Members& members, bool trust) {
    archive_ = zip_archive(members, scratch_.path());
    // Recording the archive's own digest for linux64 makes it trusted; otherwise the digest entry
    // is left as the endpoints have it.
    if (trust) endpoints_.chrome_driver_archive_sha256["linux64"] = sha256_hex(archive_);
  }
  std::string archive_url() const { return store_.origin() + "/2.41/chromedriver_linux64.zip"; }
  // Returns the error message, or "no error" on success, so a test compares the text in one
  // expectation.
  std::string acquisition_error() {
    try {
      acquire_chrome_driver(home_.path(), endpoints_, "linux64");
    } catch (const DriverAcquisitionError& error) {
      return error.what();
    }
    return "no error";
  }
  bool home_is_empty() const { return fs::is_empty(home_.path()); }

  std::string saved_path_;
  TemporaryFolder empty_bin_, home_, scratch_;
  LocalServer store_;
  Endpoints endpoints_;
  std::string archive_;
  int status_ = 200;
  int downloads_ = 0;
};

TEST_F(DriverAcquisitionTest, UsesTheDriverInTheFolderFirstThenTheOneOnThePath) {
  TemporaryFolder bin;
  std::ofstream(bin.path() / "chromedriver") << "#!/bin/sh\n";
  fs::permissions(bin.path() / "chromedriver", fs::perms::owner_all);
  // A nonexistent folder and an empty entry come before the real one, so the search must pass over
  // both.
  setenv("PATH", ("/nonexistent::" + bin.path().string()).c_str(), 1);
  EXPECT_EQ(acquire_chrome_driver(home_.path(), endpoints_, "linux64"),
            bin.path() / "chromedriver");

  // Once home holds a chromedriver it wins over PATH, without its content being read.
  std::ofstream(home_.path() / "chromedriver") << "not even checked";
  EXPECT_EQ(acquire_chrome_driver(home_.path(), endpoints_, "linux64"),
            home_.path() / "chromedriver");
  EXPECT_EQ(downloads_, 0);
}

TEST_F(DriverAcquisitionTest, ExtractsAVerifiedArchiveWithAnExecutableDriver) {
  serve(
      {{"chromedriver", "#!/bin/sh\necho driver\n"}, {"LICENSE", "terms"}, {"docs/notes.txt", "n"}},
      true);
  const fs::path driver = acquire_chrome_driver(home_.path(), endpoints_, "linux64");
  EXPECT_EQ(driver, home_.path() / "chromedriver");
  EXPECT_EQ(read_file(driver), "#!/bin/sh\necho driver\n");
  EXPECT_EQ(read_file(home_.path() / "LICENSE"), "terms");
  EXPECT_EQ(read_file(home_.path() / "docs" / "notes.txt"), "n");
  struct stat status {};
  ASSERT_EQ(stat(driver.c_str(), &status), 0);
  // Exactly 0700: only the owner's read, write and execute bits.
  EXPECT_EQ(status.st_mode & 0777, 0700u) << "the driver is ours alone";
  EXPECT_EQ(downloads_, 1);
}

TEST_F(DriverAcquisitionTest, AFailedDownloadNamesTheArchiveAndStatus) {
  status_ = 404;
  EXPECT_EQ(acquisition_error(),
            "Error finding chromedriver at '" + archive_url() + "', status = 404");
  EXPECT_TRUE(home_is_empty());
}

// Ways an archive is unverified: no digest for the platform, an empty digest, or a well-formed but
// different one.
struct UntrustedCase {
  std::string name;
  std::optional<std::string> configured_digest;  // none: no entry for the platform
};

class UntrustedArchiveTest : public DriverAcquisitionTest,
                             public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedArchiveTest, ExtractsAndRunsNothingAndSaysHowToInstallADriver) {
  // Running the driver would create ran in scratch, which the test proves absent.
  serve({{"chromedriver", "#!/bin/sh\ntouch " + (scratch_.path() / "ran").string() + "\n"}}, false);
  if (GetParam().configured_digest)
    endpoints_.chrome_driver_archive_sha256["linux64"] = *GetParam().configured_digest;
  const std::string message = acquisition_error();
  EXPECT_THAT(message, HasSubstr(archive_url()));
  EXPECT_THAT(message, HasSubstr("does not match the expected digest"));
  EXPECT_THAT(message, HasSubstr("chromium-driver"));
  EXPECT_TRUE(home_is_empty());
  EXPECT_FALSE(fs::exists(scratch_.path() / "ran"));
}

// Each case's name becomes its test-name suffix, such as no_entry.
INSTANTIATE_TEST_SUITE_P(Digests, UntrustedArchiveTest,
                         ::testing::Values(UntrustedCase{"no_entry", std::nullopt},
                                           UntrustedCase{"empty_entry", ""},
                                           UntrustedCase{"different", std::string(64, 'a')}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DriverAcquisitionTest, RefusesAnArchiveMemberThatWouldLeaveTheFolder) {
  TemporaryFolder outside;
  // Home sits one level inside outside, so the member ../escaped would land at outside/escaped.
  const fs::path home = outside.path() / "home";
  fs::create_directories(home);
  serve({{"chromedriver", "#!/bin/sh\n"}, {"../escaped", "x"}}, true);
  EXPECT_THROW(acquire_chrome_driver(home, endpoints_, "linux64"), DriverAcquisitionError);
  EXPECT_FALSE(fs::exists(outside.path() / "escaped"));
  // The valid chromedriver member must not be written either, so the whole archive is refused
  // before any member lands.
  EXPECT_TRUE(fs::is_empty(home)) << "nothing of a bad archive is extracted";
}

TEST(ChromeArgumentsTest, HeadlessSwitchesThenTheSandboxChoiceThenTheAbsoluteProfile) {
  EXPECT_EQ(chrome_arguments(true, fs::path("/p"), false),
            (std::vector<std::string>{"headless", "disable-dev-shm-usage", "disable-gpu",
                                      "user-data-dir=/p"}));
  EXPECT_EQ(chrome_arguments(false, fs::path("/p"), true),
            (std::vector<std::string>{"no-sandbox", "user-data-dir=/p"}));
  EXPECT_EQ(chrome_arguments(false, std::nullopt, false), std::vector<std::string>{});
  // A relative profile is made absolute against the current folder: rel/profile under /w gives
  // user-data-dir=/w/rel/profile.
  EXPECT_EQ(
      chrome_arguments(false, fs::path("rel/profile"), false),
      std::vector<std::string>{"user-data-dir=" + (fs::current_path() / "rel/profile").string()});
}

TEST(ChromeArgumentsTest, NoneOrNoSessionPathMeansATemporaryProfile) {
  EXPECT_TRUE(is_temporary_profile(std::nullopt));
  EXPECT_TRUE(is_temporary_profile(fs::path("None")));
  // Only a bare None counts; a path merely ending in None is a real profile folder.
  EXPECT_FALSE(is_temporary_profile(fs::path("/home/x/None")));
  EXPECT_FALSE(is_temporary_profile(fs::path("session")));
}

TEST(ChromeArgumentsTest, TheSandboxStaysOnUnlessRootOrAsked) {
  ::unsetenv("BRELLOW_CHROME_NO_SANDBOX");
  // With the variable unset, the sandbox is off only for an effective user of root; unsetting it
  // afterwards keeps later tests independent.
  EXPECT_EQ(needs_no_sandbox(), geteuid() == 0);
  ::setenv("BRELLOW_CHROME_NO_SANDBOX", "1", 1);
  EXPECT_TRUE(needs_no_sandbox());
  ::unsetenv("BRELLOW_CHROME_NO_SANDBOX");
}

}  // namespace
}  // namespace vaskel

// A whole run of brellow-cli, as a person starts it, against the fake storefront and the fake
// finance service through headless Chromium: the reports are fetched, the passwords and the
// MFA code are typed on the console, a dry run prints its proposals and sends nothing, and a
// second run sends exactly the expected forms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "browser_environment.h"
#include "cli_against_fakes.h"
#include "fake_mint_service.h"
#include "fake_storefront.h"
#include "support/child_process.h"
#include "support/files_holding.h"
#include "support/mint_objects.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Finished;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using vaskel::testing::FakeMintService;
using vaskel::testing::FakeMintSettings;
using vaskel::testing::TemporaryFolder;

// Each of these secrets is typed or handed out during a run; the first test then searches all
// output and the run's files for every one of them.
constexpr const char* kAmazonEmail = "shopper@example.com";
constexpr const char* kAmazonPassword = "amz-Pw!93-typed";
constexpr const char* kMintEmail = "person@example.com";
constexpr const char* kMintPassword = "mint-Qx7!typed";
constexpr const char* kCode = "518204";
constexpr const char* kToken = "TKN-5e1f-cli";

std::string fixture(const char* name) {
  return test_support::read_file(fs::path(BRELLOW_TEST_DATA_DIR) / name);
}

// Files and folders under the folder that anyone but the owner may read, write or enter.
std::vector<std::string> shared_entries(const fs::path& folder) {
  // Any group or other permission bit counts. symlink_status reads an entry's own permissions, not
  // those of a link's target.
  constexpr auto kNotOwner = fs::perms::group_all | fs::perms::others_all;
  std::vector<std::string> shared;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if ((entry.symlink_status().permissions() & kNotOwner) != fs::perms::none)
      shared.push_back(entry.path().string());
  }
  return shared;
}

class BrellowCliBrowserTest : public vaskel::testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // The base SetUp may skip the test or fail it; the fakes are then never started.
    if (IsSkipped() || HasFatalFailure()) return;
    FakeMintSettings mint;
    mint.email = kMintEmail;
    mint.password = kMintPassword;
    mint.mfa_code = kCode;
    mint.token = kToken;
    // One MFA round, so each run's sign-in asks for exactly one code.
    mint.mfa_rounds = 1;
    mint.categories = test_support::mint_categories();
    // 7002, of 03/12/24, is the newer of the two; it is the one the two-item order splits.
    mint.transactions = {test_support::service_transaction(7002, "03/12/24", "$22.14"),
                         test_support::service_transaction(7001, "03/05/24", "$43.19")};
    mint_ = std::make_unique<FakeMintService>(mint);

    brellow::testing::FakeStorefrontSettings storefront;
    storefront.email = kAmazonEmail;
    storefront.password = kAmazonPassword;
    // Each report type gets its own CSV body; the first test checks that all three were downloaded
    // in this order.
    storefront.bodies = {{"ITEMS", fixture("cli_run_items.csv")},
                         {"SHIPMENTS", fixture("cli_run_orders.csv")},
                         {"REFUNDS", fixture("cli_run_refunds.csv")}};
    storefront_ = std::make_unique<testing::FakeStorefront>(storefront);
  }

  // The program run to its end; the passwords and the code are typed on the console.
  Finished run(std::vector<std::string> extra_args) {
    // Every run of a test shares one profile, home and download folder, so the second run starts
    // from what the first left behind.
    std::vector<std::string> args = {"--amazon_email",
                                     kAmazonEmail,
                                     "--mint_email",
                                     kMintEmail,
                                     "--order_history_start_date",
                                     "2024-01-01",
                                     "--order_history_end_date",
                                     "2024-03-31",
                                     "--report_download_location",
                                     downloads_.path().string(),
                                     "--session-path",
                                     profile_.path().string(),
                                     "--headless"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // Typed in the order the program asks: the storefront password, the finance password, then the
    // code.
    const std::string typed =
        std::string(kAmazonPassword) + "\n" + kMintPassword + "\n" + kCode + "\n";
    Finished finished = test_support::run_to_end(
        BRELLOW_CLI_AGAINST_FAKES, args, home_.path(), typed,
        {test_support::endpoints_variable(mint_->endpoints(), storefront_->endpoints())});
    // Each run must leave no process in its group and no browser still using the profile.
    EXPECT_TRUE(vaskel::testing::none_left_running(
        {.group = finished.process_group, .command_line_text = profile_.path().string()}))
        << "a browser or driver outlived the program";
    outputs_ += finished.out + finished.err;
    return finished;
  }

  std::unique_ptr<FakeMintService> mint_;
  std::unique_ptr<testing::FakeStorefront> storefront_;
  // home_ is the program's home folder, where its logs go; downloads_ receives the reports;
  // profile_ is the browser profile.
  TemporaryFolder home_, downloads_, profile_;
  std::string outputs_;  // everything both runs printed
};

TEST_F(BrellowCliBrowserTest, FetchesLogsInWithTheTypedCodeProposesThenSendsExactlyTheForms) {
  // The dry run goes first. update_forms stays empty only if nothing was sent, so every form
  // counted later comes from the second run.
  const Finished dry_run = run({"--dry_run"});
  ASSERT_EQ(dry_run.status, 0) << dry_run.out << dry_run.err;
  EXPECT_THAT(storefront_->downloads(), ElementsAre("ITEMS", "SHIPMENTS", "REFUNDS"));
  EXPECT_THAT(mint_->codes_received(), ElementsAre(kCode));
  EXPECT_THAT(mint_->update_forms(), IsEmpty()) << "a dry run sends nothing";
  EXPECT_THAT(dry_run.out, HasSubstr("2 proposed updates:"));
  EXPECT_THAT(dry_run.out, HasSubstr("113-4410021-5520931"));
  EXPECT_THAT(dry_run.out, HasSubstr("114-7730482-1106654"));
  EXPECT_THAT(dry_run.out, HasSubstr("Amazon.com: Gel Pens, Black, 10 Count  [Office Supplies]"));
  EXPECT_THAT(dry_run.out, HasSubstr("[Home Supplies]"));

  const Finished sent = run({});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_THAT(sent.out, HasSubstr("All done! 2 newly tagged Mint transactions"));
  const auto forms = mint_->update_forms();
  ASSERT_EQ(forms.size(), 4u);
  // Newest transaction first: the two-item order is split, each part then gets the order's
  // note; the one-item order is a single edit.
  EXPECT_THAT(
      forms[0].fields,
      ElementsAre(Pair("txnId", "7002:0"), Pair("task", "split"), Pair("data", ""),
                  Pair("token", kToken), Pair("amount0", "9.18"), Pair("percentAmount0", "9.18"),
                  Pair("merchant0", "Amazon.com: Gel Pens, Black, 10 Count"), Pair("txnId0", "0"),
                  Pair("category0", "Office Supplies"), Pair("categoryId0", "1702"),
                  Pair("amount1", "12.96"), Pair("percentAmount1", "12.96"),
                  Pair("merchant1", "Amazon.com: Notebook, A5, Dotted"), Pair("txnId1", "0"),
                  Pair("category1", "Office Supplies"), Pair("categoryId1", "1702")));
  // The split parts get the order's note without an item list, unlike the single-item edit below,
  // whose note ends with its items.
  const std::string split_note =
      "Amazon order id: 114-7730482-1106654\nBuyer: Jo Doe (jo@example.com)\n"
      "Order date: 2024-03-10\nShip date: 2024-03-11\nTracking: AMZN_US(TBA400100200411)\n"
      "Invoice url: https://www.amazon.com/gp/css/summary/print.html?ie=UTF8&"
      "orderID=114-7730482-1106654";
  // The fake hands out ids in turn: 900000 and 900001 went to the two logins' cookies.
  for (int part = 0; part < 2; ++part) {
    EXPECT_THAT(
        forms[1 + part].fields,
        ElementsAre(Pair("task", "txnedit"), Pair("txnId", std::to_string(900002 + part) + ":0"),
                    Pair("note", split_note), Pair("token", kToken)));
  }
  EXPECT_THAT(
      forms[3].fields,
      ElementsAre(Pair("task", "txnedit"), Pair("txnId", "7001:0"),
                  Pair("note",
                       "Amazon order id: 113-4410021-5520931\nBuyer: Jo Doe "
                       "(jo@example.com)\nOrder date: 2024-03-04\nShip date: 2024-03-05\n"
                       "Tracking: AMZN_US(TBA400100200300)\nInvoice url: "
                       "https://www.amazon.com/gp/css/summary/print.html?ie=UTF8&"
                       "orderID=113-4410021-5520931\nItem(s):\n - Electric Kettle, 1.7 "
                       "L, Stainless Steel"),
                  Pair("merchant", "Amazon.com: Electric Kettle, 1.7 L, Stainless Steel"),
                  Pair("token", kToken), Pair("category", "Home Supplies"), Pair("catId", "1208")));
  // The fake turned down none of the requests from either run.
  EXPECT_THAT(mint_->refusals(), IsEmpty());

  // outputs_ holds what both runs printed, so a secret shown by either run fails here.
  const std::vector<std::string> secrets = {kAmazonPassword, kMintPassword, kCode, kToken};
  for (const std::string& secret : secrets)
    EXPECT_THAT(outputs_, ::testing::Not(HasSubstr(secret)));
  // The logs must exist for the file search below to cover them.
  EXPECT_FALSE(fs::is_empty(home_.path() / "Brellow" / "Tagger Logs"))
      << "the runs' logs are among the files searched";
  EXPECT_THAT(test_support::files_holding(home_.path(), secrets), IsEmpty());
  EXPECT_THAT(test_support::files_holding(downloads_.path(), secrets), IsEmpty());
  // Logs hold merchants, amounts and order ids; reports hold years of purchases.
  EXPECT_THAT(shared_entries(home_.path() / "Brellow"), IsEmpty());
  EXPECT_THAT(shared_entries(downloads_.path()), IsEmpty());
}

TEST_F(BrellowCliBrowserTest, ADryRunAsJsonWithTypedPasswordsPrintsOneJsonDocumentOnly) {
  const Finished dry_run = run({"--dry_run", "--json"});
  ASSERT_EQ(dry_run.status, 0) << dry_run.err;
  // With exceptions off, text that is not exactly one JSON document gives a discarded value
  // instead of a throw; a prompt written to standard output would make the check fail.
  const json document = json::parse(dry_run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << "standard output is one JSON document:\n" << dry_run.out;
  EXPECT_EQ(document.at("updates").size(), 2u);
  // The prompts go to standard error, which leaves the JSON on standard output intact.
  EXPECT_THAT(dry_run.err, HasSubstr("Amazon password: "));
  EXPECT_THAT(dry_run.err, HasSubstr("Mint password: "));
  EXPECT_THAT(dry_run.err, HasSubstr("MFA code: "));
}

}  // namespace
}  // namespace brellow

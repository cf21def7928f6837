/*
 * Tests how propose_updates turns orders, items and refunds matched to ledger transactions into
 * proposed replacement lines, and what it counts in TaggingStats. Each test builds a History from
 * the fixture factories and runs it through run_updates with chosen options, progress factory and
 * ledger traits. It then compares either the proposed lines, reduced to description, amount and
 * category, or the counters. Parameterized tables cover itemizing and summaries, retagging,
 * ledgers whose splits cannot change, input filters and consistency errors. Single tests cover
 * notes, fix-ups, update limits, learned categories, unmatched records and progress steps.
 */
#include "brellow/engine/tagging/proposals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "brellow/engine/tagging/review_text.h"
#include "support/amazon_fixtures.h"

namespace brellow {
namespace {

// What Mint could hold: splits and notes without limits.
const LedgerTraits& mint_like_traits() {
  // A function-local static, so the traits outlive every test case that keeps a pointer to them,
  // as the SplitLedgerCase table does; only the name is set and the other traits keep their
  // defaults.
  static const LedgerTraits traits{.name = "Mint"};
  return traits;
}


using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;

// Order id for a second order in a history; it differs from the fixtures' default id, which the
// consistency messages show as 112-0000000-0000001.
constexpr const char* kOtherOrderId = "112-0000000-0000002";

// The records of one run.
struct History {
  std::vector<OrderPtr> orders;
  std::vector<ItemPtr> items;
  std::vector<RefundPtr> refunds;
  std::vector<TransactionPtr> transactions;
};

struct Outcome {
  ProposedUpdates result;
  TaggingStats stats;
};

// Categories always come from DEFAULT_CATEGORIES_TO_IDS; proposals_of checks every proposed
// category_id against the same table.
Outcome run_updates(const History& history, const UpdateOptions& options = {},
                    const ProgressFactory& progress = no_progress_factory,
                    const LedgerTraits& ledger = mint_like_traits()) {
  Outcome r;
  r.result = propose_updates(history.orders, history.items, history.refunds, history.transactions,
                             options, r.stats, DEFAULT_CATEGORIES_TO_IDS, progress, ledger);
  return r;
}

// One shipment of the given items, and the payment for it on the shipment day.
History paid_shipment(std::vector<ItemPtr> items, OrderFields fields = {}) {
  History h;
  h.orders = {make_shipment_of(items, fields)};
  // The payment amount is copied from the built shipment, so it always equals that order's
  // total_charged, including any fields passed in.
  h.transactions = {make_transaction({.amount = h.orders[0]->total_charged})};
  // Items are moved only after make_shipment_of has read them; moving them first would leave the
  // shipment built from an empty list.
  h.items = std::move(items);
  return h;
}

// A proposed line reduced to what the person sees.
struct Line {
  std::string description;
  MicroUsd amount;
  std::string category;

  // Defaulted equality lets EXPECT_EQ compare whole tables of proposed lines in one step.
  friend bool operator==(const Line&, const Line&) = default;
  friend void PrintTo(const Line& l, std::ostream* os) {
    *os << '"' << l.description << "\" " << l.amount << " in " << l.category;
  }
};

// Gives one inner vector per update, in the order of result.updates, with the lines in proposed
// order; at() throws if a proposed category is not in the default table.
std::vector<std::vector<Line>> proposals_of(const ProposedUpdates& result) {
  std::vector<std::vector<Line>> proposals;
  for (const auto& update : result.updates) {
    std::vector<Line> lines;
    for (const auto& t : update.new_transactions) {
      lines.push_back({t->merchant, t->amount, t->category});
      EXPECT_EQ(t->category_id, DEFAULT_CATEGORIES_TO_IDS.at(t->category)) << t->merchant;
    }
    proposals.push_back(std::move(lines));
  }
  return proposals;
}

struct ProposalCase {
  std::string name;
  std::function<History()> history;
  std::vector<std::vector<Line>> expected;
  UpdateOptions options = {};

  friend void PrintTo(const ProposalCase& c, std::ostream* os) { *os << c.name; }
};

class ProposalTest : public testing::TestWithParam<ProposalCase> {};

TEST_P(ProposalTest, ProposesTheExpectedLines) {
  const auto& c = GetParam();
  const History history = c.history();

  const Outcome r = run_updates(history, c.options);

  EXPECT_EQ(proposals_of(r.result), c.expected);
  // Every history in the table starts untagged, so each expected update counts as exactly one new
  // tag.
  EXPECT_EQ(r.stats.new_tag, static_cast<int>(c.expected.size()));
  for (const auto& update : r.result.updates) {
    // Every history has a single payment, so each update must replace that transaction.
    EXPECT_EQ(update.original, history.transactions.front());
  }
}

// Price 20 plus tax 1.6 makes the 21.6 charge and the single summarized line.
History one_mouse() {
  return paid_shipment({make_item({.title = "Wireless Mouse",
                                   .unit_price = usd(20),
                                   .tax = usd(1.6),
                                   .unspsc_code = "43211708"})});
}

// Lines are 10 + 0.8 = 10.8 and 25 + 2 = 27; shipping of 5.99 is cancelled by a 5.99 promotion, so
// the charge is 37.8.
History book_and_lamp_with_free_shipping() {
  return paid_shipment(
      {make_item(
           {.title = "Novel", .unit_price = usd(10), .tax = usd(0.8), .unspsc_code = "55101500"}),
       make_item({.title = "Lamp", .unit_price = usd(25), .tax = usd(2)})},
      {.shipping = usd(5.99), .promotions = usd(5.99)});
}

// A charge of 24.99 against a 20 mug leaves 4.99 that no item explains, which becomes the misc
// charge line.
History mug_with_gift_wrap() {
  return paid_shipment({make_item({.title = "Mug", .unit_price = usd(20)})},
                       {.total_charged = usd(24.99)});
}

// Two mugs at 10 each plus 1.6 tax make 21.6, summarized as one line with a 2x count.
History two_mugs() {
  return paid_shipment(
      {make_item({.title = "Mug", .quantity = 2, .unit_price = usd(10), .tax = usd(1.6)})});
}

// Two shipments of one order, told apart by tracking, paid with one charge.
History two_shipments_one_charge() {
  const auto novel = make_item(
      {.title = "Novel", .unit_price = usd(10), .unspsc_code = "55101500", .tracking = "UPS(1Z1)"});
  // Each item's tracking equals the tracking of the shipment it is put in below, which is what
  // ties it to that shipment.
  const auto lamp = make_item({.title = "Lamp", .unit_price = usd(25), .tracking = "UPS(1Z2)"});
  History h;
  h.items = {lamp, novel};
  h.orders = {
      make_shipment_of({novel}, {.tracking = "UPS(1Z1)"}),
      make_shipment_of({lamp}, {.shipment_date = add_days(kShipDay, 1), .tracking = "UPS(1Z2)"})};
  h.transactions = {make_transaction({.amount = usd(35), .original_date = add_days(kShipDay, 1)})};
  return h;
}

// A refund with no order: the −12 transaction matches the refund, and the Novel item in the same
// default order supplies its category.
History refunded_novel() {
  History h;
  h.items = {make_item({.title = "Novel", .unit_price = usd(12), .unspsc_code = "55101500"})};
  h.refunds = {make_refund({.title = "Novel", .amount = usd(12)})};
  h.transactions = {make_transaction({.amount = -usd(12)})};
  return h;
}

History refund_without_item() {
  History h;
  // The item belongs to another order than the refund, so the refund keeps the return category
  // instead of the item's.
  h.items = {make_item({.order_id = kOtherOrderId, .title = "Novel", .unspsc_code = "55101500"})};
  h.refunds = {make_refund({.title = "Novel", .amount = usd(12)})};
  h.transactions = {make_transaction({.amount = -usd(12)})};
  return h;
}

// Itemized lines list the smallest amount first, e.g. Novel 10.8 before Lamp 27; verbose_itemize
// adds the shipping and promotion lines ahead of them.
INSTANTIATE_TEST_SUITE_P(
    Orders, ProposalTest,
    testing::Values(
        ProposalCase{"OneItemIsSummarized",
                     one_mouse,
                     {{{"Amazon.com: Wireless Mouse", usd(21.6), "Electronics & Software"}}}},
        ProposalCase{"SeveralItemsAreItemizedSmallestFirst",
                     book_and_lamp_with_free_shipping,
                     {{{"Amazon.com: Novel", usd(10.8), "Books"},
                       {"Amazon.com: Lamp", usd(27), "Shopping"}}}},
        ProposalCase{"VerboseItemizeShowsFreeShipping",
                     book_and_lamp_with_free_shipping,
                     {{{"Amazon.com: Promotion(s)", -usd(5.99), "Shipping"},
                       {"Amazon.com: Shipping", usd(5.99), "Shipping"},
                       {"Amazon.com: Novel", usd(10.8), "Books"},
                       {"Amazon.com: Lamp", usd(27), "Shopping"}}},
                     {.verbose_itemize = true}},
        ProposalCase{"NoItemizeSummarizesSeveralItems",
                     book_and_lamp_with_free_shipping,
                     {{{"Amazon.com: Lamp, Novel", usd(37.8), "Shopping"}}},
                     {.no_itemize = true}},
        ProposalCase{"MiscChargeLineForcesItemization",
                     mug_with_gift_wrap,
                     {{{"Amazon.com: Misc Charge (Gift wrap, etc)", usd(4.99), "Shopping"},
                       {"Amazon.com: Mug", usd(20), "Shopping"}}}},
        ProposalCase{"TwoUnitsMergeIntoOneSummarizedItem",
                     two_mugs,
                     {{{"Amazon.com: 2x Mug", usd(21.6), "Shopping"}}}},
        ProposalCase{
            "TwoShipmentsPaidByOneCharge",
            two_shipments_one_charge,
            {{{"Amazon.com: Novel", usd(10), "Books"}, {"Amazon.com: Lamp", usd(25), "Shopping"}}}},
        ProposalCase{"PrefixOverride",
                     one_mouse,
                     {{{"Bought: Wireless Mouse", usd(21.6), "Electronics & Software"}}},
                     {.description_prefix_override = "Bought: "}},
        ProposalCase{"RefundIsItemizedAndCategorisedFromTheItem",
                     refunded_novel,
                     {{{"Amazon.com refund: Novel", -usd(12), "Books"}}}},
        ProposalCase{"RefundWithoutItemStaysAReturn",
                     refund_without_item,
                     {{{"Amazon.com refund: Novel", -usd(12), "Returned Purchase"}}}},
        ProposalCase{"RefundSummarizedWithNoItemize",
                     refunded_novel,
                     {{{"Amazon.com refund: Novel", -usd(12), "Books"}}},
                     {.no_itemize = true}},
        ProposalCase{"RefundPrefixOverride",
                     refunded_novel,
                     {{{"Returned: Novel", -usd(12), "Books"}}},
                     {.description_return_prefix_override = "Returned: "}}),
    [](const auto& info) { return info.param.name; });

TEST(ProposalsTest, NotesOfTheMultiShipmentOrderAreThoseOfItsFirstShipment) {
  const History h = two_shipments_one_charge();
  const Outcome r = run_updates(h);
  ASSERT_EQ(r.result.updates.size(), 1u);
  for (const auto& line : r.result.updates[0].new_transactions) {
    // Both shipments are paid by the one charge, and every line takes the note of the first
    // shipment, h.orders[0].
    EXPECT_EQ(line->note, h.orders[0]->get_note());
  }
  // Two shipments matched against one transaction.
  EXPECT_EQ(r.stats.order_match, 2);
  EXPECT_EQ(r.stats.trans_match, 1);
  EXPECT_TRUE(h.transactions[0]->matched);
}

TEST(ProposalsTest, NoItemizeSummaryOfARefundCarriesTheRefundNote) {
  const History h = refunded_novel();
  const Outcome r = run_updates(h, {.no_itemize = true});
  ASSERT_EQ(r.result.updates.size(), 1u);
  // The summary note is the refund's own note followed by the list of items.
  EXPECT_EQ(r.result.updates[0].new_transactions[0]->note,
            h.refunds[0]->get_note() + "\nItem(s):\n - Novel");
}

TEST(ProposalsTest, CountsTheFixUps) {
  History h = mug_with_gift_wrap();
  // A second order whose items' taxes fall a cent short of its tax.
  const auto taxed = make_item({.order_id = kOtherOrderId, .title = "Pan", .tax = usd(0.8)});
  auto order = make_shipment_of({taxed}, {.order_id = kOtherOrderId});
  // One extra cent of tax (and total) that the item's 0.8 does not cover; the tax fix-up adds it
  // to the line, so the Pan shows 10 + 0.8 + 0.01 = 10.81.
  order->tax_charged += usd(0.01);
  order->total_charged += usd(0.01);
  h.items.push_back(taxed);
  h.orders.push_back(order);
  // A distinct id keeps this payment apart from the first history's payment, which keeps the
  // fixture default.
  h.transactions.push_back(make_transaction({.amount = order->total_charged, .id = 1002}));

  const Outcome r = run_updates(h);

  EXPECT_EQ(r.stats.misc_charge, 1);
  EXPECT_EQ(r.stats.adjust_itemized_tax, 1);
  // Index 1 is the second update, the Pan order's payment.
  EXPECT_EQ(proposals_of(r.result)[1],
            (std::vector<Line>{{"Amazon.com: Pan", usd(10.81), "Shopping"}}));
}

// one_mouse() as it looks once its proposal was sent, in the given category or the
// proposed one.
History sent_mouse(std::optional<std::string> category = std::nullopt) {
  // A first run learns the exact merchant, note and category the program would write; copying them
  // onto a fresh history makes the second run see its own output.
  const Outcome first = run_updates(one_mouse());
  const Transaction& sent = *first.result.updates.at(0).new_transactions.at(0);
  History h = one_mouse();
  h.transactions[0]->merchant = sent.merchant;
  h.transactions[0]->note = sent.note;
  h.transactions[0]->category = category.value_or(sent.category);
  return h;
}

TEST(ProposalsTest, ProposalThatChangesNothingIsDropped) {
  const Outcome r = run_updates(sent_mouse());
  // A proposal identical to the transaction is not offered and is counted only as already up to
  // date.
  EXPECT_TRUE(r.result.updates.empty());
  EXPECT_EQ(r.stats.already_up_to_date, 1);
  EXPECT_EQ(r.stats.new_tag + r.stats.retag + r.stats.no_retag, 0);
}

TEST(ProposalsTest, CategoryThePersonChangedIsKept) {
  // Learned from the transaction itself: the proposal takes the person's category.
  const Outcome learned = run_updates(sent_mouse("Hobbies"));
  EXPECT_EQ(learned.stats.already_up_to_date, 1);
  EXPECT_EQ(learned.stats.personal_cat, 1);

  // Without learning from the transaction, the person's category differs from the proposed one, so
  // the tagged transaction counts as no_retag.
  const Outcome unlearned = run_updates(sent_mouse("Hobbies"), {.do_not_predict_categories = true});
  EXPECT_EQ(unlearned.stats.no_retag, 1);

  // With categories also left out of tagging, the changed category no longer matters and the text
  // alone is up to date again.
  const Outcome untagged_categories = run_updates(
      sent_mouse("Hobbies"), {.no_tag_categories = true, .do_not_predict_categories = true});
  EXPECT_EQ(untagged_categories.stats.already_up_to_date, 1);
}

struct RetagCase {
  std::string name;
  std::string merchant;
  bool retag_changed;
  int updates;
  int no_retag;
  int retag;
  int new_tag;

  friend void PrintTo(const RetagCase& c, std::ostream* os) { *os << c.name; }
};

class RetagTest : public testing::TestWithParam<RetagCase> {};

TEST_P(RetagTest, AlreadyTaggedTransactionsAreLeftAloneUnlessAsked) {
  const auto& c = GetParam();
  History h = one_mouse();
  // The merchant decides whether the payment already looks tagged; the rest of one_mouse stays
  // matched as usual.
  h.transactions[0]->merchant = c.merchant;

  const Outcome r = run_updates(h, {.retag_changed = c.retag_changed});

  EXPECT_EQ(r.result.updates.size(), static_cast<size_t>(c.updates));
  EXPECT_EQ(r.stats.no_retag, c.no_retag);
  EXPECT_EQ(r.stats.retag, c.retag);
  EXPECT_EQ(r.stats.new_tag, c.new_tag);
}

// Among these descriptions, the one with the program's prefix, the starred domain and the other
// storefront all count as tagged and are left alone unless retag_changed is set; plain Amazon
// always gets a new tag.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, RetagTest,
    testing::Values(RetagCase{"TaggedLeftAlone", "Amazon.com: Old title", false, 0, 1, 0, 0},
                    RetagCase{"TaggedRetagged", "Amazon.com: Old title", true, 1, 0, 1, 0},
                    RetagCase{"DomainWithoutColon", "AMAZON.COM*MK1234", false, 0, 1, 0, 0},
                    RetagCase{"OtherStorefront", "amazon.de: Maus", false, 0, 1, 0, 0},
                    RetagCase{"Untagged", "Amazon", false, 1, 0, 0, 1},
                    RetagCase{"UntaggedWithRetag", "Amazon", true, 1, 0, 0, 1}),
    [](const auto& info) { return info.param.name; });

struct SplitLedgerCase {
  std::string name;
  bool split;
  std::string merchant;
  bool retag_changed;
  const LedgerTraits* ledger;
  int updates;
  int already_split;
  int no_retag;
  int new_tag;

  friend void PrintTo(const SplitLedgerCase& c, std::ostream* os) { *os << c.name; }
};

class SplitLedgerTest : public testing::TestWithParam<SplitLedgerCase> {};

// The mouse's payment, split in the ledger into two lines of its own.
History one_mouse_split_in_the_ledger(const std::string& merchant) {
  History h = one_mouse();
  const TransactionPtr parent = h.transactions[0];
  h.transactions.clear();
  // The two children carry the item price and the tax, so together they still add up to the
  // parent's 21.6.
  for (const MicroUsd amount : {usd(20), usd(1.6)}) {
    auto child = make_transaction({.amount = amount, .merchant = merchant, .id = 2001});
    // Replaces the id passed above with 2001 and then 2002, taken from the number of children
    // already added.
    child->id = 2001 + static_cast<long long>(h.transactions.size());
    child->is_child = true;
    // The parent itself is removed from the history, and the children refer to it only by id.
    child->parent_id = parent->id;
    h.transactions.push_back(child);
  }
  return h;
}

// Traits of a ledger that cannot change splits that already exist; a split payment there is
// counted as already split instead of being proposed.
const LedgerTraits kFixedSplits{.name = "YNAB", .changes_existing_splits = false};

TEST_P(SplitLedgerTest, SplitsALedgerCannotChangeAreLeftAloneAndCounted) {
  const auto& c = GetParam();
  History h = c.split ? one_mouse_split_in_the_ledger(c.merchant) : one_mouse();
  if (!c.split) h.transactions[0]->merchant = c.merchant;

  // Progress is left at its default so that the ledger traits, the last argument, can be passed.
  const Outcome r =
      run_updates(h, {.retag_changed = c.retag_changed}, no_progress_factory, *c.ledger);

  EXPECT_EQ(r.result.updates.size(), static_cast<size_t>(c.updates));
  EXPECT_EQ(r.stats.already_split, c.already_split);
  EXPECT_EQ(r.stats.no_retag, c.no_retag);
  EXPECT_EQ(r.stats.new_tag, c.new_tag);
  // The stats carry the ledger's name, so the counts can be reported under it.
  EXPECT_EQ(r.stats.ledger_name, c.ledger->name);
}

// An untagged split counts as already split on the fixed-split ledger, while a tagged split counts
// as already split only when retag_changed asks for a change.
INSTANTIATE_TEST_SUITE_P(
    Ledgers, SplitLedgerTest,
    testing::Values(
        SplitLedgerCase{"SplitChangedWhereTheLedgerCan", true, "Amazon", false, &mint_like_traits(), 1,
                        0, 0, 1},
        SplitLedgerCase{"SplitLeftAlone", true, "Amazon", false, &kFixedSplits, 0, 1, 0, 0},
        SplitLedgerCase{"PlainStillProposed", false, "Amazon", false, &kFixedSplits, 1, 0, 0, 1},
        // A split this program made is tagged: counted as such unless re-tagging.
        SplitLedgerCase{"TaggedSplitIsTagged", true, "Amazon.com: Mouse", false, &kFixedSplits, 0,
                        0, 1, 0},
        SplitLedgerCase{"TaggedSplitToRetag", true, "Amazon.com: Mouse", true, &kFixedSplits, 0, 1,
                        0, 0}),
    [](const auto& info) { return info.param.name; });

// A pending payment is left alone; where posting gives it a new id (Monarch), the text
// says it waits there, and every other ledger's text reads as before.
TEST(PendingTest, APendingPaymentIsLeftAloneAndCountedUnderTheLedgersName) {
  // Traits of a ledger whose pending payments get a new id when they post; only this trait changes
  // the stats text.
  const LedgerTraits names_pending{.name = "Monarch", .names_its_pending = true};
  const struct {
    const LedgerTraits* ledger;
    const char* line;
  } cases[] = {{&mint_like_traits(), "Transactions ignored: is pending: 1\n"},
               {&names_pending, "Transactions ignored: pending in Monarch: 1\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ledger->name);
    History h = one_mouse();
    h.transactions[0]->is_pending = true;
    const Outcome r = run_updates(h, {}, no_progress_factory, *c.ledger);
    EXPECT_TRUE(r.result.updates.empty());
    EXPECT_EQ(r.stats.pending, 1);
    // The pending count appears in the stats text, with wording chosen by the ledger's traits.
    EXPECT_THAT(tagger_stats_text(r.stats), HasSubstr(c.line));
  }
}

// By default only the original description is left to match: merchant and ledger merchant read
// Bank, and the category is Shopping.
struct FilterRow {
  std::string original_merchant;
  std::string ledger_merchant = "Bank";
  std::string merchant = "Bank";
  std::string category = "Shopping";
  bool is_pending = false;
};

struct FilterCase {
  std::string name;
  UpdateOptions options;
  std::vector<FilterRow> transactions;
  int amazon_in_desc;
  int pending;
  int kept;

  friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
};

class FilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, KeepsTransactionsThatLookLikeAmazonCharges) {
  const auto& c = GetParam();
  History h;
  for (const auto& row : c.transactions) {
    // Every row has the same $1 amount and there are no orders, so kept rows can only end up
    // unmatched.
    h.transactions.push_back(make_transaction({.amount = usd(1),
                                               .merchant = row.merchant,
                                               .original_merchant = row.original_merchant,
                                               .ledger_merchant = row.ledger_merchant,
                                               .category = row.category,
                                               .is_pending = row.is_pending}));
  }

  const Outcome r = run_updates(h, c.options);

  // Every input row is counted, whether the filter keeps it or not.
  EXPECT_EQ(r.stats.trans, static_cast<int>(c.transactions.size()));
  EXPECT_EQ(r.stats.amazon_in_desc, c.amazon_in_desc);
  EXPECT_EQ(r.stats.pending, c.pending);
  // Kept rows are those that reached matching, matched or not.
  EXPECT_EQ(r.stats.trans_match + r.stats.trans_unmatch, c.kept);
}

// A pending row still counts as found in the description but is not kept: 3 found, 1 pending, 2
// kept. The filter "amazon," yields an empty needle that keeps every row, and the needle " amzn"
// keeps its blank, so only 1 of the 2 rows is found.
INSTANTIATE_TEST_SUITE_P(
    Settings, FilterTest,
    testing::Values(FilterCase{"OriginalDescriptionInAnyCase",
                               {},
                               {{"AMZN Mktp US"},
                                {"Amazon.com*2K"},
                                {"Grocer"},
                                {.original_merchant = "amzn", .is_pending = true}},
                               3,
                               1,
                               2},
                    FilterCase{
                        "MerchantOnlyWhenAsked", {}, {{"Debit card", "Bank", "Amazon"}}, 0, 0, 0},
                    FilterCase{"MerchantAsked",
                               {.mint_input_include_merchant = true},
                               {{"Debit card", "Bank", "Amazon"}},
                               1,
                               0,
                               1},
                    FilterCase{"MmerchantAsked",
                               {.mint_input_include_mmerchant = true},
                               {{"Debit card", "Amazon", "Bank"}, {"Debit card", "Bank", "Amazon"}},
                               1,
                               0,
                               1},
                    FilterCase{"TrailingCommaLetsEverythingThrough",
                               {.mint_input_merchant_filter = "amazon,"},
                               {{"Grocer"}, {"Fuel"}},
                               2,
                               0,
                               2},
                    FilterCase{"EmptyFilterLetsEverythingThrough",
                               {.mint_input_merchant_filter = ""},
                               {{"Grocer"}},
                               1,
                               0,
                               1},
                    FilterCase{"BlankAfterCommaIsPartOfTheNeedle",
                               {.mint_input_merchant_filter = "grocer, amzn"},
                               {{"AMZN Mktp"}, {"Paid AMZN"}},
                               1,
                               0,
                               1},
                    FilterCase{"CategoriesFilterUntrimmed",
                               {.mint_input_categories_filter = "Shopping, Books"},
                               {{.original_merchant = "Amazon", .category = "Books"},
                                {.original_merchant = "Amazon", .category = "SHOPPING"},
                                {.original_merchant = "Amazon", .category = " Books"}},
                               3,
                               0,
                               2}),
    [](const auto& info) { return info.param.name; });

TEST(ProposalsTest, NumUpdatesKeepsTheFirstButCountsAll) {
  History h;
  for (int i = 0; i < 5; ++i) {
    // Order ids end in 0 to 4, and the amounts 10 to 14 give each payment exactly one order of
    // equal total.
    const std::string order_id = "112-0000000-000000" + std::to_string(i);
    const auto item = make_item({.order_id = order_id, .unit_price = usd(10 + i)});
    h.items.push_back(item);
    h.orders.push_back(make_shipment_of({item}, {.order_id = order_id}));
    h.transactions.push_back(make_transaction({.amount = usd(10 + i), .id = 2000 + i}));
  }

  // num_updates keeps only the first two proposals, in transaction order, while new_tag still
  // counts all five.
  const Outcome r = run_updates(h, {.num_updates = 2});

  ASSERT_EQ(r.result.updates.size(), 2u);
  EXPECT_EQ(r.result.updates[0].original, h.transactions[0]);
  EXPECT_EQ(r.result.updates[1].original, h.transactions[1]);
  EXPECT_EQ(r.stats.new_tag, 5);
}

TEST(ProposalsTest, PersonalHistoryRecategorisesEveryLine) {
  const auto history = [] {
    History h = paid_shipment({make_item({.title = "Mug", .unit_price = usd(10)}),
                               make_item({.title = "Plate", .unit_price = usd(12)})});
    for (const auto& [merchant, category] :
         {std::pair{"Amazon.com: Mug", "Kitchen"}, std::pair{"Amazon.com: 4x Plate", "Kitchen"},
          std::pair{"Amazon.com: Plate", "Home"}}) {
      // A $3 amount matches no order, and the date lies 90 days before shipping, so these rows
      // only serve as the person's past categories.
      h.transactions.push_back(make_transaction({.amount = usd(3),
                                                 .original_date = add_days(kShipDay, -90),
                                                 .merchant = merchant,
                                                 .category = category}));
    }
    return h;
  };

  const Outcome r = run_updates(history());

  // Both lines take Kitchen, the Plate line too, although one past Plate line was filed under
  // Home.
  EXPECT_EQ(proposals_of(r.result)[0],
            (std::vector<Line>{{"Amazon.com: Mug", usd(10), "Kitchen"},
                               {"Amazon.com: Plate", usd(12), "Kitchen"}}));
  EXPECT_EQ(r.stats.personal_cat, 2);
  // Without category prediction, nothing is taken from past transactions.
  EXPECT_EQ(run_updates(history(), {.do_not_predict_categories = true}).stats.personal_cat, 0);
}

TEST(ProposalsTest, UnmatchedRecordsAndWhyTheyWereSkipped) {
  const auto make_unit = [](const char* order_id) { return make_item({.order_id = order_id}); };
  History h;
  h.items = {make_unit("A"), make_unit("B"), make_unit("C")};
  // A is paid partly by gift card, B never shipped, C is an ordinary order, and D is an order
  // without items.
  h.orders = {make_shipment_of({h.items[0]}, {.order_id = "A",
                                              .payment_instrument_type =
                                                  "Visa - 1234 and Gift Certificate/Card"}),
              make_shipment_of({h.items[1]}, {.order_id = "B", .shipment_date = std::nullopt}),
              make_shipment_of({h.items[2]}, {.order_id = "C"}),
              // No items: takes no part at all.
              make_order({.order_id = "D", .subtotal = usd(3)})};
  h.refunds = {make_refund({.order_id = "A"}), make_refund({.order_id = "C", .amount = usd(4)})};
  h.transactions = {make_transaction({.amount = usd(10), .original_date = add_days(kShipDay, 1)}),
                    make_transaction({.amount = -usd(4), .id = 1002})};
  // Moving A's shipment 30 days later takes it out of reach of the $10 payment, so only C can take
  // it.
  h.orders[0]->shipment_date = add_days(kShipDay, 30);

  const Outcome r = run_updates(h);

  // Unmatched records are listed orders first, then refunds; D is not listed at all.
  EXPECT_THAT(r.result.unmatched_orders,
              ElementsAre(AmazonRecordPtr(h.orders[0]), AmazonRecordPtr(h.orders[1]),
                          AmazonRecordPtr(h.refunds[0])));
  EXPECT_EQ(r.stats.order_match, 1);
  EXPECT_EQ(r.stats.order_unmatch, 2);
  EXPECT_EQ(r.stats.refund_match, 1);
  EXPECT_EQ(r.stats.refund_unmatch, 1);
  EXPECT_EQ(r.stats.trans_match, 2);
  EXPECT_EQ(r.stats.trans_unmatch, 0);
  // A is counted as skipped for its gift card and B as skipped for being unshipped, which accounts
  // for both unmatched orders.
  EXPECT_EQ(r.stats.skipped_orders_gift_card, 1);
  EXPECT_EQ(r.stats.skipped_orders_unshipped, 1);
  EXPECT_FALSE(h.orders[3]->matched);
}

TEST(ProposalsTest, ReportsProgressOfEachStep) {
  struct Step {
    std::string message;
    int maximum;
    int advanced = 0;
    bool finished = false;
  };
  std::vector<Step> steps;
  class RecordingSink : public ProgressSink {
   public:
    RecordingSink(std::vector<Step>& steps) : steps_(steps), index_(steps.size() - 1) {}
    void next(int increment) override { steps_[index_].advanced += increment; }
    void finish() override { steps_[index_].finished = true; }

   private:
    std::vector<Step>& steps_;
    size_t index_;
  };
  const ProgressFactory recording = [&](const std::string& message, int maximum) {
    steps.push_back({message, maximum});
    return std::make_unique<RecordingSink>(steps);
  };
  History h = two_shipments_one_charge();
  const History refund = refunded_novel();
  h.refunds = refund.refunds;

  run_updates(h, {}, recording);

  // Exactly four steps, in the order the matching runs them.
  ASSERT_EQ(steps.size(), 4u);
  const std::vector<std::pair<std::string, int>> expected = {
      {"Matching Amazon Items with Orders", 2},
      {"Matching Amazon Orders w/ Mint Trans", 2},
      {"Matching Amazon Refunds w/ Mint Trans", 1},
      {"Determining Mint Updates", 1}};
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(std::pair(steps[i].message, steps[i].maximum), expected[i]);
    EXPECT_TRUE(steps[i].finished) << steps[i].message;
  }
  // Counts are the sums of next() increments; the refund step advances 0 because its refund finds
  // no payment to match.
  EXPECT_EQ(steps[0].advanced, 2);  // items assigned
  EXPECT_EQ(steps[1].advanced, 2);  // shipments matched
  EXPECT_EQ(steps[2].advanced, 0);
  EXPECT_EQ(steps[3].advanced, 1);  // transactions taken up
}

struct ConsistencyCase {
  std::string name;
  std::function<History()> history;
  std::vector<std::string> message_parts;

  friend void PrintTo(const ConsistencyCase& c, std::ostream* os) { *os << c.name; }
};

class ConsistencyTest : public testing::TestWithParam<ConsistencyCase> {};

TEST_P(ConsistencyTest, FailedCheckEndsTheRunWithAFindableCause) {
  const History h = GetParam().history();
  try {
    run_updates(h);
    // Reaching this line means the run ended without the expected error.
    FAIL() << "expected a failed consistency check";
  } catch (const UpdateConsistencyError& error) {
    for (const auto& part : GetParam().message_parts) {
      // Each expected fragment must appear in the message, so the failing payment and order can be
      // found from it.
      EXPECT_THAT(error.what(), HasSubstr(part));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ConsistencyTest,
    testing::Values(
        // Charged a dollar less than the subtotals explain: no fix-up applies.
        ConsistencyCase{"ChargedLessThanTheSubtotals",
                        [] {
                          // The order totals 20 + 1.6 = 21.6 but only 20.6 is charged: 1 dollar,
                          // written as 1000000 micro-dollars.
                          History h = paid_shipment(
                              {make_item({.title = "Mug", .unit_price = usd(20), .tax = usd(1.6)})},
                              {.total_charged = usd(20.6)});
                          h.transactions[0]->merchant = "AMZN Mktp US";
                          return h;
                        },
                        {"the subtotal plus tax and shipping less promotions",
                         "Transaction of 2023-05-10 \"AMZN Mktp US\": $20.60",
                         "Amazon order 112-0000000-0000001", "is $21.60",
                         "difference of 1000000 micro-dollars"}},
        // The items' totals fall short by more than the order's tax explains.
        ConsistencyCase{"ItemsShortOfTheSubtotal",
                        [] {
                          const auto mug = make_item({.title = "Mug", .unit_price = usd(20)});
                          History h = paid_shipment({mug});
                          // The item is changed after paid_shipment has built the order from it,
                          // so the order's subtotal stays 20 while the shared item now claims 19.
                          mug->item_total = usd(19);
                          return h;
                        },
                        {"the item totals plus shipping less promotions", "$20.00", "is $19.00"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow

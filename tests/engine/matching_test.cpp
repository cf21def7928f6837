/*
 * Tests match_transactions, which pairs each transaction with shipments or refunds whose total
 * equals its amount to the micro-dollar and whose date lies within max_days of the transaction
 * date. Scenarios are written as rows of amounts and day offsets from BASE_DAY. They are turned
 * into records, matched, and read back as candidate positions per transaction, along with the
 * matched flags on both sides. The tables fix the order the matcher keeps: single candidates for
 * every transaction first, then groups of one order id's lines. Within that, the closest date
 * wins, with earlier candidates, earlier order ids and smaller groups winning ties, and a group's
 * date comes from its first dated member. Further tests cover mark_best_as_matched, progress
 * increments and the bound from largest_combination_size.
 */
#include "brellow/engine/tagging/matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;

const Date BASE_DAY = 2023y / 5 / 10;
constexpr MicroUsd DOLLAR = 1'000'000;

// A shipment or refund: a negative amount makes a refund of that transaction amount.
struct CandidateRow {
  std::string order_id;
  MicroUsd amount;
  std::optional<int> day;  // relative to BASE_DAY; none: unshipped or undated
};

struct TransactionRow {
  MicroUsd amount;
  int day;
};

// A negative row amount makes a Refund of the positive amount dated by refund_date; otherwise an
// Order charged the amount and dated by shipment_date. A missing day leaves the date empty.
AmazonRecordPtr make_candidate(const CandidateRow& row) {
  const std::optional<Date> date =
      row.day ? std::optional(add_days(BASE_DAY, *row.day)) : std::nullopt;
  if (row.amount < 0) {
    auto refund = std::make_shared<Refund>();
    refund->order_id = row.order_id;
    refund->total_refund_amount = -row.amount;
    refund->refund_date = date;
    return refund;
  }
  auto order = std::make_shared<Order>();
  order->order_id = row.order_id;
  order->total_charged = row.amount;
  order->shipment_date = date;
  return order;
}

// Transactions keep the signed amount, so a refund transaction is negative: {-A, 0} meets a refund
// row written as -A.
TransactionPtr make_transaction(const TransactionRow& row) {
  auto transaction = std::make_shared<Transaction>();
  transaction->amount = row.amount;
  transaction->original_date = add_days(BASE_DAY, row.day);
  return transaction;
}

// The element type is whatever make returns, found by decltype without calling make, so an empty
// row list also works.
template <typename Row, typename Make>
auto make_all(const std::vector<Row>& rows, Make make) {
  std::vector<decltype(make(rows.front()))> records;
  for (const Row& row : rows) records.push_back(make(row));
  return records;
}

// Which candidates (by position) each transaction got; empty when it stayed unmatched.
std::vector<std::vector<int>> matches_of(const std::vector<TransactionPtr>& transactions,
                                         const std::vector<AmazonRecordPtr>& candidates) {
  std::vector<std::vector<int>> matches;
  for (const TransactionPtr& transaction : transactions) {
    std::vector<int> positions;
    // A member not among the candidates would show as candidates.size().
    for (const AmazonRecordPtr& member : transaction->orders) {
      positions.push_back(static_cast<int>(std::find(candidates.begin(), candidates.end(), member) -
                                           candidates.begin()));
    }
    matches.push_back(positions);
  }
  return matches;
}

struct Scenario {
  std::string name;
  std::vector<TransactionRow> transactions;
  std::vector<CandidateRow> candidates;
  // max_days is the allowed distance in days on either side of the transaction date; expected
  // lists, per transaction, the candidate positions it must get.
  int max_days;
  std::vector<std::vector<int>> expected;
};

std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
  return out << scenario.name;
}

class MatchTransactionsTest : public testing::TestWithParam<Scenario> {};

TEST_P(MatchTransactionsTest, GivesEachTransactionTheExpectedCandidates) {
  const Scenario& scenario = GetParam();
  const auto transactions = make_all(scenario.transactions, make_transaction);
  const auto candidates = make_all(scenario.candidates, make_candidate);

  match_transactions(transactions, candidates, scenario.max_days);

  EXPECT_EQ(matches_of(transactions, candidates), scenario.expected);
  // A candidate must be flagged matched exactly when some transaction's expected list holds it,
  // and a transaction exactly when its list is non-empty.
  std::vector<bool> expected_matched(candidates.size(), false);
  for (std::size_t t = 0; t < transactions.size(); ++t) {
    EXPECT_EQ(transactions[t]->matched, !scenario.expected[t].empty()) << "transaction " << t;
    for (const int position : scenario.expected[t]) expected_matched[position] = true;
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    EXPECT_EQ(candidates[c]->matched, expected_matched[c]) << "candidate " << c;
  }
}

constexpr MicroUsd A = 12'340'000;
constexpr MicroUsd B = 5'670'000;
constexpr MicroUsd C = 8'900'000;

// The window includes its ends: with max_days 3, days -3 and 3 match and -4 and 4 do not. With 0
// only the same day matches, and a negative setting matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Window, MatchTransactionsTest,
    testing::Values(Scenario{"ShippedMaxDaysBefore", {{A, 0}}, {{"1", A, -3}}, 3, {{0}}},
                    Scenario{"ShippedMaxDaysAfter", {{A, 0}}, {{"1", A, 3}}, 3, {{0}}},
                    Scenario{"ShippedOneDayTooEarly", {{A, 0}}, {{"1", A, -4}}, 3, {{}}},
                    Scenario{"ShippedOneDayTooLate", {{A, 0}}, {{"1", A, 4}}, 3, {{}}},
                    Scenario{"ZeroDaysSameDay", {{A, 0}}, {{"1", A, 0}}, 0, {{0}}},
                    Scenario{"ZeroDaysNextDay", {{A, 0}}, {{"1", A, 1}}, 0, {{}}},
                    Scenario{"NegativeSettingMatchesNothing", {{A, 0}}, {{"1", A, 0}}, -1, {{}}},
                    Scenario{"RefundWithinWindow", {{-A, 0}}, {{"1", -A, 2}}, 3, {{0}}}),
    [](const auto& info) { return info.param.name; });

// Amounts must be equal to the micro-dollar and of the same sign. Lines are summed only within one
// order id: in the last case the order-1 refund lines at positions 0 and 2 make A + B, and order
// 2's line is skipped.
INSTANTIATE_TEST_SUITE_P(
    Amounts, MatchTransactionsTest,
    testing::Values(Scenario{"OneMicroDollarMore", {{A + 1, 0}}, {{"1", A, 0}}, 3, {{}}},
                    Scenario{"OneMicroDollarLess", {{A - 1, 0}}, {{"1", A, 0}}, 3, {{}}},
                    Scenario{"PaymentNeverMeetsRefund", {{A, 0}}, {{"1", -A, 0}}, 3, {{}}},
                    Scenario{"ThreeShipmentsOfOneOrderSummed",
                             {{A + B + C, 0}},
                             {{"1", A, 0}, {"1", B, 1}, {"1", C, 2}},
                             3,
                             {{0, 1, 2}}},
                    Scenario{"TwoShipmentsOfDifferentOrdersNotSummed",
                             {{A + B, 0}},
                             {{"1", A, 0}, {"2", B, 0}},
                             3,
                             {{}}},
                    Scenario{"RefundLinesOfOneOrderSummed",
                             {{-(A + B), 0}},
                             {{"1", -A, 1}, {"2", -C, 1}, {"1", -B, 1}},
                             3,
                             {{0, 2}}}),
    [](const auto& info) { return info.param.name; });

// Transactions take candidates in list order, each getting the closest date still free. In
// EarlierTransactionChoosesFirst the second transaction is closest to position 0, but that is
// taken, so it gets position 1, three days away and still inside the window.
INSTANTIATE_TEST_SUITE_P(
    Choice, MatchTransactionsTest,
    testing::Values(Scenario{"ClosestWins", {{A, 0}}, {{"1", A, 2}, {"2", A, 1}}, 3, {{1}}},
                    Scenario{"FirstWinsOnTies", {{A, 0}}, {{"1", A, 1}, {"2", A, -1}}, 3, {{0}}},
                    Scenario{
                        "UnshippedNeverMatchedAlone", {{A, 0}}, {{"1", A, std::nullopt}}, 3, {{}}},
                    Scenario{"TakenShipmentLeavesTheNextClosest",
                             {{A, 0}, {A, 0}},
                             {{"1", A, 3}, {"2", A, 0}, {"3", A, 2}},
                             3,
                             {{1}, {2}}},
                    Scenario{"TakenShipmentLeavesNoneWithinWindow",
                             {{A, 0}, {A, 0}},
                             {{"1", A, 0}, {"2", A, 4}},
                             3,
                             {{0}, {}}},
                    Scenario{"EarlierTransactionChoosesFirst",
                             {{A, 0}, {A, 1}},
                             {{"1", A, 1}, {"2", A, -2}},
                             3,
                             {{0}, {1}}}),
    [](const auto& info) { return info.param.name; });

// A group's date is its first dated member in candidate order: in OnlyFirstDatedMemberCounts that
// is B at day 5, outside the window, though C is at day 0. In
// SinglesBeforeGroupsAcrossAllTransactions the second transaction takes A alone before the first
// one's A + B group is tried. In CloserLargerGroupBeatsPair the triple dates from A at day 1 and
// the pair from C at day 2, so the triple wins.
INSTANTIATE_TEST_SUITE_P(
    Groups, MatchTransactionsTest,
    testing::Values(Scenario{"MeasuredFromFirstShippedMemberUnshippedMatchedToo",
                             {{A + B, 0}},
                             {{"1", A, std::nullopt}, {"1", B, 1}},
                             3,
                             {{0, 1}}},
                    Scenario{"OnlyFirstDatedMemberCounts",
                             {{A + B + C, 0}},
                             {{"1", A, std::nullopt}, {"1", B, 5}, {"1", C, 0}},
                             3,
                             {{}}},
                    Scenario{"NoDatedMemberNoMatch",
                             {{A + B, 0}},
                             {{"1", A, std::nullopt}, {"1", B, std::nullopt}},
                             3,
                             {{}}},
                    Scenario{"SinglesBeforeGroupsAcrossAllTransactions",
                             {{A + B, 0}, {A, 0}},
                             {{"1", A, 0}, {"1", B, 0}},
                             3,
                             {{}, {0}}},
                    Scenario{"OrderIdsInOrderOfFirstAppearance",
                             {{A + B, 0}},
                             {{"Z", A, 0}, {"A", A, 0}, {"Z", B, 0}, {"A", B, 0}},
                             3,
                             {{0, 2}}},
                    Scenario{"SmallerGroupFirstOnTies",
                             {{A + B + C, 0}},
                             {{"1", A, 0}, {"1", B, 0}, {"1", C, 0}, {"1", A + B, 0}},
                             3,
                             {{2, 3}}},
                    Scenario{"CloserLargerGroupBeatsPair",
                             {{A + B + C, 0}},
                             {{"1", A, 1}, {"1", B, 0}, {"1", C, 2}, {"1", A + B, 0}},
                             3,
                             {{0, 1, 2}}}),
    [](const auto& info) { return info.param.name; });

// A transaction already flagged matched is skipped: its orders stay as they were and the
// equal-amount candidate stays free.
TEST(MatchTransactionsTest, LeavesAnAlreadyMatchedTransactionAsItIs) {
  const auto earlier = std::make_shared<Order>();
  const auto transaction = make_transaction({A, 0});
  transaction->matched = true;
  transaction->orders = {earlier};
  const auto candidate = make_candidate({"1", A, 0});

  match_transactions({transaction}, std::vector{candidate}, 3);

  EXPECT_EQ(transaction->orders, CandidateGroup{earlier});
  EXPECT_FALSE(candidate->matched);
}

// The group holding taken is closer in date but is passed over because one of its members is
// already matched, and its other member is left unflagged.
TEST(MarkBestAsMatchedTest, PassesOverAGroupWithAMatchedMember) {
  const auto taken = make_candidate({"1", A, 0});
  taken->match();
  const auto near = make_candidate({"1", B, 0});
  const auto far = make_candidate({"2", A + B, 2});
  // mark_best_as_matched works on a Transaction object, so the pointer is dereferenced into a
  // local copy.
  Transaction transaction = *make_transaction({A + B, 0});

  mark_best_as_matched(transaction, {{taken, near}, {far}}, 3);

  EXPECT_EQ(transaction.orders, CandidateGroup{far});
  EXPECT_FALSE(near->matched);
}

// Keeps every increment in order, so the test can tell one step of 3 from three steps of 1.
class RecordingProgress final : public ProgressSink {
 public:
  void next(int increment) override { increments.push_back(increment); }
  void finish() override {}
  std::vector<int> increments;
};

TEST(MatchTransactionsProgressTest, AdvancesBySizeOfEachMatchedGroup) {
  const auto transactions =
      make_all(std::vector<TransactionRow>{{A + B + C, 0}, {A, 0}, {C, 9}}, make_transaction);
  const auto candidates = make_all(
      std::vector<CandidateRow>{{"1", A, 0}, {"2", A, 0}, {"2", B, 0}, {"2", C, 0}, {"3", C, 0}},
      make_candidate);
  RecordingProgress progress;

  match_transactions(transactions, candidates, 3, &progress);

  // Singles come first, so the second transaction takes order 1's A for a step of 1. Then order
  // 2's three lines fill the first transaction for a step of 3. The third transaction, nine days
  // out, adds nothing.
  EXPECT_EQ(progress.increments, (std::vector<int>{1, 3}));
}

// candidates is the number of candidates, and largest is the biggest group size expected for that
// number.
struct BoundCase {
  std::size_t candidates;
  int largest;
};

std::ostream& operator<<(std::ostream& out, const BoundCase& bound) {
  return out << bound.candidates << " candidates";
}

class LargestCombinationSizeTest : public testing::TestWithParam<BoundCase> {};

TEST_P(LargestCombinationSizeTest, KeepsEveryCombinationOfRealOrders) {
  EXPECT_EQ(largest_combination_size(GetParam().candidates), GetParam().largest);
}

// Up to 20 candidates every size is allowed. Past that the bound falls quickly, to 2 at 1448
// candidates and to 1 from 1449 on, even for a hundred million.
INSTANTIATE_TEST_SUITE_P(Bound, LargestCombinationSizeTest,
                         testing::Values(BoundCase{1, 1}, BoundCase{2, 2}, BoundCase{3, 3},
                                         BoundCase{20, 20}, BoundCase{21, 10}, BoundCase{30, 6},
                                         BoundCase{40, 5}, BoundCase{1448, 2}, BoundCase{1449, 1},
                                         BoundCase{100'000'000, 1}),
                         [](const auto& info) {
                           return "Candidates" + std::to_string(info.param.candidates);
                         });

// count refund lines of one order id, all dated BASE_DAY, costing $100, $101 and so on, so no two
// lines share an amount.
std::vector<RefundPtr> refund_lines(int count, const std::string& order_id) {
  std::vector<RefundPtr> refunds;
  for (int line = 0; line < count; ++line) {
    auto refund = std::make_shared<Refund>();
    refund->order_id = order_id;
    refund->total_refund_amount = (100 + line) * DOLLAR;
    refund->refund_date = BASE_DAY;
    refunds.push_back(refund);
  }
  return refunds;
}

TEST(MatchTransactionsBoundTest, AllTwentyLinesOfOneOrderMatchTogether) {
  const auto refunds = refund_lines(20, "1");
  const MicroUsd total = std::accumulate(
      refunds.begin(), refunds.end(), MicroUsd{0},
      [](MicroUsd sum, const RefundPtr& refund) { return sum + refund->total_refund_amount; });
  const auto transaction = make_transaction({-total, 0});

  // With 20 candidates every group size is allowed, so the transaction for the whole total matches
  // all twenty lines as one group.
  match_transactions({transaction}, refunds, 3);

  EXPECT_EQ(transaction->orders, CandidateGroup(refunds.begin(), refunds.end()));
}

TEST(MatchTransactionsBoundTest, ManyLinesOfOneOrderStillMatchTheFirstPair) {
  // $203 is lines 1+4 and lines 2+3; no single line is that much, no three lines that little.
  const auto refunds = refund_lines(30, "1");
  const auto transaction = make_transaction({-203 * DOLLAR, 0});

  match_transactions({transaction}, refunds, 3);

  EXPECT_EQ(transaction->orders, (CandidateGroup{refunds[0], refunds[3]}));
}

}  // namespace
}  // namespace brellow

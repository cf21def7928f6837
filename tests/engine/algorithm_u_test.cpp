/*
 * Tests the enumeration of the ways to split n items into m blocks. groupings_as_text drives
 * algorithm_u with letters and records each grouping as text, so exact orders can be compared with
 * expected lists, including edge cases with empty leading blocks. CheckingVisitor drives
 * for_each_grouping and replays each reported move on its own copy of the assignment. It checks
 * that each grouping is new, has no empty block, keeps the first item in block 0 and differs from
 * the previous grouping in one item. Count cases compare visits with Stirling numbers of the
 * second kind, and stop cases check that no move follows a stop.
 */
#include "brellow/engine/amazon/algorithm_u.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brellow {
namespace {

// Items are letters in input order; blocks are separated by bars: "ab|c".
std::vector<std::string> groupings_as_text(int n, int m) {
  std::vector<char> items;
  for (int j = 0; j < n; ++j) items.push_back(static_cast<char>('a' + j));
  std::vector<std::string> texts;
  // The callback returns next every time, so the whole enumeration is collected.
  algorithm_u(items, m, [&](std::vector<std::vector<char>> blocks) {
    std::string text;
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (b > 0) text += '|';
      text.append(blocks[b].begin(), blocks[b].end());
    }
    texts.push_back(text);
    return GroupingStep::next;
  });
  return texts;
}

struct OrderCase {
  int n;
  int m;
  std::vector<std::string> groupings;
};

class GroupingOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(GroupingOrderTest, ComeInGrayCodeOrder) {
  // The whole list is compared in order, so the same groupings in another order fail.
  EXPECT_EQ(groupings_as_text(GetParam().n, GetParam().m), GetParam().groupings);
}

INSTANTIATE_TEST_SUITE_P(
    AlgorithmU, GroupingOrderTest,
    testing::Values(OrderCase{3, 2, {"ab|c", "a|bc", "ac|b"}},
                    OrderCase{
                        4, 2, {"abc|d", "ac|bd", "a|bcd", "ab|cd", "abd|c", "ad|bc", "acd|b"}},
                    OrderCase{4, 3, {"ab|c|d", "a|bc|d", "ac|b|d", "a|b|cd", "a|bd|c", "ad|b|c"}},
                    OrderCase{4, 4, {"a|b|c|d"}},
                    // No blocks: nothing to hand out, whatever the items.
                    OrderCase{0, 0, {}}, OrderCase{3, 0, {}},
                    // One block takes everything, even nothing.
                    OrderCase{0, 1, {""}}, OrderCase{3, 1, {"abc"}},
                    // Fewer items than blocks: leading empty blocks, then one item each.
                    OrderCase{2, 4, {"||a|b"}}, OrderCase{1, 2, {"|a"}}, OrderCase{0, 2, {"|"}}));

TEST(AlgorithmUTest, FiveItemsIntoThreeBlocks) {
  const auto groupings = groupings_as_text(5, 3);
  // S(5,3) = 25. Only the first eight and the last three groupings are spelled out.
  ASSERT_EQ(groupings.size(), 25u);
  EXPECT_THAT(std::vector<std::string>(groupings.begin(), groupings.begin() + 8),
              testing::ElementsAre("abc|d|e", "ab|cd|e", "a|bcd|e", "ac|bd|e", "acd|b|e", "ad|bc|e",
                                   "abd|c|e", "ab|c|de"));
  EXPECT_THAT(std::vector<std::string>(groupings.end() - 3, groupings.end()),
              testing::ElementsAre("ae|b|cd", "ae|bd|c", "ade|b|c"));
}

// Replays the reported moves on its own copy of the assignment and checks every grouping.
struct CheckingVisitor {
  // replayed is indexed from 1 to n, with slot 0 unused, like the assignment passed to visit. It
  // starts with every entry at 0, so the moves reported before the first visit must build the
  // first grouping from that state.
  CheckingVisitor(int n, int blocks) : m(blocks), replayed(static_cast<size_t>(n) + 1, 0) {}

  int m;
  std::vector<int> replayed;
  std::vector<int> previous;
  std::set<std::vector<int>> seen;
  long visits = 0;
  long stop_after = -1;
  long moves_after_stop = 0;

  GroupingStep visit(BlockAssignment a) {
    const std::vector<int> current(a.begin(), a.end());
    EXPECT_EQ(current, replayed) << "moves reported do not add up to the grouping";
    EXPECT_TRUE(seen.insert(current).second) << "grouping handed out twice";
    EXPECT_EQ(current[1], 0) << "the first item is not in block 0";
    std::vector<int> block_sizes(static_cast<size_t>(m), 0);
    // Slot 0 is skipped, so only real items count toward block sizes.
    for (size_t j = 1; j < current.size(); ++j) ++block_sizes[static_cast<size_t>(current[j])];
    EXPECT_THAT(block_sizes, testing::Each(testing::Gt(0))) << "empty block";
    if (!previous.empty()) {
      int moved = 0;
      for (size_t j = 1; j < current.size(); ++j) moved += current[j] != previous[j] ? 1 : 0;
      EXPECT_EQ(moved, 1) << "consecutive groupings differ in more than one item";
    }
    previous = current;
    // visits is incremented before the comparison, so with stop_after = k the k-th visit returns
    // stop. With the default of -1 it never does.
    return ++visits == stop_after ? GroupingStep::stop : GroupingStep::next;
  }

  // A move reported after the stopping visit is counted in moves_after_stop. from must match the
  // replayed state, so a report that disagrees with the previous moves fails.
  void move(int item, int from, int to) {
    if (visits == stop_after) ++moves_after_stop;
    EXPECT_EQ(replayed[static_cast<size_t>(item)], from);
    replayed[static_cast<size_t>(item)] = to;
  }
};

struct CountCase {
  int n;
  int m;
  // For example, S(6,2) = 2^5 − 1 = 31: each of the other five items joins or leaves the first
  // item's block, minus the one split that leaves the second block empty.
  long stirling;  // groupings of n items into m non-empty blocks
};

class GroupingCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(GroupingCountTest, EveryGroupingOnceOneItemMovingAtATime) {
  const auto [n, m, stirling] = GetParam();
  CheckingVisitor visitor(n, m);
  // true means the enumeration ran to its end. The stop test below expects false once the visitor
  // stops it.
  EXPECT_TRUE(for_each_grouping(n, m, visitor));
  EXPECT_EQ(visitor.visits, stirling);
}

INSTANTIATE_TEST_SUITE_P(AlgorithmU, GroupingCountTest,
                         testing::Values(CountCase{6, 2, 31}, CountCase{7, 3, 301},
                                         CountCase{8, 4, 1701}, CountCase{9, 5, 6951},
                                         CountCase{10, 3, 9330}, CountCase{10, 7, 5880}));

class EarlyStopTest : public testing::TestWithParam<long> {};

TEST_P(EarlyStopTest, NothingHappensAfterTheVisitorStops) {
  CheckingVisitor visitor(10, 4);
  visitor.stop_after = GetParam();
  // 34105 is S(10,4), the very last grouping, so stopping on it must still give false.
  EXPECT_FALSE(for_each_grouping(10, 4, visitor));
  EXPECT_EQ(visitor.visits, GetParam());
  EXPECT_EQ(visitor.moves_after_stop, 0);
}

// The first grouping, the second, one far into the enumeration, and the last.
INSTANTIATE_TEST_SUITE_P(AlgorithmU, EarlyStopTest, testing::Values(1L, 2L, 1000L, 34105L));

}  // namespace
}  // namespace brellow

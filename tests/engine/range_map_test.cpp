/*
 * Checks lookups in a RangeMap of half-open ranges, where the low bound is included and the high
 * bound excluded, and an earlier entry shadows later ones. find returns a pointer or null, get
 * returns the value or a fallback, and construction rejects a range whose low bound is above its
 * high bound.
 */
#include "brellow/engine/ledger/range_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace brellow {
namespace {

// Worked: 20 falls outside teens because that high bound is excluded, so it reaches overlap. 40
// matches nothing, because a range with equal bounds holds no number.
const RangeMap<std::string> kMap{
    {10, 20, "teens"},
    {15, 30, "overlap"},  // shadowed where it overlaps the entry above
    {40, 40, "empty"},
    {-2.5, 0.5, "around zero"},
};

struct LookupCase {
  double number;
  std::optional<std::string> value;
};

class RangeMapLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(RangeMapLookupTest, FirstEntryHoldingTheNumberWins) {
  const std::string* found = kMap.find(GetParam().number);
  // A null pointer from find means no entry holds the number, which the case writes as nullopt.
  EXPECT_EQ(found != nullptr ? std::optional<std::string>(*found) : std::nullopt, GetParam().value);
  EXPECT_EQ(kMap.get(GetParam().number, "default"), GetParam().value.value_or("default"));
}

INSTANTIATE_TEST_SUITE_P(RangeMap, RangeMapLookupTest,
                         testing::Values(LookupCase{9.999, std::nullopt}, LookupCase{10, "teens"},
                                         LookupCase{19.5, "teens"}, LookupCase{20, "overlap"},
                                         LookupCase{29.999, "overlap"},
                                         LookupCase{30, std::nullopt}, LookupCase{40, std::nullopt},
                                         LookupCase{-2.5, "around zero"},
                                         LookupCase{0.5, std::nullopt}));

TEST(RangeMapTest, LowBoundAboveHighBoundIsRejected) {
  // Equal bounds are accepted, as kMap's {40, 40} entry shows; a low bound above the high bound
  // throws.
  EXPECT_THROW((RangeMap<int>{{1, 2, 0}, {5, 4, 1}}), std::invalid_argument);
}

}  // namespace
}  // namespace brellow

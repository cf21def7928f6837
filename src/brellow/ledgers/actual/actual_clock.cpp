/*
 * Builds and reads timestamps for Actual's hybrid logical clock, hands out new ones, and keeps the
 * merkle trie that the sync server compares with the client's. A timestamp's text is hashed with
 * murmur3_32 and inserted into the trie under the base-3 digits of its minute, and each node on
 * that path XORs the hash into its own. diff walks two such tries down the same digits to find the
 * earliest minute where they part, and millis_of_key turns that path back into milliseconds.
 * ActualClock keeps only the last timestamp it issued or observed, so incoming timestamps must be
 * observed before next is asked for one that comes after them.
 */
#include "brellow/ledgers/actual/actual_clock.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace brellow {
namespace {

constexpr long long MILLIS_PER_MINUTE = 60'000;
// The counter is printed as four hex digits, so it never goes past this value; next moves on to
// the following millisecond instead.
constexpr int MAX_COUNTER = 0xFFFF;

// Accepts only the exact 24-character form with milliseconds and a trailing Z; any other length,
// separator or offset gives none.
std::optional<long long> millis_of_iso(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ"
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](size_t at, size_t length) -> std::optional<int> {
    int value = 0;
    const auto* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + length, value);
    if (error != std::errc() || end != begin + length) return std::nullopt;
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  const auto millis = number(20, 3);
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  std::tm parts{};
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // timegm reads the fields as UTC, so the local time zone plays no part; the milliseconds are
  // added after the seconds are scaled.
  return static_cast<long long>(timegm(&parts)) * 1000 + *millis;
}

std::string iso_of_millis(long long millis) {
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", parts.tm_year + 1900,
                     parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                     millis % 1000);
}

// Minutes since the epoch in base 3: the trie's path to a timestamp.
std::string trie_key(long long millis) {
  // Seconds and milliseconds are dropped, so all timestamps within one minute share a path: 600000
  // ms is 10 minutes, which gives the key "101".
  long long minutes = millis / MILLIS_PER_MINUTE;
  if (minutes == 0) return "0";
  std::string key;
  for (; minutes > 0; minutes /= 3) key.insert(key.begin(), static_cast<char>('0' + minutes % 3));
  return key;
}

long long millis_of_key(const std::string& key) {
  long long minutes = 0;
  // Reads the key as the leading digits of a 16-digit base-3 number and fills the rest with zeros,
  // which gives the first minute under that node: "12" becomes 5·3^14 minutes.
  for (size_t i = 0; i < 16; ++i) minutes = minutes * 3 + (i < key.size() ? key[i] - '0' : 0);
  return minutes * MILLIS_PER_MINUTE;
}

// JavaScript's `^` works on signed 32-bit numbers, so hashes in the JSON are signed.
std::int32_t hash_of(const nlohmann::json& node) {
  // A missing or non-numeric hash counts as 0, which leaves XOR unchanged, so a new node starts
  // from nothing.
  const auto found = node.find("hash");
  if (found == node.end() || !found->is_number()) return 0;
  return static_cast<std::int32_t>(found->get<long long>());
}

std::vector<std::string> child_keys(const nlohmann::json& node) {
  std::vector<std::string> keys;
  for (const char* key : {"0", "1", "2"}) {
    if (node.is_object() && node.contains(key)) keys.emplace_back(key);
  }
  return keys;
}

}  // namespace

// Needs at least 30 characters: 24 of time, a dash, four of counter and a dash, with a node that
// may be empty.
std::optional<ActualTimestamp> ActualTimestamp::parse(std::string_view text) {
  // The ISO time has two dashes of its own: time-counter-node.
  if (text.size() < 24 + 1 + 4 + 1 || text[24] != '-' || text[29] != '-') return std::nullopt;
  const auto millis = millis_of_iso(text.substr(0, 24));
  int counter = 0;
  const auto counter_text = text.substr(25, 4);
  const auto [end, error] =
      std::from_chars(counter_text.data(), counter_text.data() + 4, counter, 16);
  const auto node = text.substr(30);
  // A node longer than 16 characters or one holding a dash is refused, so text() can pad every
  // node to exactly 16.
  if (!millis || error != std::errc() || end != counter_text.data() + 4 || node.size() > 16 ||
      node.find('-') != std::string_view::npos) {
    return std::nullopt;
  }
  return ActualTimestamp{*millis, counter, std::string(node)};
}

std::string ActualTimestamp::text() const {
  // A shorter node gets leading zeros up to 16 characters, so "ab" is written as fourteen zeros
  // and then "ab"; the counter is printed as four places of upper-case hex.
  std::string padded_node = std::string(16 - std::min<size_t>(16, node.size()), '0') + node;
  return fmt::format("{}-{:04X}-{}", iso_of_millis(millis), counter, padded_node);
}

std::string new_actual_node_id() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("Could not draw random bytes for an Actual Budget node id");
  }
  std::string id;
  for (const unsigned char byte : bytes) id += fmt::format("{:02x}", byte);
  return id;
}

ActualClock::ActualClock(std::string node) : last_{0, 0, std::move(node)} {}

void ActualClock::observe(const ActualTimestamp& seen) {
  // Only the time and counter are taken from a seen timestamp, and the node id stays this clock's
  // own; an older or equal timestamp changes nothing.
  if (seen.millis > last_.millis || (seen.millis == last_.millis && seen.counter > last_.counter)) {
    last_.millis = seen.millis;
    last_.counter = seen.counter;
  }
}

ActualTimestamp ActualClock::next(long long now_millis) {
  // When the wall time is at or behind the last time, that time is kept and the counter climbs:
  // last 1000 ms with counter 3 and now 900 gives 1000 ms with counter 4.
  if (now_millis > last_.millis) {
    last_.millis = now_millis;
    last_.counter = 0;
  } else if (++last_.counter > MAX_COUNTER) {
    // A full counter moves on by a millisecond rather than repeat a timestamp.
    ++last_.millis;
    last_.counter = 0;
  }
  return last_;
}

ActualMerkle::ActualMerkle(nlohmann::json trie) : trie_(std::move(trie)) {
  if (!trie_.is_object()) trie_ = nlohmann::json::object();
}

void ActualMerkle::insert(const ActualTimestamp& timestamp) {
  const auto hash = static_cast<std::int32_t>(murmur3_32(timestamp.text()));
  // The root and every node on the path XOR the same hash in, so inserting the same timestamp
  // twice restores the earlier hashes.
  nlohmann::json* node = &trie_;
  (*node)["hash"] = hash_of(*node) ^ hash;
  for (const char step : trie_key(timestamp.millis)) {
    nlohmann::json& child = (*node)[std::string(1, step)];
    if (!child.is_object()) child = nlohmann::json::object();
    child["hash"] = hash_of(child) ^ hash;
    node = &child;
  }
}

std::optional<long long> ActualMerkle::diff(const nlohmann::json& one, const nlohmann::json& other) {
  if (hash_of(one) == hash_of(other)) return std::nullopt;
  const nlohmann::json* a = &one;
  const nlohmann::json* b = &other;
  const nlohmann::json empty = nlohmann::json::object();
  std::string key;
  for (;;) {
    std::vector<std::string> keys = child_keys(*a);
    for (auto& k : child_keys(*b)) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    std::optional<std::string> differing;
    for (const auto& k : keys) {
      // Children are checked in digit order, and the first one missing on either side ends the
      // scan, so the walk stops at this node.
      if (!a->contains(k) || !b->contains(k)) break;
      if (hash_of((*a)[k]) != hash_of((*b)[k])) {
        differing = k;
        break;
      }
    }
    // When no child differs, the answer is the first minute under the path walked so far; an empty
    // path gives 0.
    if (!differing) return millis_of_key(key);
    key += *differing;
    a = a->contains(*differing) ? &(*a)[*differing] : &empty;
    b = b->contains(*differing) ? &(*b)[*differing] : &empty;
  }
}

std::uint32_t murmur3_32(std::string_view text) {
  constexpr std::uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
  auto rotl = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  std::uint32_t h = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t blocks = text.size() / 4;
  for (size_t i = 0; i < blocks; ++i) {
    std::uint32_t k = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                      (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
    k = rotl(k * c1, 15) * c2;
    h = rotl(h ^ k, 13) * 5 + 0xe6546b64;
  }
  std::uint32_t k = 0;
  const unsigned char* tail = bytes + 4 * blocks;
  // The one to three bytes left after the blocks are mixed in once, without the rotate-and-add
  // step that each block gets.
  switch (text.size() & 3) {
    case 3: k ^= tail[2] << 16; [[fallthrough]];
    case 2: k ^= tail[1] << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      h ^= rotl(k * c1, 15) * c2;
  }
  h ^= static_cast<std::uint32_t>(text.size());
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

}  // namespace brellow

#pragma once

// Actual's hybrid logical clock and the merkle trie of message times that its sync server
// compares with a client's to tell what the client misses (docs/actual-sync.md).
//   timestamp: "2026-12-16T19:56:57.000Z-0001-a1b2c3d4e5f60718"
//              (UTC time to the millisecond, a hex counter, the writing node's id)

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brellow {

struct ActualTimestamp {
  long long millis = 0;
  int counter = 0;
  std::string node;

  static std::optional<ActualTimestamp> parse(std::string_view text);
  std::string text() const;
};

// Sixteen hex digits from a random source, as Actual makes a node's id.
std::string new_actual_node_id();

// Hands out increasing timestamps of one node that come after every one it has seen.
class ActualClock {
 public:
  explicit ActualClock(std::string node);
  void observe(const ActualTimestamp& seen);
  // The next timestamp at the given wall time (milliseconds since the epoch).
  ActualTimestamp next(long long now_millis);

 private:
  ActualTimestamp last_;
};

// The trie as Actual keeps it in JSON: {"hash": n, "0": {...}, "1": {...}, "2": {...}}.
class ActualMerkle {
 public:
  explicit ActualMerkle(nlohmann::json trie = nlohmann::json::object());
  void insert(const ActualTimestamp& timestamp);
  // The time (milliseconds) from which the two tries differ; none when they agree.
  static std::optional<long long> diff(const nlohmann::json& one, const nlohmann::json& other);
  const nlohmann::json& trie() const { return trie_; }

 private:
  nlohmann::json trie_;
};

// MurmurHash3 (x86, 32 bits, seed 0) of the text's bytes.
std::uint32_t murmur3_32(std::string_view text);

}  // namespace brellow

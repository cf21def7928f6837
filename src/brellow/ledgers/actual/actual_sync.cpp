/*
 * Carries Actual sync messages as protobuf SyncRequest and SyncResponse. exchange encodes the
 * outgoing messages, sealed when there is a key, sends them and decodes the answer. It applies the
 * received messages and brellow's own to the copy and returns the server's merkle trie. catch_up
 * then repeats empty exchanges from the first differing time until the copy's trie matches, for at
 * most MAX_CATCH_UP_ROUNDS. pull starts from the copy's last sync time, push from its first
 * message's timestamp.
 */
#include "brellow/ledgers/actual/actual_sync.h"

#include <fmt/format.h>

#include "brellow/ledgers/actual/actual_records.h"
#include "actual_sync.pb.h"

namespace brellow {
namespace {

// Actual's own client gives up after as many rounds that do not agree.
constexpr int MAX_CATCH_UP_ROUNDS = 100;

}  // namespace

ActualSync::ActualSync(ActualServerApi& server, ActualSyncTarget target, const ActualKey* key,
                       std::string server_version)
    : server_(server), target_(std::move(target)), key_(key),
      server_version_(std::move(server_version)) {}

// Every unreadable answer ends here with the server's version in the message, so the report can
// name which server sent it.
void ActualSync::undecodable(const std::string& what) const {
  throw ActualLedgerError(fmt::format(
      "The Actual Budget server (version {}) sent a sync answer that brellow cannot read: {}. "
      "Nothing was written; update brellow, or tell its developers",
      server_version_, what));
}

// The timestamp always stays in the envelope as plain text. Only the dataset, row, column and
// value are sealed, as a serialised Message inside an EncryptedData.
std::string ActualSync::encode(const std::string& since,
                               const std::vector<ActualMessage>& messages) const {
  actual_sync::SyncRequest request;
  request.set_fileid(target_.file_id);
  request.set_groupid(target_.group_id);
  request.set_keyid(target_.key_id);
  request.set_since(since);
  for (const auto& message : messages) {
    actual_sync::Message content;
    content.set_dataset(message.dataset);
    content.set_row(message.row);
    content.set_column(message.column);
    content.set_value(message.value);
    auto* envelope = request.add_messages();
    envelope->set_timestamp(message.timestamp.text());
    if (key_) {
      const ActualSealed sealed = key_->seal(content.SerializeAsString());
      actual_sync::EncryptedData encrypted;
      encrypted.set_iv(sealed.iv);
      encrypted.set_authtag(sealed.auth_tag);
      encrypted.set_data(sealed.data);
      envelope->set_isencrypted(true);
      envelope->set_content(encrypted.SerializeAsString());
    } else {
      envelope->set_content(content.SerializeAsString());
    }
  }
  return request.SerializeAsString();
}

std::vector<ActualMessage> ActualSync::decode(const std::string& answer,
                                              nlohmann::json& merkle) const {
  actual_sync::SyncResponse response;
  if (!response.ParseFromString(answer)) undecodable("the answer is not a sync response");
  // Parsing without a callback and without exceptions gives a discarded value for bad JSON. That
  // value is not an object, so the check below catches it.
  merkle = nlohmann::json::parse(response.merkle(), nullptr, false);
  if (!merkle.is_object()) undecodable("its merkle trie is not JSON");
  std::vector<ActualMessage> messages;
  messages.reserve(static_cast<size_t>(response.messages_size()));
  for (const auto& envelope : response.messages()) {
    const auto timestamp = ActualTimestamp::parse(envelope.timestamp());
    if (!timestamp) undecodable(fmt::format("the timestamp \"{}\"", envelope.timestamp()));
    std::string content = envelope.content();
    // Opened content is parsed as a Message exactly like plain content. A missing key or a failed
    // open gets its own ActualLedgerError rather than undecodable.
    if (envelope.isencrypted()) {
      actual_sync::EncryptedData encrypted;
      if (!encrypted.ParseFromString(content)) undecodable("an encrypted message");
      if (!key_) {
        throw ActualLedgerError(
            "The Actual Budget budget sent encrypted changes but brellow has no key for it");
      }
      auto opened = key_->open({encrypted.iv(), encrypted.authtag(), encrypted.data()});
      if (!opened) {
        throw ActualLedgerError(
            "The Actual Budget budget's changes cannot be decrypted with its key: the "
            "encryption password may have changed since the budget was opened");
      }
      content = std::move(*opened);
    }
    actual_sync::Message message;
    if (!message.ParseFromString(content)) undecodable("a message");
    messages.push_back({*timestamp, message.dataset(), message.row(), message.column(),
                        message.value()});
  }
  return messages;
}

nlohmann::json ActualSync::exchange(ActualBudgetFile& file, const std::string& since,
                                    const std::vector<ActualMessage>& messages) {
  const std::string answer = server_.sync(encode(since, messages));
  nlohmann::json merkle;
  auto received = decode(answer, merkle);
  // brellow's own messages are applied after those received and in the same call, so the copy
  // holds them without waiting for the server to send them back.
  received.insert(received.end(), messages.begin(), messages.end());
  file.apply(received);
  return merkle;
}

void ActualSync::catch_up(ActualBudgetFile& file, nlohmann::json server_merkle) {
  for (int round = 0; round < MAX_CATCH_UP_ROUNDS; ++round) {
    // diff gives the first time at which the tries differ, or nothing when they agree. That time
    // becomes a timestamp with counter 0 and node "0", which asks for every message since it. Each
    // round sends no messages of its own.
    const auto differs = ActualMerkle::diff(server_merkle, file.merkle().trie());
    if (!differs) return;
    server_merkle = exchange(file, ActualTimestamp{*differs, 0, "0"}.text(), {});
  }
  throw ActualLedgerError(fmt::format(
      "The budget's copy does not agree with the Actual Budget server (version {}) after {} "
      "rounds of sync; nothing was written. Try again later",
      server_version_, MAX_CATCH_UP_ROUNDS));
}

void ActualSync::pull(ActualBudgetFile& file) {
  // The first exchange asks for everything since the copy's recorded last sync; catch_up then
  // closes any gap the trie comparison still finds.
  catch_up(file, exchange(file, file.last_synced(), {}));
}

void ActualSync::push(ActualBudgetFile& file, const std::vector<ActualMessage>& messages) {
  if (messages.empty()) return;
  // An empty list sends nothing. Otherwise the first message's timestamp serves as since, so the
  // answer covers what others wrote from then on.
  const std::string since = messages.front().timestamp.text();
  catch_up(file, exchange(file, since, messages));
}

}  // namespace brellow

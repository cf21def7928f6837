/*
 * Opens one Actual budget for brellow and keeps it current. The constructor signs in, picks the
 * budget from the server's list, and derives and tests the key when the listing shows one. It then
 * downloads and opens the file and pulls every change the copy lacks. write pulls again, turns
 * each update into cell changes and stamps them with a clock seeded from the copy's latest
 * timestamp. It pushes all of them in one request, then reads each update back from the refreshed
 * copy. Helpers build sealed data from the server's base64 metadata and list budget names for
 * errors.
 */
#include "brellow/ledgers/actual/actual_session.h"

#include <fmt/format.h>

#include <chrono>

#include "brellow/ledgers/actual/actual_records.h"

namespace brellow {
namespace {

// Wall-clock milliseconds since the epoch, handed to the clock for every stamp made in one write.
long long now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing or non-string member gives an empty string rather than throwing, so incomplete
// metadata yields empty iv or authTag bytes.
std::string text_of(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only iv and authTag are base64-decoded here; the caller decodes the data itself when it needs
// to. The key test does so at the constructor, while the downloaded file is passed as received.
ActualSealed sealed_of(const std::string& data, const nlohmann::json& meta) {
  return {base64_decode(text_of(meta, "iv")), base64_decode(text_of(meta, "authTag")), data};
}

// Two files named A and B give "A", "B" each in double quotes; an empty list gives "none".
std::string list_of_names(const std::vector<ActualRemoteFile>& files) {
  std::string names;
  for (const auto& file : files) names += (names.empty() ? "\"" : ", \"") + file.name + "\"";
  return names.empty() ? "none" : names;
}

}  // namespace

// Ids are tried against every file before any name is compared, so an exact sync or file id wins
// even when another budget is named like it. With two budgets of the wanted name, the error lists
// both group ids, separated by commas.
const ActualRemoteFile& find_actual_budget(const std::vector<ActualRemoteFile>& files,
                                           const std::string& wanted) {
  for (const auto& file : files) {
    if (file.group_id == wanted || file.file_id == wanted) return file;
  }
  std::vector<const ActualRemoteFile*> named;
  for (const auto& file : files) {
    if (file.name == wanted) named.push_back(&file);
  }
  if (named.size() == 1) return *named.front();
  if (named.size() > 1) {
    std::string ids;
    for (const auto* file : named) ids += (ids.empty() ? "" : ", ") + file->group_id;
    throw ActualLedgerError(fmt::format(
        "Several budgets on the server are named \"{}\"; give the sync id of the one to use ({})",
        wanted, ids));
  }
  throw ActualLedgerError(fmt::format(
      "The server has no budget named \"{}\" and none with that sync id; its budgets: {}", wanted,
      list_of_names(files)));
}

ActualSession::ActualSession(const std::string& server_url, const std::string& password,
                             const std::string& budget, const ActualKeyQuestion& ask_key,
                             const std::filesystem::path& folder)
    : server_(server_url) {
  // Sign-in comes before any other call. The version is read right away so the file and the sync
  // can name it in their errors.
  server_.login(password);
  server_version_ = server_.version();
  std::vector<ActualRemoteFile> files;
  files = server_.files();
  // Files without a group id are dropped before the search, so neither a name nor an empty wanted
  // value can select them.
  std::erase_if(files, [](const ActualRemoteFile& file) { return file.group_id.empty(); });
  remote_ = find_actual_budget(files, budget);
  // The key is asked for only when the listing names a key id. An empty answer ends with
  // ActualWrongKey before the key endpoint is contacted.
  if (remote_.encrypt_key_id) {
    const std::string password_of_key = ask_key();
    if (password_of_key.empty()) {
      throw ActualWrongKey(fmt::format("The budget \"{}\" is end-to-end encrypted", remote_.name));
    }
    const ActualKeyInfo info = server_.key_info(remote_.file_id);
    key_ = ActualKey::derive(password_of_key, info.salt);
    // The password is tested here only when the server gives a test with meta. Without one the
    // derived key is kept, and a wrong key shows up when download cannot open the file.
    if (info.test && info.test->contains("meta") &&
        !key_->open(sealed_of(base64_decode(text_of(*info.test, "value")), (*info.test)["meta"]))) {
      throw ActualWrongKey("The encryption password is wrong");
    }
  }
  // download needs key_, which is set above. The sync keeps a pointer into key_, so key_ must
  // outlive sync_; key_ is assigned only in this constructor.
  file_ = std::make_unique<ActualBudgetFile>(download(), folder, server_version_);
  sync_ = std::make_unique<ActualSync>(
      server_, ActualSyncTarget{remote_.file_id, remote_.group_id, remote_.encrypt_key_id.value_or("")},
      key_ ? &*key_ : nullptr, server_version_);
  // The constructor ends with a pull, so file() already reflects what the server holds.
  sync_->pull(*file_);
}

// Whether to decrypt is decided by file_info's encrypt_meta, not by the listing's key id. An
// encrypted file without a key, or one the key cannot open, is ActualWrongKey.
std::string ActualSession::download() {
  const ActualFileInfo info = server_.file_info(remote_.file_id);
  std::string content = server_.download(remote_.file_id);
  if (!info.encrypt_meta) return content;
  if (!key_) {
    throw ActualWrongKey(fmt::format("The budget \"{}\" is end-to-end encrypted", remote_.name));
  }
  auto opened = key_->open(sealed_of(content, *info.encrypt_meta));
  if (!opened) throw ActualWrongKey("The encryption password is wrong");
  return std::move(*opened);
}

// The clock is made on the first write only, with a fresh node id. It is first shown the copy's
// latest timestamp, so it can continue from the newest stamp already in the copy; each change then
// takes next(now).
std::vector<ActualMessage> ActualSession::stamped(const std::vector<ActualCellChange>& changes) {
  if (!clock_) {
    clock_.emplace(new_actual_node_id());
    if (const auto latest = file_->latest()) clock_->observe(*latest);
  }
  std::vector<ActualMessage> messages;
  messages.reserve(changes.size());
  for (const auto& change : changes) {
    messages.push_back(
        {clock_->next(now_millis()), change.dataset, change.row, change.column, change.value});
  }
  return messages;
}

ActualSession::Written ActualSession::write(const std::vector<nlohmann::json>& requests) {
  // The copy first learns what others changed meanwhile, so the checks see it.
  sync_->pull(*file_);
  Written written;
  std::vector<ActualCellChange> changes;
  size_t sendable = 0;
  // The first request that throws ActualLedgerError ends the loop, and sendable counts the
  // requests before it. Their changes are still pushed. Other exceptions, such as a request
  // without an id, leave write without pushing anything.
  for (const auto& request : requests) {
    const std::string id = request.at("id").get<std::string>();
    const auto current = file_->transaction(id);
    try {
      if (!current) throw ActualLedgerError(fmt::format("Transaction {} is not in the budget", id));
      auto more = actual_cell_changes(request, *current, new_actual_row_id);
      changes.insert(changes.end(), more.begin(), more.end());
    } catch (const ActualLedgerError& error) {
      written.failure = error.what();
      break;
    }
    ++sendable;
  }
  // push returns at once when there are no changes, as when the very first request is rejected.
  sync_->push(*file_, stamped(changes));
  // Only the sendable requests are read back, in order, and the first that does not match ends the
  // count. With three requests where the second is rejected, sendable is 1; if the first then does
  // not read back, failure is replaced by the not-saved message and applied stays 0.
  for (size_t i = 0; i < sendable; ++i) {
    const std::string id = requests[i].at("id").get<std::string>();
    const auto stored = file_->transaction(id);
    if (!stored || !actual_update_landed(requests[i], *stored)) {
      written.failure = fmt::format("The update of transaction {} was not saved by the budget", id);
      break;
    }
    ++written.applied;
  }
  return written;
}

}  // namespace brellow

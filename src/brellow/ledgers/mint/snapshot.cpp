/*
 * Saves a list of transaction records and a category map as two JSON files, named by an epoch, in
 * one directory, and reads such a pair back. Writing builds each file's complete text in memory,
 * stages both through StagedFile, and commits neither until both have been built and staged.
 * Reading loads a whole file and feeds it to a SAX parser that hands each list entry to a callback
 * as soon as that entry closes. The format and version of the rest of the document are checked
 * before any error in an entry is reported. Every failure surfaces as a SnapshotError whose
 * message starts with the quoted file path.
 */
#include "brellow/ledgers/mint/snapshot.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/staged_file.h"

namespace brellow {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Written into every file. On reading, versions below 1 or above this value are refused.
constexpr int kFormatVersion = 1;

// The format string is what keeps a categories file from being read as a transactions file, and
// the reverse.
struct FileKind {
  std::string_view format;  // the "format" member
  std::string_view list;    // the member holding the entries
  std::string_view entry;   // one entry, for messages
};
constexpr FileKind kTransactionsFile{"brellow-transactions", "transactions", "transaction"};
constexpr FileKind kCategoriesFile{"brellow-categories", "categories", "category"};

std::string quoted(const fs::path& file) {
  return fmt::format("\"{}\"", file.string());
}

[[noreturn]] void fail_on_file(const fs::path& file, std::string_view what) {
  throw SnapshotError(fmt::format("Mint snapshot file {}: {}", quoted(file), what));
}

// action: "written", "read", "replaced".
[[noreturn]] void fail_system_call(const fs::path& file, std::string_view action,
                                   int error_number) {
  // Turns the saved errno into its standard text, for example "No such file or directory" for
  // ENOENT.
  fail_on_file(
      file, fmt::format("cannot be {}: {}", action, std::generic_category().message(error_number)));
}

// ---- Writing ----

ordered_json transaction_entry(const TransactionPtr& record) {
  return transaction_json(*record);
}

// ordered_json keeps "name" ahead of "id" in the output, so a category is written as
// {"name":"Food","id":7} and read back through the same two members.
ordered_json category_entry(const CategoryMap::Entry& category) {
  ordered_json entry;
  entry["name"] = category.first;
  entry["id"] = category.second;
  return entry;
}

// One entry per line, so a person can read and compare the file without a JSON viewer.
std::string document_text(const FileKind& kind, std::span<const ordered_json> entries) {
  // The doubled braces are literal braces for fmt. Two entries produce `{"format":
  // "brellow-transactions", "version": 1, "transactions": [`, then each entry on its own line
  // indented by two spaces and separated by commas, then `]}` on its own line. An empty list
  // produces `[]}` on the first line.
  std::string text = fmt::format(R"({{"format": "{}", "version": {}, "{}": [)", kind.format,
                                 kFormatVersion, kind.list);
  for (size_t i = 0; i < entries.size(); ++i) {
    text += i == 0 ? "\n  " : ",\n  ";
    text += entries[i].dump();
  }
  text += entries.empty() ? "]}\n" : "\n]}\n";
  return text;
}

// All entries are converted before any text is produced. Only the dump step is guarded, because it
// throws json::exception on a string that is not valid UTF-8; that failure is re-raised as a
// SnapshotError naming the target file.
template <typename Record, typename ToEntry>
std::string file_text(const FileKind& kind, std::span<const Record> records, ToEntry to_entry,
                      const fs::path& file) {
  std::vector<ordered_json> entries;
  entries.reserve(records.size());
  for (const auto& record : records) entries.push_back(to_entry(record));
  try {
    return document_text(kind, entries);
  } catch (const json::exception& failure) {  // text that is not UTF-8
    fail_on_file(file, fmt::format("cannot be written: {}", failure.what()));
  }
}

void create_snapshot_directory(const fs::path& directory) {
  std::error_code error;
  // Succeeds without error when the directory already exists.
  fs::create_directories(directory, error);
  if (error) {
    throw SnapshotError(fmt::format("Cannot create the Mint snapshot directory {}: {}",
                                    quoted(directory), error.message()));
  }
}

// ---- Reading ----

std::string read_file(const fs::path& file) {
  // O_CLOEXEC keeps the descriptor from being inherited by child processes started while the file
  // is open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_system_call(file, "read", errno);
  std::string content;
  struct stat status {};
  // The size from fstat only reserves memory. The loop below still reads until read returns 0, so
  // a file that changes size while being read is read to its actual end.
  if (::fstat(fd, &status) == 0 && status.st_size > 0) {
    content.reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, since close may overwrite it.
      const int error = errno;
      ::close(fd);
      fail_system_call(file, "read", error);
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  ::close(fd);
  return content;
}

// Builds a snapshot document from parser events, except the entries of its list: each entry
// is built on its own and handed to on_entry as soon as it is complete, so that a large
// snapshot never exists as one JSON tree beside the records made from it.
class StreamingSnapshotParser : public nlohmann::json_sax<json> {
 public:
  using EntryHandler = std::function<void(const json& entry, size_t position)>;

  // kind_ is kept by reference, so the FileKind must outlive the parser. The two constants in this
  // file always do.
  StreamingSnapshotParser(const FileKind& kind, EntryHandler on_entry)
      : kind_(kind), on_entry_(std::move(on_entry)) {}

  // Everything but the list's entries; the list itself is left empty.
  const json& document() const { return document_; }
  const std::optional<std::string>& syntax_error() const { return syntax_error_; }

  // Every scalar goes through add_scalar, so a bare scalar placed directly in the list counts as a
  // complete entry at once.
  bool null() override { return add_scalar(nullptr); }
  bool boolean(bool value) override { return add_scalar(value); }
  bool number_integer(number_integer_t value) override { return add_scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return add_scalar(value); }
  bool number_float(number_float_t value, const string_t&) override { return add_scalar(value); }
  bool string(string_t& value) override { return add_scalar(std::move(value)); }
  bool binary(binary_t& value) override { return add_scalar(std::move(value)); }

  // The new object is placed first and then opened, so the values that follow land inside it.
  bool start_object(std::size_t) override {
    open_.push_back(&add(json::object()));
    return true;
  }
  // Only the latest key is kept. It is used by the next value added to an object, and each
  // member's key event comes before that member's value.
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close_container(); }

  bool start_array(std::size_t) override {
    // Only an array that is the value of the top-level member named after the list (for example
    // "transactions") is treated as the list. Arrays nested deeper under the same key are ordinary
    // values.
    const bool is_list = open_.size() == 1 && open_.back()->is_object() && key_ == kind_.list;
    json& array = add(json::array());
    if (is_list) list_ = &array;
    open_.push_back(&array);
    return true;
  }
  bool end_array() override { return close_container(); }

  // Returning false stops sax_parse. The message is kept so read_entries can report it with the
  // file's name.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    syntax_error_ = failure.what();
    return false;
  }

 private:
  // True only when the innermost open container is the list itself, meaning the next value is a
  // whole entry. While an entry's own members are being built, the innermost container is that
  // entry.
  bool in_list() const { return list_ != nullptr && !open_.empty() && open_.back() == list_; }

  // Where the next value goes: the document, the entry being built or its container.
  json& add(json&& value) {
    // The first value becomes the whole document. A value at list level goes into entry_ instead
    // of the list array, so the list stays empty and only one entry is held at a time.
    if (open_.empty()) return document_ = std::move(value);
    if (in_list()) return entry_ = std::move(value);
    json& container = *open_.back();
    if (container.is_array()) {
      // The pointer to this child is stored in open_. It stays valid because nothing more is added
      // to the parent until the child has closed.
      container.push_back(std::move(value));
      return container.back();
    }
    return container[key_] = std::move(value);
  }

  bool add_scalar(json&& value) {
    const bool is_entry = in_list();
    add(std::move(value));
    if (is_entry) hand_over_entry();
    return true;
  }

  // After the pop, if the innermost container is the list, the container just closed was an entry.
  // Closing the list itself leaves the document innermost, so the list is never handed over.
  bool close_container() {
    open_.pop_back();
    if (in_list()) hand_over_entry();
    return true;
  }

  void hand_over_entry() {
    // Positions count from 0 in file order. Resetting entry_ afterwards releases the finished
    // entry before the next one is built.
    on_entry_(entry_, entry_count_++);
    entry_ = nullptr;
  }

  const FileKind& kind_;
  EntryHandler on_entry_;
  json document_;
  std::vector<json*> open_;  // the containers being built, innermost last
  json* list_ = nullptr;
  json entry_;
  string_t key_;
  size_t entry_count_ = 0;
  std::optional<std::string> syntax_error_;
};

// Checks that the file is complete JSON of the expected kind and a version this program reads,
// and hands each entry of its list to on_entry in order. An error in an entry is reported
// only once the file is known to be of the expected kind.
void read_entries(const fs::path& file, const FileKind& kind,
                  const StreamingSnapshotParser::EntryHandler& on_entry) {
  // Keeps only the first SnapshotError; later entries are skipped. Exceptions of any other type
  // are not caught here and propagate out of sax_parse.
  std::exception_ptr entry_error;
  StreamingSnapshotParser parser(kind, [&](const json& entry, size_t position) {
    if (entry_error) return;
    try {
      on_entry(entry, position);
    } catch (const SnapshotError&) {
      entry_error = std::current_exception();
    }
  });
  const std::string content = read_file(file);
  json::sax_parse(content.begin(), content.end(), &parser);
  if (parser.syntax_error()) {
    fail_on_file(file, fmt::format("is not complete JSON (it may be truncated): {}",
                                   *parser.syntax_error()));
  }
  const json& document = parser.document();
  // A document that is not an object is treated the same as one whose "format" is missing.
  const auto format = document.is_object() ? document.find("format") : document.end();
  if (format == document.end() || !format->is_string() ||
      format->get_ref<const std::string&>() != kind.format) {
    fail_on_file(file, fmt::format("is not a snapshot of Mint {} (\"format\" is not \"{}\")",
                                   kind.list, kind.format));
  }
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer() || *version < 1) {
    fail_on_file(file, "has no valid format \"version\"");
  }
  if (*version > kFormatVersion) {
    fail_on_file(file, fmt::format("was written in format version {} by a newer brellow; this "
                                   "one reads version {}",
                                   version->dump(), kFormatVersion));
  }
  // The parser leaves this array empty, so only its presence and type are checked here.
  const auto entries = document.find(kind.list);
  if (entries == document.end() || !entries->is_array()) {
    fail_on_file(file, fmt::format("has no list of \"{}\"", kind.list));
  }
  // Reached only after the whole-file checks pass, so a file of the wrong kind is reported as such
  // rather than through an error in its first entry.
  if (entry_error) std::rethrow_exception(entry_error);
}

// The members of one entry, checked for type, with the entry named in messages.
class EntryReader {
 public:
  // Labels are one-based, for example "transaction 3 (id 981)". The id is added only when it is a
  // string or a number.
  EntryReader(const json& entry, const fs::path& file, const FileKind& kind, size_t position)
      : entry_(entry), file_(file), label_(fmt::format("{} {}", kind.entry, position + 1)) {
    if (!entry_.is_object()) fail(fmt::format("is a JSON {}, not an object", entry_.type_name()));
    if (const auto id = entry_.find("id");
        id != entry_.end() && (id->is_string() || id->is_number())) {
      label_ += fmt::format(" (id {})", identifier_text(*id));
    }
  }

  bool has(std::string_view name) const { return entry_.contains(name); }

  std::string text(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_string()) fail_type(name, "a string");
    return v.get<std::string>();
  }

  bool flag(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_boolean()) fail_type(name, "true or false");
    return v.get<bool>();
  }

  json identifier(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_string() && !v.is_number()) fail_type(name, "a string or a number");
    return v;
  }

  Date date(std::string_view name) const {
    const json& v = value(name);
    const auto date =
        v.is_string() ? parse_iso_date(v.get_ref<const std::string&>()) : std::nullopt;
    if (!date) fail_type(name, "a date \"YYYY-MM-DD\"");
    return *date;
  }

  // Accepts any JSON number. The amount is read as stored and is not derived from is_debit.
  MicroUsd number(std::string_view name) const {
    const json& v = value(name);
    if (!v.is_number()) fail_type(name, "a number");
    return v.get<MicroUsd>();
  }

  long long whole_number(std::string_view name) const {
    const json& v = value(name);
    // Floating-point values such as 3.0 are refused. Unsigned values above the long long maximum
    // are also refused, for example 9223372036854775808, which would not fit.
    const bool fits = v.is_number_integer() &&
                      (!v.is_number_unsigned() ||
                       v.get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<long long>::max()));
    if (!fits) fail_type(name, "a whole number");
    return v.get<long long>();
  }

 private:
  const json& value(std::string_view name) const {
    const auto member = entry_.find(name);
    // fail_type calls value a second time for its message. That call finds the member, because
    // fail_type is only reached once value has already returned it.
    if (member == entry_.end()) fail(fmt::format("member \"{}\" is missing", name));
    return *member;
  }

  [[noreturn]] void fail_type(std::string_view name, std::string_view expected) const {
    fail(fmt::format("member \"{}\" should be {} but is {}", name, expected, value(name).dump()));
  }

  [[noreturn]] void fail(std::string_view what) const {
    fail_on_file(file_, fmt::format("{}: {}", label_, what));
  }

  // These are references, so a reader must not outlive its entry or path. Here each reader lives
  // only inside one entry callback.
  const json& entry_;
  const fs::path& file_;
  std::string label_;
};

// pid is the one optional member. Every other member missing or of the wrong type throws a
// SnapshotError that names the entry.
TransactionPtr read_transaction(const EntryReader& reader) {
  auto t = std::make_shared<Transaction>();
  t->id = reader.identifier("id");
  if (reader.has("pid")) t->parent_id = reader.identifier("pid");
  t->date = reader.date("date");
  t->original_date = reader.date("odate");
  t->amount = reader.number("amount");
  t->is_debit = reader.flag("is_debit");
  t->is_pending = reader.flag("is_pending");
  t->is_child = reader.flag("is_child");
  t->merchant = reader.text("merchant");
  t->original_merchant = reader.text("omerchant");
  t->ledger_merchant = reader.text("mmerchant");
  t->category = reader.text("category");
  t->category_id = reader.whole_number("category_id");
  t->note = reader.text("note");
  return t;
}

std::vector<TransactionPtr> read_transactions_file(const fs::path& file) {
  std::vector<TransactionPtr> transactions;
  read_entries(file, kTransactionsFile, [&](const json& entry, size_t position) {
    transactions.push_back(read_transaction(EntryReader(entry, file, kTransactionsFile, position)));
  });
  return transactions;
}

CategoryMap read_categories_file(const fs::path& file) {
  CategoryMap category_map;
  read_entries(file, kCategoriesFile, [&](const json& entry, size_t position) {
    const EntryReader reader(entry, file, kCategoriesFile, position);
    category_map.set(reader.text("name"), reader.whole_number("id"));
  });
  return category_map;
}

}  // namespace

// For example, epoch 42 gives "Mint 42 Transactions.pickle" inside the directory.
fs::path transactions_snapshot_path(const fs::path& directory, std::int64_t epoch) {
  return directory / fmt::format("Mint {} Transactions.pickle", epoch);
}

fs::path categories_snapshot_path(const fs::path& directory, std::int64_t epoch) {
  return directory / fmt::format("Mint {} Categories.pickle", epoch);
}

void dump_trans_and_categories(std::span<const TransactionPtr> transactions,
                               const CategoryMap& category_map, std::int64_t epoch,
                               const fs::path& directory) {
  create_snapshot_directory(directory);
  const fs::path transactions_file = transactions_snapshot_path(directory, epoch);
  const fs::path categories_file = categories_snapshot_path(directory, epoch);
  // Both texts are built and staged before either commit. A failure while building the categories
  // text therefore happens before the transactions file has been committed.
  try {
    StagedFile staged_transactions(
        transactions_file,
        file_text(kTransactionsFile, transactions, transaction_entry, transactions_file));
    StagedFile staged_categories(categories_file,
                                 file_text(kCategoriesFile, std::span(category_map.entries()),
                                           category_entry, categories_file));
    staged_transactions.commit();
    staged_categories.commit();
  } catch (const StagedFileError& failure) {
    fail_on_file(failure.file(), failure.what());
  }
}

// Transactions are read first. An error in either file throws, so a snapshot is returned only when
// both files have been read.
MintSnapshot get_trans_and_categories_from_pickle(std::int64_t epoch, const fs::path& directory) {
  MintSnapshot snapshot;
  snapshot.transactions = read_transactions_file(transactions_snapshot_path(directory, epoch));
  snapshot.category_map = read_categories_file(categories_snapshot_path(directory, epoch));
  return snapshot;
}

}  // namespace brellow

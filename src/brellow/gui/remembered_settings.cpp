/*
 * Stores and restores the window's form between starts. A table of Field entries, each pairing a
 * getter that turns a RunSettings member into optional text with a setter that parses the text
 * back and refuses values that no longer fit, drives both restore and save through one INI file
 * under keys "fields/<name>". restore skips the fields the command line gave and records their
 * starting text, so that save leaves the stored value alone unless the person changed it.
 * Passwords go only through the SecretStore, and only while the keyring flag in the file is set.
 * save writes and syncs the fields before it touches the keyring, so a keyring error still leaves
 * the fields remembered.
 */
#include "brellow/gui/remembered_settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "brellow/session/ledger_registry.h"

namespace brellow {

namespace {

using Text = std::optional<std::string>;

// One field of the form as remembered text: `get` gives none for an empty field, `set`
// refuses text that no longer fits.
struct Field {
  // The key under "fields/" in the file, the key into given_values_, and, unless option is set,
  // the command-line name that marks the field as given.
  std::string name;
  std::function<Text(const RunSettings&)> get;
  std::function<bool(RunSettings&, const std::string&)> set;
  // The command-line option that gives the field, when not the one of its own name.
  std::string option = {};

  // For example, amazon_export_label and more_amazon_exports both answer to "amazon_export", so an
  // export given on the command line also counts as giving its label and the other exports.
  const std::string& given_by() const { return option.empty() ? name : option; }
};

// The getter returns the member as it is, so an unset member gives none and save removes its key.
// The setter accepts any text.
Field text_field(std::string name, std::optional<std::string> RunSettings::*field) {
  return {std::move(name), [field](const RunSettings& s) { return s.*field; },
          [field](RunSettings& s, const std::string& text) {
            s.*field = text;
            return true;
          }};
}

// A text that is never absent; `allowed`, when given, lists every value it may hold.
template <typename Record>
Field text_field(std::string name, std::string Record::*field,
                 std::vector<std::string> allowed = {}) {
  // The getter always gives text, so a field of this kind is always written, even when it is
  // empty. For example, with {"sms", "email"}, a stored "push" is refused: the member keeps its
  // value and restore leaves the field out of its result.
  return {
      std::move(name), [field](const RunSettings& s) { return Text(s.*field); },
      [field, allowed](RunSettings& s, const std::string& text) {
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
          return false;
        }
        s.*field = text;
        return true;
      }};
}

Field given_with(Field field, std::string option) {
  field.option = std::move(option);
  return field;
}

// Stored as "true" or "false"; any other text, such as "1", is refused.
template <typename Record>
Field flag_field(std::string name, bool Record::*field) {
  return {std::move(name),
          [field](const RunSettings& s) { return Text(s.*field ? "true" : "false"); },
          [field](RunSettings& s, const std::string& text) {
            if (text != "true" && text != "false") return false;
            s.*field = text == "true";
            return true;
          }};
}

// Stored as ISO text. Text that does not parse leaves the date unchanged and is reported as
// refused.
Field date_field(std::string name, Date RunSettings::*field) {
  return {std::move(name), [field](const RunSettings& s) { return Text(to_iso_string(s.*field)); },
          [field](RunSettings& s, const std::string& text) {
            const std::optional<Date> date = parse_iso_date(text);
            if (date) s.*field = *date;
            return date.has_value();
          }};
}

// Remembered by its full path, so that a start from another folder finds it; a report
// that can no longer be opened is left out.
Field report_field(std::string name, std::optional<ReportStream> RunSettings::*field) {
  // If the path cannot be made absolute, the path is remembered as it was given.
  return {std::move(name),
          [field](const RunSettings& s) -> Text {
            if (!(s.*field)) return std::nullopt;
            std::error_code error;
            const auto full = std::filesystem::absolute((s.*field)->path, error);
            return error ? (s.*field)->path : full.string();
          },
          [field](RunSettings& s, const std::string& path) {
            // A file that is gone or unreadable makes open throw. The setter then refuses the
            // text, and the field keeps the report it already had.
            try {
              s.*field = ReportStream::open(path);
              return true;
            } catch (const std::runtime_error&) {
              return false;
            }
          }};
}

// The setter refuses text that is not a whole number and any number outside 3..10. For example,
// "7" is accepted and "12" is refused.
Field days_field() {
  return {"max_days_between_payment_and_shipping",
          [](const RunSettings& s) {
            return Text(std::to_string(s.max_days_between_payment_and_shipping));
          },
          [](RunSettings& s, const std::string& text) {
            const auto days = parse_whole_number<int>(text);
            if (!std::holds_alternative<int>(days)) return false;
            // The window offers 3 to 10 days.
            const int value = std::get<int>(days);
            if (value < 3 || value > 10) return false;
            s.max_days_between_payment_and_shipping = value;
            return true;
          }};
}

// The household's other exports as a JSON list of {"label", "path"}; none when empty.
Field more_exports_field() {
  // The fourth initializer sets option, so this field counts as given whenever "amazon_export" is
  // given.
  return {"more_amazon_exports",
          [](const RunSettings& s) -> Text {
            if (s.more_amazon_exports.empty()) return std::nullopt;
            QJsonArray list;
            for (const auto& choice : s.more_amazon_exports) {
              list.append(QJsonObject{{"label", QString::fromStdString(choice.label)},
                                      {"path", QString::fromStdString(choice.path.string())}});
            }
            return QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
          },
          [](RunSettings& s, const std::string& text) {
            // Bad JSON gives a null document, which is not an array, so the text is refused. One
            // entry without a path refuses the whole list, so the stored list is replaced
            // completely or not at all. A missing label becomes empty text.
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
            if (!document.isArray()) return false;
            std::vector<AmazonExportChoice> exports;
            for (const QJsonValue& entry : document.array()) {
              const QString path = entry["path"].toString();
              if (path.isEmpty()) return false;
              exports.push_back({entry["label"].toString().toStdString(), path.toStdString()});
            }
            s.more_amazon_exports = std::move(exports);
            return true;
          },
          "amazon_export"};
}

// The fields the window shows, passwords aside. A field added to the window is added here.
const std::vector<Field>& fields() {
  // Built on the first call, ledger_keys() included. Its order is the order in which restore and
  // save visit the fields.
  static const std::vector<Field> all = {
      text_field("amazon_email", &RunSettings::amazon_email),
      date_field("order_history_start_date", &RunSettings::order_history_start_date),
      date_field("order_history_end_date", &RunSettings::order_history_end_date),
      report_field("items_csv", &RunSettings::items_csv),
      report_field("orders_csv", &RunSettings::orders_csv),
      report_field("refunds_csv", &RunSettings::refunds_csv),
      text_field("amazon_export", &RunSettings::amazon_export),
      given_with(text_field("amazon_export_label", &RunSettings::amazon_export_label),
                 "amazon_export"),
      more_exports_field(),
      text_field("ledger", &RunSettings::ledger, ledger_keys()),
      text_field("mint_email", &RunSettings::mint_email),
      text_field("mint_mfa_method", &RunSettings::mint_mfa_method, {"sms", "email"}),
      flag_field("mint_wait_for_sync", &RunSettings::mint_wait_for_sync),
      text_field("mint_input_merchant_filter", &RunSettings::mint_input_merchant_filter),
      flag_field("mint_input_include_mmerchant", &RunSettings::mint_input_include_mmerchant),
      flag_field("mint_input_include_merchant", &RunSettings::mint_input_include_merchant),
      text_field("mint_input_categories_filter", &RunSettings::mint_input_categories_filter),
      text_field("statement", &RunSettings::statement),
      text_field("statement_output", &RunSettings::statement_output),
      text_field("statement_format", &RunSettings::statement_format,
                 {"", "qif", "hledger", "beancount", "csv"}),
      text_field("statement_account", &RunSettings::statement_account),
      flag_field("overwrite", &RunSettings::overwrite),
      text_field("statement_columns", &RunSettings::statement_columns),
      text_field("statement_date_format", &RunSettings::statement_date_format),
      flag_field("verbose_itemize", &RunSettings::verbose_itemize),
      flag_field("no_itemize", &RunSettings::no_itemize),
      flag_field("retag_changed", &RunSettings::retag_changed),
      flag_field("no_tag_categories", &RunSettings::no_tag_categories),
      flag_field("do_not_predict_categories", &RunSettings::do_not_predict_categories),
      flag_field("no_partial_payments", &RunSettings::no_partial_payments),
      days_field(),
      text_field("actual_server_url", &RunSettings::actual_server_url),
      text_field("actual_budget", &RunSettings::actual_budget),
      text_field("actual_accounts", &RunSettings::actual_accounts),
      text_field("ynab_budget", &RunSettings::ynab_budget),
      text_field("ynab_accounts", &RunSettings::ynab_accounts),
      text_field("monarch_accounts", &RunSettings::monarch_accounts),
  };
  return all;
}

// The keyring key under which the password is kept, and the member that holds it.
struct Password {
  std::string name;
  std::optional<std::string> RunSettings::*field;
};

const std::vector<Password>& passwords() {
  static const std::vector<Password> all = {{"amazon_password", &RunSettings::amazon_password},
                                            {"mint_password", &RunSettings::mint_password}};
  return all;
}

// For example, "amazon_email" becomes "fields/amazon_email", which is key amazon_email in section
// [fields] of the INI file.
QString field_key(const std::string& name) {
  return "fields/" + QString::fromStdString(name);
}

// The person's choice of keeping passwords in the keyring; unset reads as off.
const QString KEYRING_KEY = "passwords/in_keyring";
// Set while the keyring may hold our passwords, so that turning the keyring off removes
// them even after a failed attempt, and a person who never used it is never asked.
const QString KEPT_KEY = "passwords/kept";

}  // namespace

QString default_settings_file() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath("brellow/brellow.ini");
}

// QSettings does not need the file to exist; an absent file reads as holding no keys.
RememberedSettings::RememberedSettings(const QString& file, std::shared_ptr<SecretStore> secrets)
    : file_(std::make_unique<QSettings>(file, QSettings::IniFormat)),
      secrets_(std::move(secrets)) {}

RememberedSettings::~RememberedSettings() = default;

std::set<std::string> RememberedSettings::restore(RunSettings& settings,
                                                  const std::set<std::string>& given) {
  // Kept so that save_passwords can skip passwords the command line gave.
  given_ = given;
  std::set<std::string> filled;
  for (const Field& field : fields()) {
    // The command-line value wins, so the file is not read for this field. Its starting text is
    // kept so that save can tell whether the person changed it.
    if (given.contains(field.given_by())) {
      given_values_[field.name] = field.get(settings);
      continue;
    }
    const QVariant value = file_->value(field_key(field.name));
    // value is invalid when the key is absent. A refused value leaves the field at its default or
    // command-line value and out of filled.
    if (value.isValid() && field.set(settings, value.toString().toStdString())) {
      filled.insert(field.name);
    }
  }
  // With the keyring off, the keyring is never contacted at all.
  if (!keyring_in_use()) return filled;
  // A failure stops reading the passwords that remain. The fields and the passwords already read
  // stay filled, and the message is kept in problem_ instead of being thrown.
  try {
    for (const auto& [name, field] : passwords()) {
      if (given.contains(name)) continue;
      if (auto secret = secrets_->read(name)) {
        settings.*field = std::move(*secret);
        filled.insert(name);
      }
    }
  } catch (const SecretStoreError& failure) {
    problem_ = QString::fromStdString(failure.what()) +
               ".\n\nType the passwords in the window; they are remembered when the keyring "
               "answers again.";
  }
  return filled;
}

void RememberedSettings::save(const RunSettings& settings) {
  for (const Field& field : fields()) {
    const Text value = field.get(settings);
    // For example, suppose the command line gave ledger "ynab" while the file held "actual". If
    // the window still shows "ynab", the file keeps "actual" for the next start.
    const auto started = given_values_.find(field.name);
    if (started != given_values_.end() && started->second == value) continue;
    if (value) {
      file_->setValue(field_key(field.name), QString::fromStdString(*value));
    } else {
      file_->remove(field_key(field.name));
    }
  }
  // The fields reach the disk before the keyring calls, which may throw.
  file_->sync();
  if (keyring_in_use()) {
    save_passwords(settings);
  } else {
    remove_passwords();
  }
}

void RememberedSettings::save_passwords(const RunSettings& settings) {
  // The marker is set and synced before any keyring write, so a write that fails partway still
  // leaves it, and turning the keyring off later removes whatever was written.
  file_->setValue(KEPT_KEY, true);
  file_->sync();
  for (const auto& [name, field] : passwords()) {
    const auto& secret = settings.*field;
    // A password given on the command line counts for that start only.
    if (given_.contains(name)) continue;
    // An empty or unset password removes the one kept before.
    if (secret && !secret->empty()) {
      secrets_->write(name, *secret);
    } else {
      secrets_->remove(name);
    }
  }
}

void RememberedSettings::remove_passwords() {
  // Without the marker, the keyring may hold nothing of ours, so it is not contacted.
  if (!file_->value(KEPT_KEY, false).toBool()) return;
  for (const auto& password : passwords()) secrets_->remove(password.name);
  // The marker is cleared only after every removal has succeeded. A remove that throws leaves the
  // marker, so the next attempt tries again.
  file_->remove(KEPT_KEY);
  file_->sync();
}

bool RememberedSettings::keyring_in_use() const {
  return file_->value(KEYRING_KEY, false).toBool();
}

void RememberedSettings::use_keyring(bool on) {
  // The choice is synced before the removal, which may throw, so it is remembered either way.
  file_->setValue(KEYRING_KEY, on);
  file_->sync();
  if (!on) remove_passwords();
}

QByteArray RememberedSettings::window_geometry() const {
  return file_->value("window/geometry").toByteArray();
}

void RememberedSettings::set_window_geometry(const QByteArray& geometry) {
  file_->setValue("window/geometry", geometry);
  file_->sync();
}

// True only when the file holds no key at all, window geometry included.
bool RememberedSettings::holds_nothing() const {
  return file_->allKeys().isEmpty();
}

std::optional<int> RememberedSettings::amazon_mode() const {
  const QVariant mode = file_->value("window/amazon_mode");
  if (!mode.isValid()) return std::nullopt;
  return mode.toInt();
}

void RememberedSettings::set_amazon_mode(int index) {
  // Not synced here; the value reaches the disk at the next sync(), which the other setters call,
  // or when the QSettings object is destroyed.
  file_->setValue("window/amazon_mode", index);
}

}  // namespace brellow

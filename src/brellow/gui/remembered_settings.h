#pragma once

// What the window remembers between starts: the form's fields except the passwords, which
// Amazon mode shows, the window's size and place, and whether the passwords are kept in
// the system keyring. The fields live in one settings file (INI) in the person's
// configuration folder; the passwords, when the person asks for it, only in the keyring.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "brellow/session/args.h"
#include "brellow/gui/secret_store.h"

class QSettings;

namespace brellow {

// brellow/brellow.ini in the person's configuration folder.
QString default_settings_file();

class RememberedSettings {
 public:
  RememberedSettings(const QString& file, std::shared_ptr<SecretStore> secrets);
  ~RememberedSettings();
  RememberedSettings(const RememberedSettings&) = delete;
  RememberedSettings& operator=(const RememberedSettings&) = delete;

  // Puts the remembered values into the fields the command line did not give (`given`
  // holds field names), and the kept passwords too when the keyring is in use. A value
  // that no longer fits (a report file that is gone) is left out. Returns the names of
  // the fields it filled; a keyring failure goes to `problem`.
  std::set<std::string> restore(RunSettings& settings, const std::set<std::string>& given);
  // Remembers every field; one the command line gave keeps its earlier remembered value
  // unless the person changed it in the window, since the command line counts for one
  // start only. Throws SecretStoreError when the keyring refuses the passwords; the other
  // fields are remembered before that.
  void save(const RunSettings& settings);

  // Nothing remembered yet: the window's first start.
  bool holds_nothing() const;

  bool keyring_in_use() const;
  // Off: the kept passwords are removed from the keyring at once (SecretStoreError when
  // the keyring refuses; the choice is remembered all the same).
  void use_keyring(bool on);

  QByteArray window_geometry() const;
  void set_window_geometry(const QByteArray& geometry);
  // The Amazon mode box's index, once remembered.
  std::optional<int> amazon_mode() const;
  void set_amazon_mode(int index);

  // What went wrong while restoring (a keyring that could not be read); empty: nothing.
  const QString& problem() const { return problem_; }

 private:
  void save_passwords(const RunSettings& settings);
  void remove_passwords();

  std::unique_ptr<QSettings> file_;
  std::shared_ptr<SecretStore> secrets_;
  std::set<std::string> given_;
  // The value each given field started with, as remembered text (none: empty field).
  std::map<std::string, std::optional<std::string>> given_values_;
  QString problem_;
};

}  // namespace brellow

// The window remembers its form between starts: fields, size, the command line's turn,
// and the passwords only in the keyring (a store in memory here) when the person asks.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "brellow/gui/secret_store.h"
#include "brellow/gui/tagger_gui.h"
#include "brellow/session/args.h"
#include "support/temp_dir.h"

using namespace brellow;

namespace {

constexpr Date kToday{std::chrono::year(2024), std::chrono::month(4), std::chrono::day(1)};

// A keyring in memory; `refusing` makes every request fail as a locked keyring does.
class MemoryStore final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& key) override {
    answer();
    const auto found = kept.find(key);
    if (found == kept.end()) return std::nullopt;
    return found->second;
  }
  void write(const std::string& key, const std::string& secret) override {
    answer();
    kept[key] = secret;
  }
  void remove(const std::string& key) override {
    answer();
    kept.erase(key);
  }

  std::map<std::string, std::string> kept;
  bool refusing = false;

 private:
  void answer() const {
    if (refusing) throw SecretStoreError("The keyring is locked");
  }
};

}  // namespace

class RememberedWindowTest : public QObject {
  Q_OBJECT

 private:
  // A window over fresh settings; `prepare` and `given` stand for a command line.
  void start(const std::function<void(RunSettings&)>& prepare = {},
             std::set<std::string> given = {}) {
    gui_.reset();
    settings_ = std::make_unique<RunSettings>(kToday);
    CommandLineParser parser("brellow", "");
    define_gui_args(parser, *settings_);
    help_ = get_name_to_help_dict(parser);
    if (prepare) prepare(*settings_);
    TaggerGuiOptions options{QString(), QDate(2024, 4, 1)};
    options.settings_file = settings_file();
    options.secrets = store_;
    options.given = std::move(given);
    gui_ = std::make_unique<TaggerGui>(*settings_, help_, std::move(options));
    gui_->dialog_seams().show_error = [this](QWidget*, const QString& title, const QString& text) {
      errors_ << title + ": " + text;
    };
    gui_->show_window();
    QVERIFY(QTest::qWaitForWindowExposed(window()));
  }

  void close() { window()->close(); }

  // A first start opens on the data export and the statement file; these tests fill in
  // the fields of report fetching and of Mint.
  void show_fetch_and_mint() {
    field<QComboBox>("amazon_mode")->setCurrentIndex(0);
    auto* ledger = field<QComboBox>("ledger");
    ledger->setCurrentIndex(ledger->findData("mint"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QMainWindow* window() const { return gui_->main_window(); }

  template <typename Widget>
  Widget* field(const QString& name) const {
    return window()->findChild<Widget*>(name);
  }

  void type(const QString& name, const QString& text) {
    auto* edit = field<QLineEdit>(name);
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  QString settings_file() const {
    return QString::fromStdString((files_.path() / "config" / "brellow.ini").string());
  }

  std::string settings_text() const {
    return test_support::read_file(settings_file().toStdString());
  }

  test_support::TempDir files_;
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::unique_ptr<RunSettings> settings_;
  NameToHelp help_;
  std::unique_ptr<TaggerGui> gui_;
  QStringList errors_;  // the messages shown, "title: text"

 private slots:
  // Each test starts as a first start: no settings file, nothing in the keyring. A message
  // that a test did not take is a failure.
  void cleanup() {
    gui_.reset();
    std::filesystem::remove(settings_file().toStdString());
    store_->kept.clear();
    store_->refusing = false;
    const QStringList shown = std::exchange(errors_, {});
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join("\n")));
  }

  // Nothing remembered: the data export and the statement file, which work today, unless
  // the command line names Mint's own options or a ledger. What the person then chose
  // comes back at the next start.
  void a_first_start_opens_on_what_works_today_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("ledger");
    QTest::newRow("nothing given") << QStringList{} << "statement";
    QTest::newRow("filters apply to any ledger")
        << QStringList{"mint_input_merchant_filter"} << "statement";
    QTest::newRow("a Mint snapshot")
        << QStringList{"pickled_epoch", "mint_pickle_location"} << "mint";
    QTest::newRow("a ledger") << QStringList{"ledger"} << "mint";
  }
  void a_first_start_opens_on_what_works_today() {
    QFETCH(QStringList, given);
    QFETCH(QString, ledger);
    std::set<std::string> options;
    for (const QString& name : given) options.insert(name.toStdString());
    start({}, options);
    QCOMPARE(field<QComboBox>("amazon_mode")->currentIndex(), EXPORT_MODE);
    QCOMPARE(field<QComboBox>("ledger")->currentData().toString(), ledger);
    QCOMPARE(QString::fromStdString(settings_->ledger), ledger);
    field<QComboBox>("amazon_mode")->setCurrentIndex(1);
    close();
    start();
    QCOMPARE(field<QComboBox>("amazon_mode")->currentIndex(), 1);
    QCOMPARE(field<QComboBox>("ledger")->currentData().toString(), ledger);
  }

  void fields_and_size_come_back_at_the_next_start() {
    const auto items = files_.write("Items.csv", "Order Date,Order ID\n");
    start();
    show_fetch_and_mint();
    type("amazon_email", "robin@example.org");
    QTest::keyClick(field<QCheckBox>("retag_changed"), Qt::Key_Space);
    QTest::keyClick(field<QComboBox>("mint_mfa_method"), Qt::Key_Down);
    QTest::keyClick(field<QComboBox>("max_days_between_payment_and_shipping"), Qt::Key_End);
    field<QComboBox>("amazon_mode")->setCurrentIndex(1);
    gui_->dialog_seams().get_open_file_name = [&](auto...) {
      return QString::fromStdString(items.string());
    };
    QTest::mouseClick(field<QPushButton>("items_csv"), Qt::LeftButton);
    window()->resize(900, 700);
    close();

    start();
    QCOMPARE(settings_->amazon_email, "robin@example.org");  // its field shows under Fetch Reports
    QVERIFY(field<QCheckBox>("retag_changed")->isChecked());
    QCOMPARE(field<QComboBox>("mint_mfa_method")->currentText(), "Email");
    QCOMPARE(field<QComboBox>("max_days_between_payment_and_shipping")->currentText(), "10");
    QCOMPARE(field<QComboBox>("amazon_mode")->currentIndex(), 1);
    QCOMPARE(field<QPushButton>("items_csv")->text(), "Items.csv");
    QCOMPARE(settings_->mint_mfa_method, "email");
    QCOMPARE(settings_->max_days_between_payment_and_shipping, 10);
    QVERIFY(settings_->retag_changed);
    QCOMPARE(window()->size(), QSize(900, 700));
    close();

    // A remembered report that is gone is left out, the rest still comes back.
    std::filesystem::remove(items);
    start();
    QVERIFY(!settings_->items_csv);
    QCOMPARE(field<QPushButton>("items_csv")->text(), "Select a file");
    QCOMPARE(settings_->amazon_email, "robin@example.org");  // its field shows under Fetch Reports
  }

  // A household's exports come back with their labels; an export named on the command
  // line is read alone for that start, and the remembered accounts return after it.
  void a_households_exports_come_back() {
    const auto robin = files_.write("robin.zip", "");
    const auto sam = files_.write("sam.zip", "");
    const auto kim = files_.write("kim.zip", "");
    start();
    field<QComboBox>("amazon_mode")->setCurrentIndex(EXPORT_MODE);
    type("amazon_export", QString::fromStdString(robin.string()));
    type("amazon_export_label", "Robin");
    gui_->dialog_seams().choose_path = [&](auto...) {
      return QString::fromStdString(sam.string());
    };
    QTest::mouseClick(field<QPushButton>("more_amazon_exports_add"), Qt::LeftButton);
    close();

    const auto remembered = [&] {
      QCOMPARE(settings_->amazon_export, std::optional<std::string>(robin.string()));
      QCOMPARE(settings_->amazon_export_label, std::string("Robin"));
      QCOMPARE(settings_->more_amazon_exports.size(), size_t(1));
      QCOMPARE(settings_->more_amazon_exports[0].label, std::string("sam"));
      QCOMPARE(settings_->more_amazon_exports[0].path, sam);
      QCOMPARE(field<QTableWidget>("more_amazon_exports")->rowCount(), 1);
    };
    start();
    QCOMPARE(field<QComboBox>("amazon_mode")->currentIndex(), EXPORT_MODE);
    remembered();
    close();

    start([&](RunSettings& s) { s.amazon_export = kim.string(); }, {"amazon_export"});
    QCOMPARE(settings_->amazon_export, std::optional<std::string>(kim.string()));
    QCOMPARE(settings_->amazon_export_label, std::string());
    QVERIFY(settings_->more_amazon_exports.empty());
    close();
    start();
    remembered();
  }

  void a_command_line_value_wins_for_that_start_only() {
    start();
    show_fetch_and_mint();
    type("mint_email", "robin@example.org");
    close();

    start([](RunSettings& s) { s.mint_email = "sam@example.org"; }, {"mint_email"});
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "sam@example.org");
    QCOMPARE(settings_->mint_email, "sam@example.org");
    close();
    start();
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "robin@example.org");
    close();

    // Changed in the window after all, the field is remembered as changed.
    start([](RunSettings& s) { s.mint_email = "sam@example.org"; }, {"mint_email"});
    type("mint_email", "kim@example.org");
    close();
    start();
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "kim@example.org");
  }

  void passwords_are_kept_only_in_the_keyring_and_only_when_asked() {
    start();
    show_fetch_and_mint();
    auto* keyring = field<QCheckBox>("remember_passwords");
    QVERIFY(keyring);
    QVERIFY(!keyring->isChecked());
    type("amazon_password", "amazon-s3cret");
    type("mint_password", "mint-s3cret");
    close();
    QVERIFY(store_->kept.empty());
    QVERIFY(settings_text().find("s3cret") == std::string::npos);

    start();
    QCOMPARE(field<QLineEdit>("mint_password")->text(), "");
    QTest::keyClick(field<QCheckBox>("remember_passwords"), Qt::Key_Space);
    type("amazon_password", "amazon-s3cret");
    type("mint_password", "mint-s3cret");
    close();
    const std::map<std::string, std::string> both{{"amazon_password", "amazon-s3cret"},
                                                  {"mint_password", "mint-s3cret"}};
    QCOMPARE(store_->kept, both);
    QVERIFY(settings_text().find("s3cret") == std::string::npos);

    start();
    QVERIFY(field<QCheckBox>("remember_passwords")->isChecked());
    QCOMPARE(field<QLineEdit>("mint_password")->text(), "mint-s3cret");
    QCOMPARE(settings_->amazon_password, "amazon-s3cret");
    // Unticked, the kept passwords go at once, and nothing is kept at the close.
    QTest::keyClick(field<QCheckBox>("remember_passwords"), Qt::Key_Space);
    QVERIFY(store_->kept.empty());
    close();
    QVERIFY(store_->kept.empty());
    QVERIFY(settings_text().find("s3cret") == std::string::npos);
    start();
    QCOMPARE(field<QLineEdit>("amazon_password")->text(), "");
  }

  // A keyring that refuses is said so at each of the three moments it is used; the passwords
  // are typed instead, every other field is still remembered and the window goes on.
  void a_keyring_that_refuses_is_reported_and_nothing_else_is_lost() {
    start();
    show_fetch_and_mint();
    QTest::keyClick(field<QCheckBox>("remember_passwords"), Qt::Key_Space);
    type("mint_password", "mint-s3cret");
    close();
    store_->refusing = true;

    start();
    QCOMPARE(std::exchange(errors_, {}),
             QStringList{"Passwords not read: The keyring is locked.\n\nType the passwords in the "
                         "window; they are remembered when the keyring answers again."});
    QCOMPARE(field<QLineEdit>("mint_password")->text(), "");
    type("mint_email", "kim@example.org");
    type("mint_password", "mint-n3w");
    close();
    QCOMPARE(std::exchange(errors_, {}),
             QStringList{"Passwords not remembered: The keyring is locked.\n\nThe other fields "
                         "are remembered; type the passwords again at the next start."});

    start();
    QCOMPARE(std::exchange(errors_, {}).size(), 1);  // the read refused again
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "kim@example.org");
    QTest::keyClick(field<QCheckBox>("remember_passwords"), Qt::Key_Space);
    QCOMPARE(std::exchange(errors_, {}),
             QStringList{"Passwords not removed: The keyring is locked.\n\nThey are removed at "
                         "the next start once the keyring answers."});
    QCOMPARE(store_->kept, (std::map<std::string, std::string>{{"mint_password", "mint-s3cret"}}));
    store_->refusing = false;
    close();
    QVERIFY(store_->kept.empty());

    // Unticked all the same: the next start reads nothing from the keyring.
    start();
    QVERIFY(!field<QCheckBox>("remember_passwords")->isChecked());
    QCOMPARE(field<QLineEdit>("mint_password")->text(), "");
  }
};

QTEST_MAIN(RememberedWindowTest)
#include "remembered_window_test.moc"

/*
 * Builds and runs the main settings window over one shared RunSettings record, creating a
 * QApplication only when none exists yet. show_window restores remembered values first, then
 * builds the widget factory, the window, the quit shortcuts, the version check and the form.
 * Closing the window or quitting saves everything back through remember. The Amazon and ledger
 * groups each swap a sub-form under their combo box when the choice changes, then grow the window
 * from the event loop. Start Tagging opens a TaggerDialog and stays disabled while that dialog is
 * open or while a closed dialog's worker is still busy; each close reopens the selected report
 * streams.
 */
#include "brellow/gui/tagger_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "brellow/engine/amazon/storefront.h"
#include "brellow/session/ledger_registry.h"
#include "brellow/gui/amazon_export_form.h"
#include "brellow/gui/ending_signal_notifier.h"
#include "brellow/gui/first_start.h"
#include "brellow/gui/remembered_settings.h"
#include "brellow/gui/secret_store.h"
#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/version_check.h"
#include "brellow/gui/ledger_forms/ledger_forms.h"

namespace brellow {

namespace {

// The main window, with Qt's move to the next widget made reachable and its closing told.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(std::function<void()> on_close) : on_close_(std::move(on_close)) {}
  void advance_focus() { focusNextChild(); }

 protected:
  // on_close_ runs before the base handling, so TaggerGui::remember reads the window's geometry
  // while the close is still in progress.
  void closeEvent(QCloseEvent* event) override {
    on_close_();
    QMainWindow::closeEvent(event);
  }

 private:
  std::function<void()> on_close_;
};

// Used when no settings file is configured, so nothing from the form outlives the run.
const QString CREDENTIALS_TOOLTIP = "Email & password are *never* saved.";
const QString REMEMBERED_CREDENTIALS_TOOLTIP =
    "The email is remembered; the password only in the system keyring, and only when "
    "\"Remember passwords in the system keyring\" is ticked.";

// The storefront address is HTML-escaped before it goes into the href attribute, so characters in
// it cannot end the attribute or the tag early.
QString report_page_link() {
  const QString address = QString::fromStdString(storefront_origin()) + "/gp/b2b/reports";
  return QString("<a href=\"%1\">Download your Amazon reports</a><br>and select them below:")
      .arg(address.toHtmlEscaped());
}

}  // namespace

TaggerGui::TaggerGui(RunSettings& settings, NameToHelp help, TaggerGuiOptions options)
    : settings_(settings), help_(std::move(help)), options_(std::move(options)) {}

TaggerGui::~TaggerGui() = default;

int TaggerGui::create_gui() {
  if (QApplication::instance() == nullptr) {
    // Qt keeps these for the application's lifetime; the command line is already read.
    static int argc = 1;
    static char program[] = "brellow";
    static char* argv[] = {program, nullptr};
    own_application_ = std::make_unique<QApplication>(argc, argv);
  }
  // Set up before the window exists and before exec, so the handling is in place for the whole
  // event loop.
  end_program_on_signals_from_event_loop();
  show_window();
  // Returns the event loop's exit status: 0 when a quit shortcut ends it through
  // QCoreApplication::exit(0).
  return QApplication::exec();
}

// The order matters here. Remembered values must be in settings_ before SettingsWidgets and the
// form read them. widgets_ gets the raw window pointer before the unique_ptr moves, and moving
// keeps the same object. fit_window_to_form does nothing until setCentralWidget has run.
void TaggerGui::show_window() {
  QApplication::setStyle("Fusion");
  restore_remembered();
  auto window = std::make_unique<MainWindow>([this] { remember(); });
  widgets_ = std::make_unique<SettingsWidgets>(
      settings_, help_, window.get(), options_.start_day, [this] { advance_focus(); }, seams_);
  main_window_ = std::move(window);
  install_quit_shortcuts();
  start_version_check();
  main_window_->setCentralWidget(create_form());
  if (remembered_) main_window_->restoreGeometry(remembered_->window_geometry());
  main_window_->show();
  fit_window_to_form();
  // Reported only once the window is shown, so the error dialog has a visible parent.
  if (remembered_ && !remembered_->problem().isEmpty()) {
    seams_.show_error(main_window_.get(), "Passwords not read", remembered_->problem());
  }
}

void TaggerGui::restore_remembered() {
  // Without a settings file nothing is remembered. A second call also returns early, so edits
  // already made to settings_ are not overwritten by a second restore.
  if (options_.settings_file.isEmpty() || remembered_) return;
  std::shared_ptr<SecretStore> secrets = options_.secrets;
  // When the options give no store, the system keyring is used.
  if (!secrets) secrets = system_keyring();
  remembered_ = std::make_unique<RememberedSettings>(options_.settings_file, std::move(secrets));
  // Read before restore so it reflects the file as found at start; the restore returns the names
  // of the fields whose boxes should show their value.
  first_start_ = remembered_->holds_nothing();
  shown_from_setting_ = remembered_->restore(settings_, options_.given);
  // Only on a first start, the ledger is chosen from the current one and the command-line fields.
  if (first_start_) settings_.ledger = first_start_ledger(settings_.ledger, options_.given);
}

// Saves the geometry and the Amazon mode, then the settings. A SecretStoreError is caught and
// shown rather than thrown, so the window still closes or the program still quits.
void TaggerGui::remember() {
  if (!remembered_ || !main_window_) return;
  remembered_->set_window_geometry(main_window_->saveGeometry());
  remembered_->set_amazon_mode(amazon_mode_);
  try {
    remembered_->save(settings_);
  } catch (const SecretStoreError& failure) {
    seams_.show_error(main_window_.get(), "Passwords not remembered",
                      QString::fromStdString(failure.what()) +
                          ".\n\nThe other fields are remembered; type the passwords again at "
                          "the next start.");
  }
}

// For example, once "max_days_between_payment_and_shipping" is in the set, an item of "7" is
// returned as given. Otherwise an empty string is returned.
QString TaggerGui::shown_pick(const std::string& name, const QString& item) const {
  return shown_from_setting_.contains(name) ? item : QString();
}

QString TaggerGui::credentials_tooltip() const {
  return remembered_ ? REMEMBERED_CREDENTIALS_TOOLTIP : CREDENTIALS_TOOLTIP;
}

QMainWindow* TaggerGui::main_window() const {
  return main_window_.get();
}

void TaggerGui::install_quit_shortcuts() {
  // Not Escape: it closes dialogs, and a stray one would end the program with its form.
  const std::array<QKeySequence, 3> keys{QKeySequence("Ctrl+Q"), QKeySequence("Ctrl+C"),
                                         QKeySequence("Ctrl+W")};
  // Each shortcut is parented to the main window. Ending the loop through exit does not close the
  // window, so remember is called here directly.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The default context: only while the main window is the active window.
    quit_shortcuts_[i] = new QShortcut(keys[i], main_window_.get());
    // The shortcut itself is the connection's context, so the connection ends when the shortcut is
    // deleted.
    QObject::connect(quit_shortcuts_[i], &QShortcut::activated, quit_shortcuts_[i], [this] {
      remember();
      QCoreApplication::exit(0);
    });
  }
}

void TaggerGui::start_version_check() {
  // An empty URL in the options turns the check off.
  if (options_.version_check_url.isEmpty()) return;
  new VersionCheck(main_window_.get(), QUrl(options_.version_check_url),
                   QString::fromUtf8(VERSION.data(), static_cast<int>(VERSION.size())),
                   build_settings::kProjectUrl);
}

void TaggerGui::advance_focus() {
  // The cast relies on main_window_ holding the MainWindow made in show_window; call this only
  // after show_window.
  static_cast<MainWindow*>(main_window_.get())->advance_focus();
}

// Top to bottom: the Amazon and ledger groups side by side, the tagger options, the keyring box
// (only when settings are remembered), Start Tagging, and the waiting label.
QWidget* TaggerGui::create_form() {
  auto* form = new QWidget();
  auto* layout = new QVBoxLayout(form);
  auto* groups = new QHBoxLayout();
  groups->addWidget(create_amazon_group());
  groups->addWidget(create_ledger_group());
  layout->addLayout(groups);
  layout->addWidget(create_tagger_options_group());
  if (remembered_) layout->addWidget(create_keyring_box());

  start_button_ = new QPushButton("Start Tagging");
  start_button_->setObjectName("start_tagging");
  // With auto-default, Enter presses the button when it has focus.
  start_button_->setAutoDefault(true);
  QObject::connect(start_button_, &QPushButton::clicked, start_button_,
                   [this] { on_start_button_clicked(); });
  layout->addWidget(start_button_);
  waiting_label_ = new QLabel(QString::fromUtf8(WAITING_FOR_RUN_TEXT.data(),
                                                static_cast<int>(WAITING_FOR_RUN_TEXT.size())));
  waiting_label_->setAlignment(Qt::AlignCenter);
  // Hidden until update_start_button finds a closed dialog whose worker is still busy.
  waiting_label_->hide();
  layout->addWidget(waiting_label_);
  return form;
}

QWidget* TaggerGui::create_keyring_box() {
  auto* box = new QCheckBox("Remember passwords in the system keyring");
  box->setObjectName("remember_passwords");
  // The tick starts from the remembered state. Each toggle calls use_keyring at once, not at
  // close.
  box->setChecked(remembered_->keyring_in_use());
  box->setToolTip(
      "When checked, the Amazon and Mint passwords are kept in the desktop's keyring when the "
      "window closes. Unchecked, no password is kept anywhere and any kept before is removed.");
  QObject::connect(box, &QCheckBox::toggled, box, [this](bool on) {
    try {
      remembered_->use_keyring(on);
    } catch (const SecretStoreError& failure) {
      seams_.show_error(main_window_.get(), "Passwords not removed",
                        QString::fromStdString(failure.what()) +
                            ".\n\nThey are removed at the next start once the keyring answers.");
    }
  });
  return box;
}

QWidget* TaggerGui::create_amazon_group() {
  auto* group = new QGroupBox("Amazon Order History");
  group->setMinimumWidth(300);
  amazon_group_layout_ = new QVBoxLayout(group);
  auto* mode = new QComboBox();
  mode->setObjectName("amazon_mode");
  mode->setFocusPolicy(Qt::StrongFocus);
  mode->addItems({"Fetch Reports (closed in 2023)", "Use Local Reports", "Use Amazon Data Export"});
  // The initial index comes from settings_: an export gives 2, any CSV gives 1, otherwise 0. For
  // example, orders_csv alone selects "Use Local Reports".
  const bool local = settings_.items_csv || settings_.orders_csv || settings_.refunds_csv;
  mode->setCurrentIndex(settings_.amazon_export ? EXPORT_MODE : local ? 1 : 0);
  // Reports or an export named on the command line choose the mode; otherwise the
  // remembered one does.
  const bool source_given =
      options_.given.contains("items_csv") || options_.given.contains("orders_csv") ||
      options_.given.contains("refunds_csv") || options_.given.contains("amazon_export");
  if (first_start_ && !source_given) mode->setCurrentIndex(EXPORT_MODE);
  // A remembered mode is applied after the first-start choice and is clamped into 0..EXPORT_MODE.
  // A stored 5 becomes 2, and -1 becomes 0.
  if (remembered_ && !source_given) {
    if (const auto remembered = remembered_->amazon_mode()) {
      mode->setCurrentIndex(std::clamp(*remembered, 0, EXPORT_MODE));
    }
  }
  amazon_group_layout_->addWidget(mode);
  // The sub-form is built before the connect below, so the setCurrentIndex calls above run no
  // handler.
  show_amazon_mode(mode->currentIndex());
  QObject::connect(mode, qOverload<int>(&QComboBox::currentIndexChanged), mode, [this](int index) {
    show_amazon_mode(index);
    // Also stored in remembered_ at once, besides amazon_mode_, which remember writes at close.
    if (remembered_) remembered_->set_amazon_mode(index);
  });
  return group;
}

void TaggerGui::show_amazon_mode(int index) {
  // The old sub-form's widgets are cleared and its layout deleted before the new one is added, so
  // only one sub-form is ever in the group.
  if (amazon_sub_form_ != nullptr) {
    clear_layout(amazon_sub_form_);
    delete amazon_sub_form_;
  }
  // Runs before amazon_mode_ changes, so the export path is moved aside or back for the mode being
  // shown.
  keep_export_path_for_mode(index);
  amazon_mode_ = index;
  if (index == EXPORT_MODE) {
    amazon_sub_form_ = create_amazon_export_form(*widgets_);
  } else {
    amazon_sub_form_ = index == 0 ? create_amazon_fetch_layout() : create_amazon_import_layout();
  }
  amazon_group_layout_->addLayout(amazon_sub_form_);
  // Once the form's widgets show, which Qt does from the event loop.
  QTimer::singleShot(0, main_window_.get(), [this] { fit_window_to_form(); });
}

void TaggerGui::fit_window_to_form() {
  QWidget* form = main_window_ ? main_window_->centralWidget() : nullptr;
  if (form == nullptr) return;  // the window is still being built
  // Activating the layout first makes the sizes below reflect the sub-form just added.
  form->layout()->activate();
  // expandedTo keeps each dimension at least the current size, so the window never shrinks.
  QSize wanted = main_window_->size().expandedTo(main_window_->sizeHint());
  // Wrapped explanations need more lines than the size hint counts when the form is narrow.
  const QSize frame = main_window_->size() - form->size();
  if (form->hasHeightForWidth()) {
    wanted.setHeight(std::max(
        wanted.height(), form->heightForWidth(wanted.width() - frame.width()) + frame.height()));
  }
  main_window_->resize(wanted);
}

void TaggerGui::keep_export_path_for_mode(int index) {
  // The export is read whenever the settings hold one, so only its own mode may; the path
  // waits aside while another mode shows, and an empty one makes the run ask for it.
  if (index == EXPORT_MODE) {
    // A path already in settings_, such as one from the command line, is kept; only an empty slot
    // is filled from the kept path or "".
    if (!settings_.amazon_export) settings_.amazon_export = kept_export_path_.value_or("");
  } else if (settings_.amazon_export) {
    // Example: with "a.zip" set, switching to mode 1 moves it into kept_export_path_ and clears
    // settings_.amazon_export. Switching back to EXPORT_MODE restores "a.zip".
    kept_export_path_ = std::exchange(settings_.amazon_export, std::nullopt);
  }
}

QFormLayout* TaggerGui::create_amazon_fetch_layout() {
  auto* form = new QFormLayout();
  auto* intro = new QLabel("Fetches recent Amazon order history for you.");
  // The group is narrower than the sentence in some styles and fonts.
  intro->setWordWrap(true);
  form->addRow(intro);
  // The tooltip depends on whether remembered_ exists, so it tells whether the email is kept.
  form->addRow("Email:", widgets_->create_line_edit("amazon_email", &RunSettings::amazon_email,
                                                    credentials_tooltip()));
  form->addRow("Password:",
               widgets_->create_line_edit("amazon_password", &RunSettings::amazon_password,
                                          credentials_tooltip(), /*password=*/true));
  form->addRow("Start date:", widgets_->create_date_edit("order_history_start_date",
                                                         &RunSettings::order_history_start_date,
                                                         "Select Amazon order history start date"));
  form->addRow("End date:", widgets_->create_date_edit("order_history_end_date",
                                                       &RunSettings::order_history_end_date,
                                                       "Select Amazon order history end date"));
  return form;
}

QFormLayout* TaggerGui::create_amazon_import_layout() {
  auto* form = new QFormLayout();
  auto* link = new QLabel(report_page_link());
  link->setTextFormat(Qt::RichText);
  link->setOpenExternalLinks(true);
  form->addRow(link);
  // These field names are also the object names reopen_report_streams searches for when it
  // relabels the file buttons.
  form->addRow("Items CSV:", widgets_->create_file_edit("items_csv", &RunSettings::items_csv,
                                                        "Select Amazon Items Report"));
  form->addRow("Orders CSV:", widgets_->create_file_edit("orders_csv", &RunSettings::orders_csv,
                                                         "Select Amazon Orders Report"));
  form->addRow("Refunds CSV:", widgets_->create_file_edit("refunds_csv", &RunSettings::refunds_csv,
                                                          "Select Amazon Refunds Report"));
  return form;
}

QWidget* TaggerGui::create_ledger_group() {
  ledger_group_ = new QGroupBox();
  ledger_group_->setMinimumWidth(350);
  ledger_group_layout_ = new QVBoxLayout(ledger_group_);
  auto* chooser = new QComboBox();
  chooser->setObjectName("ledger");
  chooser->setFocusPolicy(Qt::StrongFocus);
  // Each item shows the chooser name, and its data holds the registry key that show_ledger
  // receives.
  for (const std::string& key : ledger_keys()) {
    const std::string_view name = ledger_chooser_name(key);
    chooser->addItem(QString::fromUtf8(name.data(), int(name.size())), QString::fromStdString(key));
  }
  // findData gives -1 for a ledger that is not listed; max turns that into the first entry.
  chooser->setCurrentIndex(
      std::max(0, chooser->findData(QString::fromStdString(settings_.ledger))));
  ledger_group_layout_->addWidget(chooser);
  // Shown before the connect, so the first sub-form is built without going through the signal.
  show_ledger(chooser->currentData().toString().toStdString());
  QObject::connect(
      chooser, qOverload<int>(&QComboBox::currentIndexChanged), chooser,
      [this, chooser] { show_ledger(chooser->currentData().toString().toStdString()); });
  return ledger_group_;
}

void TaggerGui::show_ledger(const std::string& key) {
  // The key is written even when no form is registered for it, so the run uses the chosen ledger
  // either way.
  settings_.ledger = key;
  if (ledger_sub_form_ != nullptr) {
    clear_layout(ledger_sub_form_);
    delete ledger_sub_form_;
  }
  if (const LedgerForm* form = find_ledger_form(key)) {
    ledger_group_->setTitle(form->title);
    // The context lets the ledger's form ask shown_pick and mark its own boxes as shown once
    // picked, exactly like the options group below.
    LedgerFormContext context{*widgets_, settings_,
                              [this](const std::string& name, const QString& item) {
                                return shown_pick(name, item);
                              },
                              [this](const std::string& name) { shown_from_setting_.insert(name); },
                              credentials_tooltip()};
    ledger_sub_form_ = form->create(context);
  } else {
    ledger_group_->setTitle(QString::fromUtf8(ledger_display_name(key).data(),
                                              int(ledger_display_name(key).size())));
    ledger_sub_form_ = new QFormLayout();
    ledger_sub_form_->addRow(new QLabel("Not available in this build."));
  }
  ledger_group_layout_->addLayout(ledger_sub_form_);
  QTimer::singleShot(0, main_window_.get(), [this] { fit_window_to_form(); });
}


QWidget* TaggerGui::create_tagger_options_group() {
  auto* group = new QGroupBox("Tagger Options");
  auto* columns = new QHBoxLayout(group);
  auto* left = new QFormLayout();
  left->addRow("Verbose Itemize",
               widgets_->create_checkbox("verbose_itemize", &RunSettings::verbose_itemize));
  left->addRow("Do not Itemize", widgets_->create_checkbox("no_itemize", &RunSettings::no_itemize));
  left->addRow("Retag Changed",
               widgets_->create_checkbox("retag_changed", &RunSettings::retag_changed));
  left->addRow("Do not match partial payments",
               widgets_->create_checkbox("no_partial_payments", &RunSettings::no_partial_payments));
  auto* right = new QFormLayout();
  right->addRow("Do not tag categories",
                widgets_->create_checkbox("no_tag_categories", &RunSettings::no_tag_categories));
  right->addRow("Do not predict categories",
                widgets_->create_checkbox("do_not_predict_categories",
                                          &RunSettings::do_not_predict_categories));
  right->addRow(
      "Max days between payment/shipment",
      widgets_->create_combobox(
          "max_days_between_payment_and_shipping", {"3", "4", "5", "6", "7", "8", "9", "10"},
          [this](const QString& chosen) {
            settings_.max_days_between_payment_and_shipping = chosen.toInt();
            shown_from_setting_.insert("max_days_between_payment_and_shipping");
          },
          shown_pick("max_days_between_payment_and_shipping",
                     QString::number(settings_.max_days_between_payment_and_shipping))));
  add_transaction_filters(left, right);
  columns->addLayout(left);
  columns->addLayout(right);
  return group;
}

void TaggerGui::add_transaction_filters(QFormLayout* left, QFormLayout* right) {
  left->addRow("Merchant Filter",
               widgets_->create_line_edit("mint_input_merchant_filter",
                                          &RunSettings::mint_input_merchant_filter));
  left->addRow("Input Categories Filter",
               widgets_->create_line_edit("mint_input_categories_filter",
                                          &RunSettings::mint_input_categories_filter));
  right->addRow("Include MMerchant",
                widgets_->create_checkbox("mint_input_include_mmerchant",
                                          &RunSettings::mint_input_include_mmerchant));
  right->addRow("Include Merchant",
                widgets_->create_checkbox("mint_input_include_merchant",
                                          &RunSettings::mint_input_include_merchant));
}

// An earlier dialog that is not busy is deleted before a new one is made. QPointer gives null if
// it is already gone, and deleting null does nothing.
void TaggerGui::on_start_button_clicked() {
  // The button waits while an earlier run is busy, so an earlier dialog is idle here.
  if (tagger_dialog_ && tagger_dialog_->worker_busy()) return;
  delete tagger_dialog_.data();
  start_button_->setEnabled(false);
  tagger_dialog_ = new TaggerDialog(settings_, main_window_.get());
  // The connections use the main window as context, so they end with the window rather than
  // outliving it.
  tagger_dialog_open_ = true;
  QObject::connect(tagger_dialog_, &QDialog::finished, main_window_.get(),
                   [this] { on_tagger_dialog_closed(); });
  // A worker going idle after its dialog closed re-enables Start Tagging and hides the waiting
  // label.
  QObject::connect(tagger_dialog_, &TaggerDialog::worker_idle, main_window_.get(),
                   [this] { update_start_button(); });
  tagger_dialog_->show();
}

void TaggerGui::on_tagger_dialog_closed() {
  tagger_dialog_open_ = false;
  update_start_button();
  // The streams are reopened after each dialog close, so the next run reads each selected report
  // afresh.
  reopen_report_streams();
}

// Open dialog: disabled, no label. Closed dialog with a busy worker: disabled, label shown.
// Otherwise: enabled.
void TaggerGui::update_start_button() {
  // Two runs at once would drive two browsers over one browser profile.
  const bool waiting = !tagger_dialog_open_ && tagger_dialog_ && tagger_dialog_->worker_busy();
  start_button_->setEnabled(!tagger_dialog_open_ && !waiting);
  waiting_label_->setVisible(waiting);
}

void TaggerGui::reopen_report_streams() {
  struct Report {
    const char* name;
    const char* title;
    // A pointer to a member lets one loop handle each of the three optional report fields.
    std::optional<ReportStream> RunSettings::*field;
  };
  const Report reports[] = {{"orders_csv", "Orders", &RunSettings::orders_csv},
                            {"items_csv", "Items", &RunSettings::items_csv},
                            {"refunds_csv", "Refunds", &RunSettings::refunds_csv}};
  for (const auto& [name, title, field] : reports) {
    auto& report = settings_.*field;
    // Reports that are not selected are skipped.
    if (!report) continue;
    // A run still reading the old stream keeps it: the stream is shared.
    report = open_report_or_tell(
        seams_, main_window_.get(), report->path,
        QString("The %1 report is no longer selected. Select it again under \"Use Local "
                "Reports\" before the next run.")
            .arg(title));
    // Buttons are found by the same object names as the fields, so their text follows the reopened
    // stream or its absence.
    for (auto* button : main_window_->findChildren<QPushButton*>(name)) {
      button->setText(file_button_text(report));
    }
  }
}

}  // namespace brellow

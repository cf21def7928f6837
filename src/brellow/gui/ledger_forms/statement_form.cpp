/*
 * Builds the statement-file ledger's form: the input and output paths, the format box, the
 * account, the overwrite checkbox and the two CSV fields. Paths, lines and the checkbox bind
 * straight to RunSettings members; only the format box needs code here, mapping both ways between
 * its display items and the --statement_format values in STATEMENT_FORMATS.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/ledger_forms/ledger_forms.h"
#include "brellow/gui/settings_widgets.h"

namespace brellow {
namespace {

// Statement format box: item -> --statement_format value; the first item is "".
const std::vector<std::pair<QString, std::string>> STATEMENT_FORMATS = {
    {"From the file's extension", ""},
    {"QIF", "qif"},
    {"hledger or Ledger journal", "hledger"},
    {"Beancount", "beancount"},
    {"CSV", "csv"}};

}  // namespace

QFormLayout* create_statement_form(const LedgerFormContext& context) {
  auto* form = new QFormLayout();
  // Broken by hand: a wrapped label gets only its size hint's height and is cut short.
  form->addRow(
      new QLabel("Reads your card's or bank's statement file and writes a copy\n"
                 "whose Amazon lines carry the items, ready to import."));
  form->addRow("Statement:", context.widgets.create_path_edit(
                                 "statement", &RunSettings::statement, "Select the statement file",
                                 "Statements (*.ofx *.qfx *.qif *.csv);;All files (*)"));
  // The output field asks for a save dialog, so a file that does not exist yet can be named.
  form->addRow("Write to:",
               context.widgets.create_path_edit(
                   "statement_output", &RunSettings::statement_output, "Write the statement to",
                   "QIF (*.qif);;Journal (*.journal *.hledger *.ledger);;Beancount (*.beancount);;"
                   "CSV (*.csv)",
                   {PathKind::save_file}));
  QStringList format_items;
  QString shown_format;
  // Finds the item for the current setting; for example "beancount" selects "Beancount", and a
  // value not in the list leaves shown_format empty.
  for (const auto& [item, format] : STATEMENT_FORMATS) {
    format_items << item;
    if (format == context.settings.statement_format) shown_format = item;
  }
  form->addRow("Format:", context.widgets.create_combobox(
                              "statement_format", format_items,
                              [context](const QString& chosen) {
                                // Maps the chosen item back to its value, the first item to the
                                // empty string; an item not in the list leaves the setting
                                // unchanged.
                                for (const auto& [item, format] : STATEMENT_FORMATS) {
                                  if (item == chosen) context.settings.statement_format = format;
                                }
                                // Called even when no item matched.
                                context.chosen("statement_format");
                              },
                              context.shown_pick("statement_format", shown_format)));
  form->addRow("Account:", context.widgets.create_line_edit("statement_account",
                                                            &RunSettings::statement_account));
  form->addRow("Replace the output file",
               context.widgets.create_checkbox("overwrite", &RunSettings::overwrite));
  form->addRow("CSV columns:", context.widgets.create_line_edit("statement_columns",
                                                                &RunSettings::statement_columns));
  form->addRow("CSV date format:",
               context.widgets.create_line_edit("statement_date_format",
                                                &RunSettings::statement_date_format));
  return form;
}

}  // namespace brellow

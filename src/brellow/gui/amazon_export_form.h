#pragma once

// The Amazon group's sub-form for Amazon's data export ("Request Your Data", Your
// Orders): how to get one, and the zip file or the folder it unpacks to.

#include <QString>

class QFormLayout;

namespace brellow {

class SettingsWidgets;

// The sentence that explains how to request the export, with the request page's link.
QString export_request_text();

// The sub-form; its path field writes into the run settings' amazon_export.
QFormLayout* create_amazon_export_form(SettingsWidgets& widgets);

}  // namespace brellow

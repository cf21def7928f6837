/*
 * Parses dotted version texts and compares them part by part, and runs the update check. The
 * constructor sends one GET to the index at once. on_reply runs when that reply finishes, reads
 * info.version from its JSON and shows a notice over the window only when that version is newer
 * than the current one. Every path through on_reply ends by emitting finished.
 */
#include "brellow/gui/version_check.h"

#include <QErrorMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <charconv>
#include <string>

#include "brellow/engine/base/logging.h"

namespace brellow {

std::optional<std::vector<int>> parse_version(std::string_view text) {
  std::vector<int> parts;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    int number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    // An empty part (as in "1..2" or a trailing dot), a sign or other non-digit text, a negative
    // number or one past int's range (from_chars then reports an error) each make the whole text
    // unparsed.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || number < 0) {
      return std::nullopt;
    }
    parts.push_back(number);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer_version(std::string_view published, std::string_view current) {
  auto newest = parse_version(published);
  auto ours = parse_version(current);
  if (!newest || !ours) return false;
  // Padding both to the longer length with zeros lets vector's lexicographic comparison stand for
  // version order: "2" against "1.9.9" compares {2,0,0} with {1,9,9} and is newer, while "1.3"
  // against "1.29" compares 3 with 29 and is not.
  const auto length = std::max(newest->size(), ours->size());
  newest->resize(length, 0);
  ours->resize(length, 0);
  return *newest > *ours;
}

namespace {

// info.version of the index's answer, or nothing when the answer has no such text.
std::optional<std::string> published_version(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonValue version = document.object().value("info").toObject().value("version");
  if (!version.isString()) return std::nullopt;
  return version.toString().toStdString();
}

}  // namespace

VersionCheck::VersionCheck(QWidget* window, const QUrl& index_url, QString current_version,
                           QString project_url, std::chrono::milliseconds timeout)
    : QObject(window),
      window_(window),
      current_version_(std::move(current_version)),
      project_url_(std::move(project_url)),
      network_(new QNetworkAccessManager(this)) {
  QNetworkRequest request(index_url);
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] { on_reply(reply); });
}

VersionCheck::~VersionCheck() = default;

void VersionCheck::on_reply(QNetworkReply* reply) {
  // Deleted later, not at once, because on_reply runs inside the reply's own finished signal.
  reply->deleteLater();
  const auto log = get_logger(MAIN_WINDOW_LOG);
  if (reply->error() != QNetworkReply::NoError) {
    log->info("Version check: no answer ({})", reply->errorString().toStdString());
  } else if (const auto version = published_version(reply->readAll()); !version) {
    log->info("Version check: the answer names no version");
  } else if (is_newer_version(*version, current_version_.toStdString())) {
    // The notice belongs to the window and deletes itself when closed, so the check keeps no
    // pointer to it.
    auto* notice = new QErrorMessage(window_);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->showMessage(QString::fromUtf8(NEW_VERSION_MESSAGE.data(),
                                          static_cast<int>(NEW_VERSION_MESSAGE.size())) +
                        " " + project_url_);
  }
  emit finished();
}

}  // namespace brellow

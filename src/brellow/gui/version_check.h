#pragma once

// The update notice: asks a package-index JSON address for the newest published version
// and tells the person when it is newer than this build. The window never waits for it,
// and any failure (no answer, a bad answer, a time-out) stays silent.

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

namespace brellow {

inline constexpr std::string_view NEW_VERSION_MESSAGE =
    "A new version is available. Please update for the best experience.";

// "1.29" -> {1, 29}; nothing unless every dot-separated part is a decimal number.
std::optional<std::vector<int>> parse_version(std::string_view text);
// Numeric comparison, part by part; missing parts count as 0 (1.3 == 1.3.0 < 1.29).
// A version that does not parse is never newer.
bool is_newer_version(std::string_view published, std::string_view current);

class VersionCheck : public QObject {
  Q_OBJECT

 public:
  // Sends the request at once. The notice, when there is one, is a QErrorMessage over
  // `window` that names `project_url`. The check belongs to `window`.
  VersionCheck(QWidget* window, const QUrl& index_url, QString current_version, QString project_url,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~VersionCheck() override;

 signals:
  // The check is over, with or without a notice.
  void finished();

 private:
  void on_reply(QNetworkReply* reply);

  QWidget* window_;
  QString current_version_;
  QString project_url_;
  QNetworkAccessManager* network_;
};

}  // namespace brellow

// The update notice: version comparison, and the check against a local index server.

#include "brellow/gui/version_check.h"

#include <QErrorMessage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <memory>

using namespace brellow;

// Answers every request with one fixed HTTP response, or never when it is empty.
namespace {

// Listens on a loopback port picked by the system. It replies only once the bytes of a read
// contain the blank line that ends the request headers, then disconnects, which matches the
// "Connection: close" header the responses carry.
class IndexServer : public QObject {
 public:
  explicit IndexServer(QByteArray response) : response_(std::move(response)) {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      // The socket is the context object, so this handler goes away with the socket. An empty
      // response_ leaves the request unanswered, so the client can only end by its own time-out.
      connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (!socket->readAll().contains("\r\n\r\n") || response_.isEmpty()) return;
        socket->write(response_);
        socket->disconnectFromHost();
      });
    });
  }

  // serverPort() gives the port chosen at listen time, so the URL works even though no fixed port
  // is set.
  QUrl url() const {
    return QUrl(QString("http://127.0.0.1:%1/pypi/brellow/json").arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
  QByteArray response_;
};

// Only the status code matters to the client; the reason phrase "X" is arbitrary. Content-Length
// is the body's byte count: a 10-byte body gives "Content-Length: 10".
QByteArray http_response(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// The version string is pasted in unquoted-escaped: "1.30" gives {"info": {"name": "brellow",
// "version": "1.30"}}.
QByteArray version_document(const QByteArray& version) {
  return "{\"info\": {\"name\": \"brellow\", \"version\": \"" + version + "\"}}";
}

}  // namespace

class VersionCheckTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows expect dotted parts to compare as numbers, so "1.29" beats "1.3" because 29 > 3. A
  // missing part counts as zero, so "1.3.0" equals "1.3". A part that is empty or not plain digits
  // ("rc1", "+2", "") gives false.
  void comparison_data() {
    QTest::addColumn<QString>("published");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("parts compare as numbers") << "1.29"
                                              << "1.3" << true;
    QTest::newRow("older") << "1.3"
                           << "1.29" << false;
    QTest::newRow("same") << "1.29"
                          << "1.29" << false;
    QTest::newRow("missing part is zero") << "1.3.0"
                                          << "1.3" << false;
    QTest::newRow("extra part") << "1.3.1"
                                << "1.3" << true;
    QTest::newRow("major wins") << "2"
                                << "1.99.99" << true;
    QTest::newRow("pre-release text") << "1.30rc1"
                                      << "1.29" << false;
    QTest::newRow("empty") << ""
                           << "1.29" << false;
    QTest::newRow("empty part") << "1..3"
                                << "1.2" << false;
    QTest::newRow("sign") << "+2"
                          << "1" << false;
  }
  void comparison() {
    QFETCH(QString, published);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(is_newer_version(published.toStdString(), current.toStdString()), newer);
  }

  // The 404 row carries version 9.0, so only the status can keep the notice away. The empty
  // response makes the server stay silent, which exercises the 300 ms time-out below.
  void notice_only_for_a_newer_published_version_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("notice");
    QTest::newRow("newer") << http_response(200, version_document("1.30")) << true;
    QTest::newRow("same") << http_response(200, version_document("1.29")) << false;
    QTest::newRow("older") << http_response(200, version_document("1.3")) << false;
    QTest::newRow("bad JSON") << http_response(200, "{\"info\": {\"version\": ") << false;
    QTest::newRow("version not text")
        << http_response(200, "{\"info\": {\"version\": 2}}") << false;
    QTest::newRow("not found") << http_response(404, version_document("9.0")) << false;
    QTest::newRow("no answer (time-out)") << QByteArray() << false;
  }
  void notice_only_for_a_newer_published_version() {
    QFETCH(QByteArray, response);
    QFETCH(bool, notice);
    IndexServer server(response);
    QWidget window;
    // The check is parented to the window, so the window deletes it, and any notice it shows is
    // found as the window's QErrorMessage child.
    auto* check = new VersionCheck(&window, server.url(), "1.29", "https://example.org/brellow",
                                   std::chrono::milliseconds(300));
    QSignalSpy finished(check, &VersionCheck::finished);
    QVERIFY(finished.wait(10000));
    auto* message = window.findChild<QErrorMessage*>();
    QCOMPARE(message != nullptr, notice);
    if (notice) {
      QVERIFY(message->isVisible());
      QCOMPARE(message->findChild<QTextEdit*>()->toPlainText(),
               "A new version is available. Please update for the best experience. "
               "https://example.org/brellow");
    }
  }

  // Listening and then closing frees the port, so the connection is refused. No time-out is passed
  // here, yet finished must still arrive within 10 s, with no notice.
  void unreachable_index_is_silent() {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QUrl url(QString("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    QWidget window;
    auto* check = new VersionCheck(&window, url, "1.29", "https://example.org/brellow");
    QSignalSpy finished(check, &VersionCheck::finished);
    QVERIFY(finished.wait(10000));
    QVERIFY(window.findChild<QErrorMessage*>() == nullptr);
  }
};

QTEST_MAIN(VersionCheckTest)
#include "version_check_test.moc"

/*
 * Implements SecretStore over QtKeychain under the service name "brellow". Each call runs one job
 * to its end inside a local event loop and turns any job error into a SecretStoreError. A missing
 * entry reads as none, and removing a missing entry counts as success.
 */
#include "brellow/gui/secret_store.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>

namespace brellow {

namespace {

const QString SERVICE = "brellow";

// Starts `job` and waits for its end; the job reports through its own signal.
void run_job(QKeychain::Job& job) {
  // The job lives on the stack, so it must not delete itself when it finishes.
  job.setAutoDelete(false);
  // A keyring that cannot be reached must never send the secret to a plain file instead.
  job.setInsecureFallback(false);
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  // Processes events until the job's finished signal quits the loop.
  loop.exec();
}

[[noreturn]] void fail(const QKeychain::Job& job, const char* doing) {
  throw SecretStoreError(
      QString("Could not %1 the system keyring: %2").arg(doing, job.errorString()).toStdString());
}

class SystemKeyring final : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& key) override {
    QKeychain::ReadPasswordJob job(SERVICE);
    job.setKey(QString::fromStdString(key));
    run_job(job);
    // A key that holds nothing is not an error.
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError) fail(job, "read from");
    return job.textData().toStdString();
  }

  void write(const std::string& key, const std::string& secret) override {
    QKeychain::WritePasswordJob job(SERVICE);
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(secret));
    run_job(job);
    if (job.error() != QKeychain::NoError) fail(job, "write to");
  }

  void remove(const std::string& key) override {
    QKeychain::DeletePasswordJob job(SERVICE);
    job.setKey(QString::fromStdString(key));
    run_job(job);
    // Removing what is not there counts as done, as the interface requires.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
      fail(job, "remove a password from");
    }
  }
};

}  // namespace

std::unique_ptr<SecretStore> system_keyring() {
  return std::make_unique<SystemKeyring>();
}

}  // namespace brellow

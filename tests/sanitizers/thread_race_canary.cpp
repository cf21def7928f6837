// A deliberate data race, run by CI under ThreadSanitizer, which must report it: proof that the
// suppressions for Qt leave races in our own code visible. One side runs in a QThread, so its
// stack passes through Qt's thread start, as the run dialog's worker does.

#include <QThread>

#include <cstdio>
#include <memory>

namespace {

int shared_count = 0;  // written by both threads with nothing ordering the writes

[[gnu::noinline]] void count_in_worker() { shared_count = shared_count + 1; }

[[gnu::noinline]] void count_in_main() { shared_count = shared_count + 1; }

}  // namespace

int main() {
  std::unique_ptr<QThread> worker(QThread::create(count_in_worker));
  worker->start();
  count_in_main();
  worker->wait();
  std::printf("count: %d\n", shared_count);
  return 0;
}

// Test helper: opens the box "data" in FOLDER and puts values, printing "ACK i" on stdout
// (flushed) as soon as the put of number i has completed, i.e. its frame is in the file.
//
//   box_writer_child FOLDER FIRST COUNT   puts FIRST .. FIRST+COUNT-1, then exits 0
//   box_writer_child FOLDER hold          opens the box, prints "OPEN", waits for stdin to close
//
// Put number i writes the text "v<i>" under boxtest::kWriterKeys[i % 25]. Exit 1 when the box
// cannot be opened (the message on stderr), 3 when a put fails.
#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>
#include <string>

#include "box_store/box.h"
#include "box_test_support.h"

namespace {
using boxtest::kWriterKeyCount;
using boxtest::kWriterKeys;

QCoro::Task<int> run(QString folder, QString mode, qint64 first, qint64 count) {
  BoxStore store;
  store.prepare(folder);
  Box *box = nullptr;
  try {
    box = co_await store.open(QStringLiteral("data"));
  } catch (const BoxError &e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    co_return 1;
  }
  std::printf("OPEN\n");
  std::fflush(stdout);
  if (mode == QLatin1String("hold")) {
    int c;
    while ((c = std::getchar()) != EOF) {
    }
    co_return 0;
  }
  for (qint64 i = first; i < first + count; ++i) {
    try {
      co_await box->put(QString::fromLatin1(kWriterKeys[i % kWriterKeyCount]),
                        QStringLiteral("v%1").arg(i));
    } catch (const BoxError &e) {
      // A failed compaction leaves the value written; anything else is a failure.
      if (!e.message().startsWith(QLatin1String("Could not compact"))) {
        std::printf("FAIL %lld %s\n", static_cast<long long>(i), qPrintable(e.message()));
        std::fflush(stdout);
        co_return 3;
      }
    }
    std::printf("ACK %lld\n", static_cast<long long>(i));
    std::fflush(stdout);
  }
  co_return 0;
}
}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[2] == QLatin1String("hold")) {
    return runTask(run(args[1], args[2], 0, 0));
  }
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: box_writer_child FOLDER (FIRST COUNT | hold)\n");
    return 2;
  }
  return runTask(run(args[1], QString(), args[2].toLongLong(), args[3].toLongLong()));
}

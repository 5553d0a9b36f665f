// The box between processes: a second process fails at the lock, and a process killed during
// a stream of writes loses nothing it had acknowledged.
#include <signal.h>

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "box_store/box.h"
#include "box_test_support.h"

using boxtest::wait;

namespace {
constexpr int kKeyCount = boxtest::kWriterKeyCount;
using boxtest::kWriterKeys;

// Reads lines from `p` until one satisfies `done` or `ms` pass.
bool readUntil(QProcess &p, QByteArray &all, const std::function<bool(const QByteArray &)> &done,
               int ms = 30000) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    while (p.canReadLine()) {
      const QByteArray line = p.readLine();
      all += line;
      if (done(line)) {
        return true;
      }
    }
    if (p.state() == QProcess::NotRunning && !p.canReadLine()) {
      return false;
    }
    p.waitForReadyRead(100);
  }
  return false;
}
}  // namespace

class TestBoxProcess : public QObject {
  Q_OBJECT

 private slots:
  // The test holds the box; another process (pellora-box) fails at the lock.
  void otherProcessFailsWhileWeHoldTheBox() {
    QTemporaryDir dir;
    BoxStore store;
    store.prepare(dir.path());
    Box *box = wait(store.open(QStringLiteral("data")));
    wait(box->put(QStringLiteral("locale"), QStringLiteral("de")));

    for (const QStringList &args :
         {QStringList{QStringLiteral("put"), dir.path(), QStringLiteral("locale"),
                      QStringLiteral("--text"), QStringLiteral("en")},
          QStringList{QStringLiteral("delete"), dir.path(), QStringLiteral("locale")},
          QStringList{QStringLiteral("compact"), dir.path()}}) {
      QProcess p;
      p.start(QStringLiteral(BOX_TOOL), args);
      QVERIFY(p.waitForFinished(30000));
      QVERIFY2(p.exitCode() != 0, qPrintable(args.join(QLatin1Char(' '))));
      const QString err = QString::fromUtf8(p.readAllStandardError());
      QVERIFY2(err.contains(QStringLiteral("another process holds its lock")), qPrintable(err));
    }
    QCOMPARE(box->get(QStringLiteral("locale")).toString(), QStringLiteral("de"));
    QCOMPARE(boxtest::readFile(box->filePath()),
             BoxCodec::encodeFrame(QStringLiteral("locale"), QStringLiteral("de")));

    // Once we let go, the tool gets in.
    store.close(QStringLiteral("data"));
    QProcess p;
    p.start(QStringLiteral(BOX_TOOL), {QStringLiteral("put"), dir.path(), QStringLiteral("locale"),
                                       QStringLiteral("--text"), QStringLiteral("en")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(wait(store.open(QStringLiteral("data")))->get(QStringLiteral("locale")).toString(),
             QStringLiteral("en"));
  }

  // Another process holds the box; our opening fails at the lock, and succeeds once that
  // process is gone (the system releases its lock, even after a kill).
  void weFailWhileAnotherProcessHoldsTheBox() {
    QTemporaryDir dir;
    QProcess child;
    child.start(QStringLiteral(BOX_WRITER_CHILD), {dir.path(), QStringLiteral("hold")});
    QByteArray out;
    QVERIFY(readUntil(child, out, [](const QByteArray &l) { return l.startsWith("OPEN"); }));

    BoxStore store;
    store.prepare(dir.path());
    try {
      wait(store.open(QStringLiteral("data")));
      QFAIL("opened a box another process holds");
    } catch (const BoxError &e) {
      QVERIFY2(e.message().contains(QStringLiteral("lock")), qPrintable(e.message()));
    }
    // A second child fails the same way.
    QProcess second;
    second.start(QStringLiteral(BOX_WRITER_CHILD),
                 {dir.path(), QStringLiteral("0"), QStringLiteral("1")});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardOutput().isEmpty());

    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(30000));
    Box *box = wait(store.open(QStringLiteral("data")));
    QVERIFY(box->isOpen());
  }

  // A writer is killed at random moments during a stream of writes (with compactions every
  // ~60 writes); after each kill, every value it acknowledged is in the box.
  void killDuringWritesLosesNothingAcknowledged() {
    QTemporaryDir dir;
    qint64 first = 0;
    qint64 totalAcks = 0;
    QHash<int, qint64> lastAckOfKey;  // over all rounds
    QSet<qint64> inFlight;            // per round, the put after the last acknowledged one
    for (int round = 0; round < 8; ++round) {
      QProcess child;
      child.start(QStringLiteral(BOX_WRITER_CHILD),
                  {dir.path(), QString::number(first), QStringLiteral("100000000")});
      QByteArray out;
      QVERIFY(readUntil(child, out, [](const QByteArray &l) { return l.startsWith("OPEN"); }));
      const int target = QRandomGenerator::global()->bounded(50, 4000);
      int acks = 0;
      QVERIFY(readUntil(child, out, [&](const QByteArray &l) {
        return l.startsWith("ACK") && ++acks >= target;
      }));
      ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
      QVERIFY(child.waitForFinished(30000));
      QCOMPARE(child.exitStatus(), QProcess::CrashExit);
      out += child.readAllStandardOutput();  // acknowledgements already in the pipe count too

      qint64 maxAck = first - 1;
      for (const QByteArray &line : out.split('\n')) {
        QVERIFY2(!line.startsWith("FAIL"), line.constData());
        if (!line.startsWith("ACK ")) {
          continue;
        }
        const qint64 i = line.mid(4).toLongLong();
        lastAckOfKey[int(i % kKeyCount)] = i;
        maxAck = qMax(maxAck, i);
        ++totalAcks;
      }

      inFlight.insert(maxAck + 1);

      BoxStore store;
      store.prepare(dir.path());
      Box *box = wait(store.open(QStringLiteral("data")));
      for (auto it = lastAckOfKey.cbegin(); it != lastAckOfKey.cend(); ++it) {
        const QString key = QString::fromLatin1(kWriterKeys[it.key()]);
        const QString value = box->get(key).toString();
        QVERIFY2(value.startsWith(QLatin1Char('v')), qPrintable(key + QStringLiteral(" lost")));
        const qint64 j = value.mid(1).toLongLong();
        // The acknowledged value, or a later put of the key whose write made it into the file
        // before a kill came between the write and its acknowledgement.
        QVERIFY2(j % kKeyCount == it.key() &&
                     (j == it.value() || (j > it.value() && inFlight.contains(j))),
                 qPrintable(QStringLiteral("%1: acknowledged v%2, found %3")
                                .arg(key)
                                .arg(it.value())
                                .arg(value)));
      }
      store.close(QStringLiteral("data"));
      first = maxAck + 2;
    }
    qInfo("%lld acknowledged writes over 8 kills", static_cast<long long>(totalAcks));
  }
};

QTEST_GUILESS_MAIN(TestBoxProcess)
#include "tst_box_process.moc"

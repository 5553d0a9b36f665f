#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include "util/delay.h"

class TstDelay : public QObject {
  Q_OBJECT
 private slots:
  void scalesEveryPauseBySpeedup() {
    Delay::setSpeedup(100);
    QCOMPARE(Delay::scaled(std::chrono::seconds(120)), std::chrono::milliseconds(1200));
    QElapsedTimer t;
    t.start();
    bool done = false;
    auto pause = [&]() -> QCoro::Task<> {
      co_await Delay::wait(std::chrono::seconds(2));
      done = true;
    };
    pause();
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(t.elapsed() < 1900);  // 20 ms expected; far from the unscaled 2 s
    Delay::setSpeedup(0.5);       // never slower than real time
    QCOMPARE(Delay::speedup(), 1.0);
  }

  // Qt's default coarse timers fire up to 5 % early; a stated pause must never be shorter.
  void pausesNeverEndEarly_data() {
    QTest::addColumn<int>("ms");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("30 ms") << 30;
    QTest::newRow("250 ms") << 250;
    QTest::newRow("1 s") << 1000;
  }
  void pausesNeverEndEarly() {
    QFETCH(int, ms);
    Delay::setSpeedup(1);
    for (int round = 0; round < 4; ++round) {
      QElapsedTimer t;
      t.start();
      bool done = false;
      qint64 took = 0;
      // Named: a coroutine lambda's captures live in the lambda, which must outlive it.
      auto pause = [&]() -> QCoro::Task<> {
        co_await Delay::wait(std::chrono::milliseconds(ms));
        took = t.nsecsElapsed();
        done = true;
      };
      pause();
      QVERIFY(!done);  // even a zero pause lets the event loop turn first
      QTRY_VERIFY_WITH_TIMEOUT(done, ms + 5000);
      QVERIFY2(took >= qint64(ms) * 1000000, qPrintable(QString::number(took / 1e6) + " ms"));
    }
  }
};

QTEST_GUILESS_MAIN(TstDelay)
#include "tst_delay.moc"

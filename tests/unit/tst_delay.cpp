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
    [&]() -> QCoro::Task<> {
      co_await Delay::wait(std::chrono::seconds(2));
      done = true;
    }();
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(t.elapsed() < 1900);  // 20 ms expected; far from the unscaled 2 s
    Delay::setSpeedup(0.5);       // never slower than real time
    QCOMPARE(Delay::speedup(), 1.0);
  }
};

QTEST_GUILESS_MAIN(TstDelay)
#include "tst_delay.moc"

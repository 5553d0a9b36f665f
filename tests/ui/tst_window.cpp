/*
 * Checks that WindowSetup::prepareAndShow leaves a window visible, in no special state, fixed at
 * 480 by 720 with no maximise button, and centred on its screen's available area, whatever state
 * it came up in.
 */
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "shell/WindowSetup.h"

class TstWindow : public QObject {
  Q_OBJECT

 private slots:
  void opensFixedAndCentredWhateverStateItCameUpIn_data() {
    QTest::addColumn<Qt::WindowStates>("initial");
    QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
    QTest::newRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
  }
  void opensFixedAndCentredWhateverStateItCameUpIn() {
    QFETCH(Qt::WindowStates, initial);
    QQuickWindow window;
    // The 300 by 200 size and each starting state must be overridden by the setup.
    window.resize(300, 200);
    window.setWindowStates(initial);
    WindowSetup::prepareAndShow(&window);

    QCOMPARE(window.windowStates(), Qt::WindowStates(Qt::WindowNoState));
    QVERIFY(window.isVisible());
    QCOMPARE(window.size(), QSize(480, 720));
    QCOMPARE(window.minimumSize(), QSize(480, 720));
    QCOMPARE(window.maximumSize(), QSize(480, 720));
    QVERIFY(!(window.flags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.flags() & Qt::WindowCloseButtonHint);
    QVERIFY(window.flags() & Qt::WindowMinimizeButtonHint);
    const QRect area = window.screen()->availableGeometry();
    // Half of 480 by 720 is 240 by 360, so the top-left corner plus that offset is the window's
    // centre.
    QCOMPARE(window.position() + QPoint(240, 360), area.center());
  }
};

QTEST_MAIN(TstWindow)
#include "tst_window.moc"

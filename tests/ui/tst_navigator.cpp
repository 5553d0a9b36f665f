// Navigation through the real QML host (Main.qml with Shell.qml), offscreen.
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "helpers/pref.h"
#include "main_window_host.h"
#include "run_task.h"
#include "shell/Navigator.h"

// Imports the statically linked QML plugin so the engine can resolve the app's QML types.
Q_IMPORT_QML_PLUGIN(PelloraPlugin)

class TstNavigator : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  // Owned here and reset in cleanupTestCase, only after the navigator has been detached from it.
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow *window_ = nullptr;
  // The navigator is a process-wide instance, so state left by one test carries into the next;
  // init restarts it before each one.
  Navigator *nav_ = Navigator::instance();

  // The page stack item is found by its objectName "pages" in the window's object tree.
  QQuickItem *stack() const { return window_->findChild<QQuickItem *>("pages"); }
  QString shownPage() const {
    auto *current = stack()->property("currentItem").value<QQuickItem *>();
    return current ? current->objectName() : QString();
  }
  // The stack reports busy while a transition runs; settled means no transition is in progress.
  bool settled() const { return !stack()->property("busy").toBool(); }
  // A coroutine: it suspends at the co_await until the dialog closes, then stores the result and
  // sets done, which the caller polls.
  QCoro::Task<> awaitDialog(QVariant &result, bool &done) {
    // Named first: g++ 12 cannot take string literals inside a co_await expression.
    const QString screen = QStringLiteral("RoutePlaceholder");
    const QVariantMap properties{{QStringLiteral("routeName"), QStringLiteral("confirm")}};
    result = co_await nav_->dialog(screen, properties);
    done = true;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // Binds the preference store to a temporary folder before any route reads the login flag.
    runTask(Pref::initializeBoxIn(home_.path()));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = showMainWindowHost(*engine_);
    QVERIFY(window_);
  }

  void init() {
    Pref::isLoggedIn(false);
    // Logged out is set before start so the first route builds the first-run wrapper that
    // startsOnTheWrapper expects.
    QVERIFY(nav_->start());
    QTRY_VERIFY(settled());
  }

  void startsOnTheWrapper() {
    QCOMPARE(nav_->currentRoute(), QString("/onboardingwrap"));
    QCOMPARE(shownPage(), QString("/onboardingwrap"));
    QCOMPARE(nav_->depth(), 1);
  }

  void pushReplacePop() {
    QVERIFY(nav_->push("/onboarding"));
    QTRY_VERIFY(settled());
    QCOMPARE(shownPage(), QString("/onboarding"));
    // replace swaps the top page, so depth stays 2: the wrapper plus the terms page.
    QVERIFY(nav_->replace("/terms"));
    QTRY_VERIFY(settled());
    QCOMPARE(shownPage(), QString("/terms"));
    QCOMPARE(nav_->depth(), 2);
    QVERIFY(nav_->pop());
    QTRY_VERIFY(settled());
    QCOMPARE(shownPage(), QString("/onboardingwrap"));
    // pop refuses to remove the root page and returns false.
    QVERIFY(!nav_->pop());  // the last page stays
    QCOMPARE(nav_->depth(), 1);
  }

  void generatedRoutesSlideInFromTheRight() {
    QVERIFY(nav_->push("/login"));
    // Read right after push, before the transition settles, because these properties describe the
    // transition just started.
    QVERIFY(stack()->property("slideIn").toBool());
    QCOMPARE(stack()->property("enterDuration").toInt(), 200);
    QTRY_VERIFY(settled());
    QVERIFY(nav_->push("/home"));
    QVERIFY(!stack()->property("slideIn").toBool());
    QTRY_VERIFY(settled());
  }

  // Requests made while the stack is still moving wait their turn and all land, in order;
  // the route reported is always the page on screen.
  void requestsDuringATransitionLandInOrder() {
    QStringList reported;
    const auto watch = connect(nav_, &Navigator::currentRouteChanged, this, [&] {
      // Each route change must already match the page on screen at the moment the signal fires.
      QCOMPARE(nav_->currentRoute(), shownPage());
      reported << nav_->currentRoute();
    });
    QVERIFY(nav_->push("/onboarding"));
    QVERIFY(nav_->replace("/terms"));
    QVERIFY(nav_->push("/login"));
    QVERIFY(nav_->pop());
    QVERIFY(nav_->push("/home"));
    // Requests are queued: all five calls have returned true, yet none has moved the stack.
    QCOMPARE(nav_->currentRoute(), QString("/onboardingwrap"));  // nothing has moved yet
    QTRY_COMPARE(nav_->pendingCount(), 0);
    QTRY_VERIFY(settled());
    disconnect(watch);
    // Traced: wrapper, push onboarding, replace with terms, push login, pop back to terms, push
    // home, so depth ends at 3.
    QCOMPARE(reported, QStringList({"/onboarding", "/terms", "/login", "/terms", "/home"}));
    QCOMPARE(shownPage(), QString("/home"));
    QCOMPARE(nav_->depth(), 3);
  }

  void unknownNameChangesNothing() {
    // Suppresses the warning the rejected name is expected to log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no route named"));
    QVERIFY(!nav_->push("/nowhere"));
    QCOMPARE(nav_->currentRoute(), QString("/onboardingwrap"));
    QCOMPARE(nav_->depth(), 1);
  }

  void popClosesTheTopDialogFirstAndDeliversItsResult() {
    QVariant result;
    bool done = false;
    // The coroutine starts at once and is not awaited here; result and done report when it
    // finishes.
    awaitDialog(result, done);
    QCOMPARE(nav_->overlayCount(), 1);
    // With a dialog open, pop closes the dialog rather than a page, and its argument becomes the
    // dialog's result.
    QVERIFY(nav_->pop(QVariant(true)));
    QTRY_VERIFY(done);
    QCOMPARE(result, QVariant(true));
    QCOMPARE(nav_->overlayCount(), 0);
    QCOMPARE(nav_->depth(), 1);
  }

  void sheetClosesOnATapOutside() {
    QSignalSpy finished(nav_, &Navigator::overlayFinished);
    // A positive id names the sheet; overlayFinished later carries it as its first argument.
    const int id = nav_->showSheet("RoutePlaceholder", 0.6, {{"routeName", "sheet"}});
    QVERIFY(id > 0);
    QTest::qWait(400);  // let it slide up
    // The click near the top of the window is meant to land outside the sheet.
    QTest::mouseClick(window_, Qt::LeftButton, {}, QPoint(240, 40));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), id);
    // A sheet dismissed by a tap outside finishes with an invalid result.
    QVERIFY(!finished.first().at(1).isValid());
  }

  void pageRouteOverADialogReplacesTheDialog() {
    nav_->showDialog("RoutePlaceholder", {{"routeName", "logout"}});
    // The replace targets the dialog, not the page: the dialog goes and /login lands over the
    // wrapper, giving depth 2.
    QVERIFY(nav_->replace("/login"));
    QCOMPARE(nav_->overlayCount(), 0);
    QTRY_COMPARE(nav_->depth(), 2);  // the page under the dialog stays
    QTRY_VERIFY(settled());
    QCOMPARE(shownPage(), QString("/login"));
  }

  void cleanupTestCase() {
    // The navigator outlives this test object, so it is detached from the engine before the engine
    // is destroyed.
    nav_->setEngine(nullptr);
    engine_.reset();
  }
};

QTEST_MAIN(TstNavigator)
#include "tst_navigator.moc"

// The start-up views in the real window host (offscreen): they load, bind the catalogue of
// the language chosen at start, and wire their buttons to their states.
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "main_window_host.h"
#include "run_task.h"
#include "screen_fixture.h"
#include "shell/Navigator.h"
#include "toasts/Toasts.h"

// Registers the statically linked QML plugin so the engine can create the views' types.
Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {
// Depth-first search for the first visible item with this objectName; a hidden match is skipped,
// but its children are still searched.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
  if (!root) return nullptr;
  if (root->objectName() == name && root->isVisible()) return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}
QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : "<none>"; }
}  // namespace

class TstStartupViews : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow *window_ = nullptr;
  // The shared navigator; each test starts it again, at a route it names or at the default.
  Navigator *nav_ = Navigator::instance();
  // Its connectivity, exits and restarts are what the views call, so changes made in one test are
  // seen by later ones.
  ScreenRecorder rec_;

  QQuickItem *item(const QString &name) const { return findItem(window_->contentItem(), name); }
  QString shownPage() const {
    // The page stack, whose currentItem's objectName is the route shown on screen.
    auto *stack = window_->findChild<QQuickItem *>("pages");
    auto *current = stack->property("currentItem").value<QQuickItem *>();
    return current ? current->objectName() : QString();
  }
  void click(QQuickItem *button) {
    QVERIFY(button);
    // Emits the button's clicked signal directly, without pointer events.
    QMetaObject::invokeMethod(button, "clicked");
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    runTask(Pref::initializeBoxIn(home_.path()));
    Delay::setSpeedup(50);
    // German is installed before the window is built, so the texts checked below come from that
    // catalogue.
    L10n::install(lookupAppLocalizations(QLocale(QLocale::German)));
    // Real navigation; the connection, the account service (a closed port), exit and
    // restart are the test's.
    ScreenContext context = ScreenContext::program();
    // Only connectivity, exitApp and restartApp are copied from the recorder; navigation stays the
    // program's own.
    const ScreenContext recorded = rec_.context(nullptr);
    context.connectivity = recorded.connectivity;
    context.exitApp = recorded.exitApp;
    context.restartApp = recorded.restartApp;
    context.newApi = [] {
      // Port 9 on loopback is expected closed, so each account request fails and a signed-in start
      // routes to /network.
      const QString closed = "http://127.0.0.1:9/";
      return std::make_unique<ApiServices>(ApiEndpoints{closed, closed, closed, QString()});
    };
    // Set before the engine loads, so the views pick up this context.
    ScreenContext::setForViews(context);

    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = showMainWindowHost(*engine_);
    QVERIFY(window_);
  }

  void wrapperShowsLoadingThenRoutes() {
    Pref::isLoggedIn(false);
    Pref::agreeTerms(true);
    QVERIFY(nav_->start());
    // The wrapper shows its loading line and logo before routing on to /login.
    QTRY_COMPARE(textOf(item("loadingLine")), QString("Wird geladen..."));
    QVERIFY(item("logo"));
    QTRY_COMPARE(nav_->currentRoute(), QString("/login"));
  }

  void loadingScreenWithoutServiceGoesToNoNetwork() {
    Pref::isLoggedIn(true);
    QVERIFY(nav_->start());
    QTRY_COMPARE_WITH_TIMEOUT(nav_->currentRoute(), QString("/network"), 20000);
  }

  // The monitor answers while the first page is still being put on the stack: the way to
  // the no-network screen must still land, on the screen and not only in the navigator.
  void offlineStartShowsNoNetwork_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("first-run wrapper") << false;
    QTest::newRow("loading screen") << true;
  }
  void offlineStartShowsNoNetwork() {
    QFETCH(bool, loggedIn);
    Pref::isLoggedIn(loggedIn);
    Pref::agreeTerms(true);
    rec_.connectivity.kinds = {ConnectivityKind::None};
    // The monitor answers at once, while the first page is still being pushed.
    rec_.connectivity.answerAtOnce = true;
    QVERIFY(nav_->start());
    QTRY_COMPARE(shownPage(), QString("/network"));
    QTRY_COMPARE(nav_->currentRoute(), QString("/network"));
    // Past the wrapper's routing time: it stays there.
    QTest::qWait(int(Delay::scaled(std::chrono::seconds(3)).count()) + 500);
    QCOMPARE(shownPage(), QString("/network"));
    // Depth 1: /network replaced the first page instead of going on top of it.
    QCOMPARE(nav_->depth(), 1);
    // Restores the connection so later tests start online.
    rec_.connectivity.kinds = {ConnectivityKind::Ethernet};
    rec_.connectivity.answerAtOnce = false;
  }

  void noNetworkScreenBindsTextsAndButtons() {
    QVERIFY(nav_->start("/network"));
    QTRY_COMPARE(textOf(item("title")), QString("Überprüfen Sie Ihr Netzwerk!"));
    QCOMPARE(textOf(item("closeButton")), QString("Schließen"));
    QCOMPARE(textOf(item("retryButton")), QString("Erneut versuchen"));
    click(item("retryButton"));
    // Retry restarts the app under the name "Pellora".
    QTRY_COMPARE(rec_.restarts, QStringList{"Pellora"});
    click(item("closeButton"));
    QTRY_COMPARE(rec_.exits, QList<int>{0});
    // Cleared so the error-dialog test can check that its own close does not exit.
    rec_.exits.clear();
  }

  void errorDialogShowsItsLineAndCloses() {
    QVERIFY(nav_->start("/network"));
    // A "balance" error shows a two-line text, checked below.
    nav_->showDialog("ErrorPage", {{"type", "balance"}}, {{"backdrop", "blur"}});
    QTRY_COMPARE(textOf(item("errorLine")), QString("Guthaben niedrig\nBitte aufladen"));
    QCOMPARE(nav_->overlayCount(), 1);
    QQuickItem *close = nullptr;
    // The dialog's close button, not the page's.
    QTRY_VERIFY((close = findItem(item("ErrorPage"), "closeButton")));
    QCOMPARE(textOf(close), QString("Schließen"));
    click(close);
    // Closing the dialog removes the overlay only; no exit is recorded.
    QTRY_COMPARE(nav_->overlayCount(), 0);
    QVERIFY(rec_.exits.isEmpty());
  }

  void toastShowsOneLineAndClosesByItsButton() {
    const int id = Toasts::instance()->show(Toasts::Warning, "first\nsecond");
    // A line break in a toast is shown as a space, keeping the toast to one line.
    QTRY_COMPARE(textOf(item("toastText")), QString("first second"));
    click(item("toastClose"));
    QTRY_COMPARE(Toasts::instance()->count(), 0);
    Q_UNUSED(id);
    Toasts::instance()->show(Toasts::Error, "gone by itself");
    // The second toast is not closed by the test and must close by itself within 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(Toasts::instance()->count(), 0, 5000);
  }
};

QTEST_MAIN(TstStartupViews)
#include "tst_startup_views.moc"

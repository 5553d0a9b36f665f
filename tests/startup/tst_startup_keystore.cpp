// A signed-in start while the credential store cannot be reached: the key is unknown, not
// empty. The loading screen must not ask the account service without it (the answer would
// be 401 and sign the user out); it says what is wrong and the user stays signed in.
// The test points D-Bus at nowhere before anything starts, so the store cannot answer.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "box_store/box.h"
#include "devnet_process.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "pages/loading/LoadPageState.h"
#include "run_task.h"
#include "screen_fixture.h"

class TstStartupKeyStore : public QObject {
  Q_OBJECT
  DevnetProcess devnet_;
  QTemporaryDir box_;
  QNetworkAccessManager nam_;

 private slots:
  void initTestCase() {
    QVERIFY(devnet_.start());
    Delay::setSpeedup(50);
    {
      // The box of a user who signed in on an earlier run.
      BoxStore store;
      store.prepare(box_.path());
      Box *box = runTask(store.open(QStringLiteral("data")));
      runTask(box->put(QStringLiteral("isLoggedIn"), true));
      runTask(box->put(QStringLiteral("depAdr"), QStringLiteral("stored-address")));
    }
    runTask(Pref::initializeBoxIn(box_.path()));
  }

  void unreadableKeyIsNotASignOut_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
  }
  void unreadableKeyIsNotASignOut() {
    QFETCH(QString, language);
    QVERIFY(Pref::apiKeyUnreadable());
    L10n::install(lookupAppLocalizations(QLocale(language)));
    QVERIFY(devnet_.reset());
    ScreenRecorder rec;
    auto *screen = new LoadPageState;
    ScreenContext context = rec.context(screen);
    const QString base = devnet_.httpBase();
    context.newApi = [this, base] {
      return std::make_unique<ApiServices>(
          ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()}, &nam_);
    };
    screen->setContext(context);
    bool finished = false;
    connect(screen, &LoadPageState::finished, this, [&finished] { finished = true; });
    screen->start();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    QTest::qWait(300);

    QCOMPARE(rec.routes, QStringList());
    QCOMPARE(rec.dialogs.size(), 1);
    QCOMPARE(rec.dialogs.first().properties.value("type").toString(), QString("other"));
    QCOMPARE(rec.dialogs.first().properties.value("message").toString(),
             L10n::catalogue().keyStoreUnreadable());
    QVERIFY(devnet_.requests("GET", QRegularExpression("^//v1/")).isEmpty());
    QVERIFY(Pref::isLoggedIn());
    QCOMPARE(Pref::depAdr(), QString("stored-address"));
    delete screen;
  }

  // Every account operation holds back while the key is unknown, the stop request too.
  void accountRequestsAreWithheld() {
    QVERIFY(devnet_.reset());
    const QString base = devnet_.httpBase();
    ApiServices api(ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()}, &nam_);
    QCOMPARE(runTask(api.initSignIn()), 500);
    QVERIFY(!runTask(api.getBalance(false)));
    QVERIFY(!runTask(api.stopService()));
    QVERIFY(devnet_.log().isEmpty());
    QVERIFY(Pref::isLoggedIn());
  }

  // Signing in again gives a known key: requests go out with it.
  void aNewKeyEndsTheHold() {
    QVERIFY(devnet_.reset());
    Pref::token(devnet_.demoKey());
    QVERIFY(!Pref::apiKeyUnreadable());
    const QString base = devnet_.httpBase();
    ApiServices api(ApiEndpoints{base, base + "lookup/", base + "terms.md", QString()}, &nam_);
    QCOMPARE(runTask(api.initSignIn()), 200);
  }
};

int main(int argc, char **argv) {
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellora-test-bus");
  QCoreApplication app(argc, argv);
  TstStartupKeyStore t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_startup_keystore.moc"

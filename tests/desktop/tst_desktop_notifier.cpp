// Desktop notices against a notification server on the test's own session bus (the test runs
// under dbus-run-session): what is sent for each moment and language, the preference and the
// window's focus that silence it, the throttle per kind on a flapping tunnel, replacement in
// place, and hostile node names (bounded; escaped only where the server reads markup).
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

#include "../common/run_task.h"
#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "notification_server.h"
#include "services/connection_notices.h"
#include "services/desktop_notifier.h"

using namespace std::chrono_literals;
using Kind = DesktopNotifier::Kind;

namespace {
constexpr int kBusWait = 10000;  // upper bound for a round trip through the bus daemon
std::unique_ptr<AppLocalizations> texts(const char *language) {
  return lookupAppLocalizations(QLocale(QString::fromLatin1(language)));
}
}  // namespace

class ClosedListener : public QObject {
  Q_OBJECT
 public:
  int count = 0;
 public slots:
  void closed(uint, uint) { ++count; }
};

class TstDesktopNotifier : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  NotificationServer server_;
  std::unique_ptr<DesktopNotifier> notifier_;

  // Sends a notice that must arrive; everything sent before it has arrived by then.
  void sync(const QString &marker) {
    QVERIFY(notifier_->notify(Kind::LowBalance, marker, marker));
    QTRY_VERIFY_WITH_TIMEOUT(!server_.calls.isEmpty() && server_.calls.last().summary == marker,
                             kBusWait);
  }
  QStringList summaries() const {
    QStringList out;
    for (const auto &c : server_.calls) out << c.summary;
    return out;
  }

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
      QSKIP("needs a session bus of its own (run under dbus-run-session)");
    runTask(Pref::initializeBoxIn(dir_.path()));
    QVERIFY(server_.start(QStringLiteral("notification-server")));
  }
  void init() {
    server_.calls.clear();
    server_.capabilities = {QStringLiteral("body")};
    notifier_ = std::make_unique<DesktopNotifier>(QDBusConnection::sessionBus());
    notifier_->setThrottle(1h);  // nothing repeats within a test unless it sets a shorter one
    Pref::notifications(true);
  }
  void cleanupTestCase() { server_.stop(); }

  void offUntilTurnedOnAndQuietWhileFocused() {
    Pref::notifications(false);
    QVERIFY(!notifier_->notify(Kind::Connected, QStringLiteral("off"), {}));
    Pref::notifications(true);
    bool focused = true;
    notifier_->setFocusCheck([&] { return focused; });
    QVERIFY(!notifier_->notify(Kind::Disconnected, QStringLiteral("focused"), {}));
    focused = false;
    sync(QStringLiteral("shown"));
    QCOMPARE(summaries(), QStringList{QStringLiteral("shown")});
  }

  void eachMomentInEachLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("connected, en") << "en"
                                   << "connected"
                                   << "VPN connected"
                                   << "Germany, node n-7";
    QTest::newRow("connected, de") << "de"
                                   << "connected"
                                   << "VPN verbunden"
                                   << "Germany, Knoten n-7";
    QTest::newRow("connected, zh") << "zh"
                                   << "connected"
                                   << "VPN 已连接"
                                   << "Germany，服务器 n-7";
    QTest::newRow("disconnected") << "en"
                                  << "disconnected"
                                  << "VPN disconnected"
                                  << "Your traffic no longer goes through the VPN.";
    QTest::newRow("lost") << "de"
                          << "lost"
                          << "VPN-Verbindung verloren"
                          << "Der Tunnel wurde ohne Trennen beendet.";
    QTest::newRow("low balance") << "en"
                                 << "lowBalance"
                                 << "Your balance is low"
                                 << "Balance: 0.05 Ø";
  }
  void eachMomentInEachLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, moment);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    Pref::country(QStringLiteral("Germany"));
    Pref::nodeid(QStringLiteral("n-7"));
    Pref::balance(QStringLiteral("0.05"));
    QVERIFY(ConnectionNotices::tell(*notifier_, *texts(language.toLatin1()), moment));
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 1, kBusWait);
    const auto &call = server_.calls.first();
    QCOMPARE(call.app, QStringLiteral("Pellora"));
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), "pellora");
    QVERIFY(!ConnectionNotices::tell(*notifier_, *texts("en"), QStringLiteral("no such moment")));
  }

  // A flapping tunnel: one notice per kind within the throttle time, and the one held back
  // goes out at its end only when it is still the newest (the last notice tells the truth).
  void flappingTunnelIsToldOncePerKind() {
    for (int i = 0; i < 5; ++i) {
      notifier_->notify(Kind::Lost, QStringLiteral("lost"), {});
      notifier_->notify(Kind::Connected, QStringLiteral("connected"), {});
    }
    sync(QStringLiteral("marker"));
    QCOMPARE(summaries(), (QStringList{"lost", "connected", "marker"}));
  }
  void heldBackNoticeGoesOutAtTheEndOfItsTime() {
    notifier_->setThrottle(300ms);
    notifier_->notify(Kind::Lost, QStringLiteral("lost 1"), {});
    notifier_->notify(Kind::Connected, QStringLiteral("connected"), {});
    notifier_->notify(Kind::Lost, QStringLiteral("lost 2"), {});
    notifier_->notify(Kind::Lost, QStringLiteral("lost 3"), {});  // the newest one is kept
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 3, kBusWait);
    QCOMPARE(summaries(), (QStringList{"lost 1", "connected", "lost 3"}));
  }
  void heldBackNoticeIsDroppedWhenANewerOneWentOut() {
    notifier_->setThrottle(300ms);
    notifier_->notify(Kind::Lost, QStringLiteral("lost 1"), {});
    notifier_->notify(Kind::Lost, QStringLiteral("lost 2"), {});  // held back
    notifier_->notify(Kind::Connected, QStringLiteral("connected"), {});
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 2, kBusWait);
    // Well past the end of "lost 2"'s time; the marker's arrival proves it stayed back.
    QTest::qWait(600);
    sync(QStringLiteral("marker"));
    QCOMPARE(summaries(), (QStringList{"lost 1", "connected", "marker"}));
  }

  void replacesInPlaceUntilClosed() {
    notifier_->notify(Kind::Connected, QStringLiteral("one"), {});
    notifier_->notify(Kind::Disconnected, QStringLiteral("two"), {});
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 2, kBusWait);
    QCOMPARE(server_.calls[0].replaces, 0u);
    QCOMPARE(server_.calls[1].replaces, server_.calls[0].id);
    // Heard on the notifier's own connection, so the notifier has heard it too.
    ClosedListener heard;
    QVERIFY(QDBusConnection::sessionBus().connect(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "NotificationClosed", &heard, SLOT(closed(uint, uint))));
    server_.dismiss(server_.calls[1].id);
    QTRY_VERIFY_WITH_TIMEOUT(heard.count > 0, kBusWait);
    notifier_->notify(Kind::Lost, QStringLiteral("three"), {});
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 3, kBusWait);
    QCOMPARE(server_.calls[2].replaces, 0u);
  }

  void hostileNodeNames_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("body");
    const QString tags = QStringLiteral("<a href=\"x\">n</a> & %2");
    QTest::newRow("plain server") << QStringList{"body"} << tags
                                  << "Germany, node <a href=\"x\">n</a> & %2";
    QTest::newRow("markup server")
        << QStringList{"body", "body-markup"} << tags
        << "Germany, node &lt;a href=&quot;x&quot;&gt;n&lt;/a&gt; &amp; %2";
    QTest::newRow("control characters") << QStringList{"body"} << "a\nb\u202Ec\x1b"
                                        << "Germany, node a b c";
    QTest::newRow("too long") << QStringList{"body"} << QString(500, u'x')
                              << "Germany, node " + QString(47, u'x') + QChar(0x2026);
  }
  void hostileNodeNames() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, node);
    QFETCH(QString, body);
    server_.capabilities = capabilities;
    Pref::country(QStringLiteral("Germany"));
    Pref::nodeid(node);
    QVERIFY(ConnectionNotices::tell(*notifier_, *texts("en"), QStringLiteral("connected")));
    QTRY_COMPARE_WITH_TIMEOUT(server_.calls.size(), 1, kBusWait);
    QCOMPARE(server_.calls.first().body, body);
  }
};

QTEST_GUILESS_MAIN(TstDesktopNotifier)
#include "tst_desktop_notifier.moc"

// Pref when no credential store answers: the API key stays in memory for the run, never goes
// into the box, and one warning (without the key) says so. The test points D-Bus at nowhere
// before anything starts, so that the Secret Service cannot be reached.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include "../box/box_test_support.h"
#include "box_store/box.h"
#include "helpers/pref.h"

using boxtest::readFile;
using boxtest::wait;

namespace {
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
  if (type == QtWarningMsg) {
    g_messages << msg;
  }
  g_previous(type, ctx, msg);
}
}  // namespace

class TestPrefNoStore : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  QString boxFile() const { return m_dir->path() + QStringLiteral("/data.pbox"); }

  QStringList storeWarnings() const {
    QStringList out;
    for (const QString &m : g_messages) {
      if (m.contains(QStringLiteral("credential store"))) {
        out << m;
      }
    }
    return out;
  }

 private slots:
  // QTest installs its own handler in qExec; ours goes in front of it.
  void initTestCase() { g_previous = qInstallMessageHandler(capture); }
  void cleanupTestCase() { qInstallMessageHandler(g_previous); }

  void init() {
    g_messages.clear();
    m_dir = std::make_unique<QTemporaryDir>();
  }

  void cleanup() { wait(Pref::resetForTesting()); }

  void keyStaysInMemoryOnly() {
    wait(Pref::initializeBoxIn(m_dir->path()));
    QVERIFY(!Pref::credentialStoreAvailable());
    const QString key = QStringLiteral("pk-nostore-93be41");
    Pref::token(key);
    QCOMPARE(Pref::token(), key);
    Pref::token(key + QLatin1Char('2'));
    QCOMPARE(Pref::token(), key + QLatin1Char('2'));
    wait(Pref::flush());
    QVERIFY(!readFile(boxFile()).contains(key.toUtf8()));
    QVERIFY(!Pref::box()->contains(QStringLiteral("token")));
    // Exactly one warning, and no message names the key.
    QCOMPARE(storeWarnings().size(), 1);
    for (const QString &m : g_messages) {
      QVERIFY2(!m.contains(key), qPrintable(m));
    }

    // The next run starts without it.
    wait(Pref::resetForTesting());
    wait(Pref::initializeBoxIn(m_dir->path()));
    QCOMPARE(Pref::token(), QString());
  }

  // A key the box already holds is used, but left where it is: it is never written anywhere
  // else. Once the user writes another key or signs out, no byte of it stays in the file.
  void keyInTheBoxWithoutAStore_data() {
    QTest::addColumn<bool>("signOut");
    QTest::newRow("another key") << false;
    QTest::newRow("sign-out") << true;
  }
  void keyInTheBoxWithoutAStore() {
    QFETCH(bool, signOut);
    const QString legacy = QStringLiteral("pk-legacy-0c77aa");
    {
      BoxStore store;
      store.prepare(m_dir->path());
      Box *box = wait(store.open(QStringLiteral("data")));
      wait(box->put(QStringLiteral("token"), legacy));
    }
    wait(Pref::initializeBoxIn(m_dir->path()));
    QCOMPARE(Pref::token(), legacy);
    QCOMPARE(Pref::box()->get(QStringLiteral("token")).toString(), legacy);

    const QString next = signOut ? QString() : QStringLiteral("pk-new");
    if (signOut)
      wait(Pref::clear());
    else
      Pref::token(next);
    QCOMPARE(Pref::token(), next);
    QCOMPARE(Pref::box()->get(QStringLiteral("token")).toString(), QString());
    wait(Pref::flush());
    const QByteArray file = readFile(boxFile());
    QVERIFY(!file.contains("pk-new"));
    QVERIFY(!file.contains(legacy.toUtf8()));
    for (const QString &m : g_messages) {
      QVERIFY2(!m.contains(legacy), qPrintable(m));
    }
  }
};

int main(int argc, char **argv) {
  // No D-Bus session: the Secret Service cannot answer.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pellora-test-bus");
  QCoreApplication app(argc, argv);
  TestPrefNoStore t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_pref_nostore.moc"

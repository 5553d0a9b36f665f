// The preference store over a real box file and the real Secret Service.
// Needs a D-Bus session with an unlocked keyring (scripts/test.sh starts one).
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "../box/box_test_support.h"
#include "box_store/box.h"
#include "helpers/pref.h"

using boxtest::readFile;
using boxtest::wait;

namespace {

// Runs a QtKeychain job directly (independent of Pref) and waits for it.
void runJob(QKeychain::Job *job) {
  // Auto-delete is turned off because the jobs live on the caller's stack; QtKeychain would
  // otherwise delete them itself after finishing. The key comes from Pref, so the test touches the
  // same entry Pref writes.
  job->setAutoDelete(false);
  job->setKey(Pref::credentialKey());
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  // The 30-second single shot ends the loop even if finished never arrives, so an unresponsive
  // Secret Service fails a check instead of hanging the run.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  job->start();
  loop.exec();
}

// The entry in the credential store, or nullopt when there is none.
std::optional<QString> storedKey() {
  // Any error other than a missing entry is returned as text starting "<error:", so a failed
  // lookup shows in the QCOMPARE output rather than passing as a missing entry.
  QKeychain::ReadPasswordJob job(Pref::credentialService());
  runJob(&job);
  if (job.error() == QKeychain::EntryNotFound) {
    return std::nullopt;
  }
  if (job.error() != QKeychain::NoError) {
    return QStringLiteral("<error: %1>").arg(job.errorString());
  }
  return job.textData();
}

// The job's error is not checked, so deleting an entry that does not exist is harmless; init uses
// this to start each test without an entry.
void deleteStoredKey() {
  QKeychain::DeletePasswordJob job(Pref::credentialService());
  runJob(&job);
}

// The same entry as libsecret's command-line tool sees it (QtKeychain's schema: "user" is
// the key, "server" the service), or nullopt when the tool is missing.
std::optional<QString> secretToolLookup() {
  // Returns nullopt only when the tool is not installed. A failed lookup returns whatever the tool
  // printed, which then fails the comparison.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
  if (tool.isEmpty()) {
    return std::nullopt;
  }
  QProcess p;
  p.start(tool, {QStringLiteral("lookup"), QStringLiteral("user"), Pref::credentialKey(),
                 QStringLiteral("server"), Pref::credentialService()});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The keys of the frames in the box file, in file order.
QStringList frameKeys(const QByteArray &data) {
  // Collects the key of every frame, including superseded ones, in file order.
  // clearResetsTheAccountAndKeepsTheSettings counts the frames before an action, then slices off
  // exactly the frames that action appended.
  QStringList keys;
  BoxCodec::walk(data, [&keys](BoxCodec::Frame &&f) { keys << f.key.text(); });
  return keys;
}

}  // namespace

// init gives each test a fresh temporary folder, an opened box and no credential entry, and
// cleanup undoes all three, so no test sees another's state.
class TestPref : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Pref opens the box named "data" in this file. Tests read it raw to check which bytes actually
  // reached disk.
  QString boxFile() const { return m_dir->path() + QStringLiteral("/data.pbox"); }

  // wait blocks until the returned task finishes, so callers can use Pref right after.
  void start() { wait(Pref::initializeBoxIn(m_dir->path())); }
  // Resetting drops Pref's state in memory, and start reopens the same folder. Anything read
  // afterwards came from the file or the credential store, as in a new run.
  void restart() {
    wait(Pref::resetForTesting());
    start();
  }

  // All values but currentDNS ("Google") and notifications (false) differ from their defaults, so
  // a value that is lost and falls back to its default makes checkEverything fail. For example,
  // nodeidprice "0.5" against "0" and currentLocale "zh" against "en".
  void setEverything() {
    Pref::isLoggedIn(true);
    Pref::token(QStringLiteral("pk-everything"));
    Pref::depAdr(QStringLiteral("crv1deposit"));
    Pref::balance(QStringLiteral("12.34"));
    Pref::services(QStringLiteral("[{\"id\":1}]"));
    Pref::country(QStringLiteral("Germany"));
    Pref::countryiso(QStringLiteral("de"));
    Pref::nodeid(QStringLiteral("42"));
    Pref::nodeidprice(QStringLiteral("0.5"));
    Pref::autoSelect(true);
    Pref::isChooseSelected(false);
    Pref::showNodes(true);
    Pref::isConnected(true);
    Pref::configFetchInit(false);
    Pref::uuid(QStringLiteral("uuid-1"));
    Pref::localIp(QStringLiteral("192.0.2.1"));
    Pref::localRegion(QStringLiteral("Berlin"));
    Pref::serverIp(QStringLiteral("198.51.100.7"));
    Pref::serverRegion(QStringLiteral("Frankfurt"));
    Pref::agreeTerms(true);
    Pref::termsData(QStringLiteral("# Terms"));
    Pref::locale(QStringLiteral("de"));
    Pref::currentLocale(QStringLiteral("zh"));
    Pref::currentDNS(QStringLiteral("Google"));
    Pref::notifications(false);
  }

  void checkEverything() {
    QCOMPARE(Pref::isLoggedIn(), true);
    QCOMPARE(Pref::token(), QStringLiteral("pk-everything"));
    QCOMPARE(Pref::depAdr(), QStringLiteral("crv1deposit"));
    QCOMPARE(Pref::balance(), QStringLiteral("12.34"));
    QCOMPARE(Pref::services(), QStringLiteral("[{\"id\":1}]"));
    QCOMPARE(Pref::country(), QStringLiteral("Germany"));
    QCOMPARE(Pref::countryiso(), QStringLiteral("de"));
    QCOMPARE(Pref::nodeid(), QStringLiteral("42"));
    QCOMPARE(Pref::nodeidprice(), QStringLiteral("0.5"));
    QCOMPARE(Pref::autoSelect(), true);
    QCOMPARE(Pref::isChooseSelected(), false);
    QCOMPARE(Pref::showNodes(), true);
    QCOMPARE(Pref::isConnected(), true);
    QCOMPARE(Pref::configFetchInit(), false);
    QCOMPARE(Pref::uuid(), QStringLiteral("uuid-1"));
    QCOMPARE(Pref::localIp(), QStringLiteral("192.0.2.1"));
    QCOMPARE(Pref::localRegion(), QStringLiteral("Berlin"));
    QCOMPARE(Pref::serverIp(), QStringLiteral("198.51.100.7"));
    QCOMPARE(Pref::serverRegion(), QStringLiteral("Frankfurt"));
    QCOMPARE(Pref::agreeTerms(), true);
    QCOMPARE(Pref::termsData(), QStringLiteral("# Terms"));
    QCOMPARE(Pref::locale(), QStringLiteral("de"));
    QCOMPARE(Pref::currentLocale(), QStringLiteral("zh"));
    QCOMPARE(Pref::currentDNS(), QStringLiteral("Google"));
    QCOMPARE(Pref::notifications(), false);
  }

 private slots:
  // Without a session bus the whole suite is skipped. The service name carries the process id, so
  // concurrent runs use separate credential entries.
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
      QSKIP("needs a D-Bus session with an unlocked keyring (run through scripts/test.sh)");
    }
    Pref::setCredentialService(
        QStringLiteral("PelloraTest-%1").arg(QCoreApplication::applicationPid()));
  }

  // The entry is deleted before the box opens, so token reads and the takeover never see a key
  // from an earlier test. A silent store fails here early, since the later checks depend on it.
  void init() {
    deleteStoredKey();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    start();
    QVERIFY(Pref::isInitialized());
    QVERIFY2(Pref::credentialStoreAvailable(), "the Secret Service did not answer");
  }

  // The reset is awaited and checked first, so Pref is no longer initialized when its credential
  // entry and folder are removed.
  void cleanup() {
    wait(Pref::resetForTesting());
    QVERIFY(!Pref::isInitialized());
    deleteStoredKey();
    m_dir.reset();
  }

  // An untouched box has an empty file, so every value here is a default supplied by Pref, not a
  // stored frame. Only isChooseSelected, configFetchInit, nodeidprice "0", currentLocale "en" and
  // currentDNS "Google" default to something other than empty or false.
  void defaultsOnAnEmptyBox() {
    QCOMPARE(QFileInfo(boxFile()).size(), 0);
    QCOMPARE(Pref::isChooseSelected(), true);
    QCOMPARE(Pref::configFetchInit(), true);
    QCOMPARE(Pref::nodeidprice(), QStringLiteral("0"));
    QCOMPARE(Pref::currentLocale(), QStringLiteral("en"));
    QCOMPARE(Pref::currentDNS(), QStringLiteral("Google"));
    for (const QString &text :
         {Pref::token(), Pref::depAdr(), Pref::balance(), Pref::services(), Pref::country(),
          Pref::countryiso(), Pref::nodeid(), Pref::uuid(), Pref::localIp(), Pref::localRegion(),
          Pref::serverIp(), Pref::serverRegion(), Pref::termsData(), Pref::locale()}) {
      QCOMPARE(text, QString());
    }
    for (bool truth : {Pref::isLoggedIn(), Pref::autoSelect(), Pref::showNodes(),
                       Pref::isConnected(), Pref::agreeTerms(), Pref::notifications()}) {
      QCOMPARE(truth, false);
    }
  }

  // Preferences are stored under their own keys, which can differ from the accessor: autoSelect
  // under "auto", uuid under "uuid-config".
  void keysAndTypesInTheBox() {
    Pref::autoSelect(true);
    Pref::uuid(QStringLiteral("u"));
    Pref::nodeidprice(QStringLiteral("1.5"));
    Box *box = Pref::box();
    QCOMPARE(box->get(QStringLiteral("auto")), QVariant(true));
    QCOMPARE(box->get(QStringLiteral("uuid-config")), QVariant(QStringLiteral("u")));
    QCOMPARE(box->get(QStringLiteral("nodeidprice")), QVariant(QStringLiteral("1.5")));
    // Truth values are type 3, texts type 4: the frame of "auto" is the reference frame.
    QVERIFY(readFile(boxFile()).startsWith(BoxCodec::encodeFrame(QStringLiteral("auto"), true)));
  }

  // The first check reads values held in memory right after writing. The second, after restart,
  // reads them back from the file and the credential store.
  void everythingWrittenIsReadAtOnceAndSurvivesARestart() {
    setEverything();
    checkEverything();
    restart();
    checkEverything();
  }

  // On disk both frames for "balance" exist. After the restart the later one decides, so "2" wins
  // there too.
  void laterWriteWins() {
    Pref::balance(QStringLiteral("1"));
    Pref::balance(QStringLiteral("2"));
    QCOMPARE(Pref::balance(), QStringLiteral("2"));
    restart();
    QCOMPARE(Pref::balance(), QStringLiteral("2"));
  }

  // Flushing before storedKey lets the asynchronous credential write reach the store. The frame
  // count taken afterwards marks where clear's writes begin.
  void clearResetsTheAccountAndKeepsTheSettings() {
    setEverything();
    wait(Pref::flush());
    QCOMPARE(storedKey(), std::optional<QString>(QStringLiteral("pk-everything")));
    const qsizetype framesBefore = frameKeys(readFile(boxFile())).size();

    wait(Pref::clear());
    auto check = [] {
      QCOMPARE(Pref::isLoggedIn(), false);
      QCOMPARE(Pref::token(), QString());
      QCOMPARE(Pref::depAdr(), QString());
      QCOMPARE(Pref::balance(), QString());
      QCOMPARE(Pref::country(), QString());
      QCOMPARE(Pref::countryiso(), QString());
      QCOMPARE(Pref::nodeid(), QString());
      QCOMPARE(Pref::nodeidprice(), QString());  // written "", not the default "0"
      QCOMPARE(Pref::isChooseSelected(), false);
      QCOMPARE(Pref::showNodes(), false);
      QCOMPARE(Pref::isConnected(), false);
      QCOMPARE(Pref::uuid(), QString());
      QCOMPARE(Pref::localIp(), QString());
      QCOMPARE(Pref::localRegion(), QString());
      QCOMPARE(Pref::serverRegion(), QString());
      QCOMPARE(Pref::currentDNS(), QStringLiteral("Google"));
      QCOMPARE(Pref::notifications(), false);
      // Untouched.
      QCOMPARE(Pref::services(), QStringLiteral("[{\"id\":1}]"));
      QCOMPARE(Pref::autoSelect(), true);
      QCOMPARE(Pref::configFetchInit(), false);
      QCOMPARE(Pref::serverIp(), QStringLiteral("198.51.100.7"));
      QCOMPARE(Pref::agreeTerms(), true);
      QCOMPARE(Pref::termsData(), QStringLiteral("# Terms"));
      QCOMPARE(Pref::locale(), QStringLiteral("de"));
      QCOMPARE(Pref::currentLocale(), QStringLiteral("zh"));
    };
    check();
    // clear writes values, it removes no keys.
    QCOMPARE(Pref::box()->get(QStringLiteral("nodeidprice")), QVariant(QString()));

    // The box writes of clear, in the stated order (the API key goes to the credential store).
    const QStringList keys = frameKeys(readFile(boxFile()));
    // Sixteen frames in exactly this order. "token" is not among them because the API key is
    // removed from the credential store instead.
    QCOMPARE(
        keys.mid(framesBefore),
        (QStringList{"isLoggedIn", "country", "countryiso", "nodeid", "nodeidprice", "currentDNS",
                     "localRegion", "serverRegion", "localIp", "depAdr", "balance", "uuid-config",
                     "isChooseSelected", "isConnected", "showNodes", "notifications"}));
    // Removing the entry is asynchronous too, so it is flushed before checking. check runs again
    // after the restart to show the cleared values also come back from the file.
    wait(Pref::flush());
    QCOMPARE(storedKey(), std::nullopt);  // the entry is removed
    restart();
    check();
  }

  // The key is checked three ways: through QtKeychain, through secret-tool when installed, and by
  // its absence from the raw file bytes and from the box's "token" key. Writing an empty key
  // removes the entry rather than storing an empty text.
  void apiKeyLivesInTheCredentialStoreOnly() {
    const QString key = QStringLiteral("pk-live-7f3a9c");
    Pref::token(key);
    QCOMPARE(Pref::token(), key);  // at once
    wait(Pref::flush());
    QCOMPARE(storedKey(), std::optional<QString>(key));
    if (const auto seen = secretToolLookup()) {
      QCOMPARE(*seen, key);
    }
    QVERIFY(!readFile(boxFile()).contains(key.toUtf8()));
    QVERIFY(!Pref::box()->contains(QStringLiteral("token")));

    restart();
    QCOMPARE(Pref::token(), key);  // read from the store

    Pref::token(QString());
    QCOMPARE(Pref::token(), QString());
    wait(Pref::flush());
    QCOMPARE(storedKey(), std::nullopt);
    restart();
    QCOMPARE(Pref::token(), QString());
    QVERIFY(!readFile(boxFile()).contains(key.toUtf8()));
  }

  // Twenty-two writes are issued without waiting. If they reached the store out of order, an
  // earlier key or the removal caused by the empty write could be left behind, so the entry must
  // end as "pk-last".
  void apiKeyWritesKeepTheirOrder() {
    for (int i = 0; i < 20; ++i) {
      Pref::token(QStringLiteral("pk-%1").arg(i));
    }
    Pref::token(QString());
    Pref::token(QStringLiteral("pk-last"));
    QCOMPARE(Pref::token(), QStringLiteral("pk-last"));
    wait(Pref::flush());
    QCOMPARE(storedKey(), std::optional<QString>(QStringLiteral("pk-last")));
  }

  // A box from an earlier version holds the key in its "token" entry: the first run takes it
  // over into the credential store and empties the box entry; the file no longer holds it.
  void takeOverOfAKeyInTheBox() {
    // Pref is reset so the test can write the box through its own BoxStore. The inner scope ends
    // that store before Pref opens the same folder again.
    wait(Pref::resetForTesting());
    const QString legacy = QStringLiteral("pk-legacy-51d0e2");
    {
      BoxStore store;
      store.prepare(m_dir->path());
      Box *box = wait(store.open(QStringLiteral("data")));
      wait(box->put(QStringLiteral("isLoggedIn"), true));
      wait(box->put(QStringLiteral("token"), legacy));
      wait(box->put(QStringLiteral("locale"), QStringLiteral("de")));
    }
    // Precondition: the legacy key's bytes are in the file before the takeover.
    QVERIFY(readFile(boxFile()).contains(legacy.toUtf8()));

    // Opening the box performs the takeover. The key moves to the store, and the box entry becomes
    // an empty text. The file no longer contains the old bytes at all, so the old frame is not
    // merely superseded. The other entries stay readable.
    start();
    QCOMPARE(Pref::token(), legacy);
    QCOMPARE(storedKey(), std::optional<QString>(legacy));
    QCOMPARE(Pref::box()->get(QStringLiteral("token")), QVariant(QString()));
    QVERIFY(!readFile(boxFile()).contains(legacy.toUtf8()));
    QCOMPARE(Pref::isLoggedIn(), true);
    QCOMPARE(Pref::locale(), QStringLiteral("de"));

    // After the restart the key comes from the store and the box entry is still empty, so no
    // second takeover overwrites it.
    restart();
    QCOMPARE(Pref::token(), legacy);
    QCOMPARE(Pref::box()->get(QStringLiteral("token")), QVariant(QString()));
  }

  // initializeBox opens "data" directly in the documents folder, making the folder if needed.
  void initializeBoxUsesTheDocumentsFolder() {
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so QStandardPaths resolves the
    // documents folder to its "Documents" subfolder. That folder does not exist yet, which proves
    // initializeBox creates it.
    wait(Pref::resetForTesting());
    const QByteArray home = qgetenv("HOME");
    const QByteArray xdgConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_dir->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir->path() + QStringLiteral("/.config")).toUtf8());
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(!QFileInfo::exists(docs));
    wait(Pref::initializeBox());
    // The environment is restored right after the call, before any QCOMPARE can return early and
    // leave it changed. A variable that was unset is unset again rather than set to empty.
    qputenv("HOME", home);
    if (xdgConfig.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", xdgConfig);
    }
    QCOMPARE(docs, m_dir->path() + QStringLiteral("/Documents"));
    QCOMPARE(Pref::box()->filePath(), docs + QStringLiteral("/data.pbox"));
    QVERIFY(QFileInfo::exists(docs + QStringLiteral("/data.pbox")));
    QVERIFY(QFileInfo::exists(docs + QStringLiteral("/data.lock")));
    Pref::locale(QStringLiteral("zh"));
    // The box at that path holds exactly one live entry after a single write to a fresh box.
    QCOMPARE(BoxCodec::scan(readFile(docs + QStringLiteral("/data.pbox"))).live.size(), size_t(1));
  }

  // 200 writes are issued without waiting, and flush must cover all of them, so the scan's live
  // value for "balance" is the last one, "199".
  void flushWaitsForEveryWrite() {
    for (int i = 0; i < 200; ++i) {
      Pref::balance(QString::number(i));
    }
    wait(Pref::flush());
    BoxCodec::Scan scan = BoxCodec::scan(readFile(boxFile()));
    QCOMPARE(scan.live.at(BoxKey("balance")).value.toString(), QStringLiteral("199"));
  }
};

QTEST_GUILESS_MAIN(TestPref)
#include "tst_pref.moc"

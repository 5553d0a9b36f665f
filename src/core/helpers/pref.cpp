#include "helpers/pref.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QDebug>
#include <QHash>
#include <QStandardPaths>
#include <QVariant>
#include <chrono>
#include <optional>

#include "box_store/box.h"

namespace {

using namespace std::chrono_literals;

const QString kBoxName = QStringLiteral("data");
const QString kTokenKey = QStringLiteral("token");
// The credential-store entry: service "Pellora" (tests change it), key "apiKey".
const QString kCredentialKey = QStringLiteral("apiKey");
// How long a credential-store operation may take before it counts as unanswered.
constexpr auto kCredentialTimeout = 20s;

// The API key's one entry in the system credential store, through QtKeychain. Writes run one
// at a time in the order made; while one runs, only the latest further value waits.
class CredentialStore : public QObject {
  Q_OBJECT

 public:
  struct ReadResult {
    bool answered = false;  // false: the store did not answer (error or time-out)
    QString value;          // "" when there is no entry
    QString error;
  };

  QString service = QStringLiteral("Pellora");

  // Reads the entry once.
  QCoro::Task<ReadResult> read() {
    auto *job = new QKeychain::ReadPasswordJob(service);
    ReadResult r;
    const bool ended = co_await run(job);
    if (!ended) {
      r.error = QStringLiteral("no answer within %1 s").arg(kCredentialTimeout.count());
      co_return r;
    }
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
      r.answered = true;
      if (job->error() == QKeychain::NoError) {
        r.value = job->textData();
      }
    } else {
      r.error = job->errorString();
    }
    job->deleteLater();
    co_return r;
  }

  // Stores `value` ("" removes the entry) and waits for the answer; false with `error` set
  // when the store failed or did not answer.
  QCoro::Task<bool> writeAndWait(QString value, QString *error) {
    QKeychain::Job *job = makeWriteJob(value);
    const bool ended = co_await run(job);
    if (!ended) {
      *error = QStringLiteral("no answer within %1 s").arg(kCredentialTimeout.count());
      co_return false;
    }
    const bool ok = succeeded(job);
    if (!ok) {
      *error = job->errorString();
    }
    job->deleteLater();
    co_return ok;
  }

  // Starts storing `value` without waiting.
  void write(const QString &value) {
    m_queued = value;
    startNext();
  }

  bool busy() const { return m_running != nullptr || m_queued.has_value(); }

  // Waits until no write is running or waiting; false when the store stopped answering.
  QCoro::Task<bool> drain() {
    while (busy()) {
      const auto r = co_await qCoro(this, &CredentialStore::idle, kCredentialTimeout);
      if (!r) {
        co_return false;
      }
    }
    co_return true;
  }

  // Forgets queued writes (tests).
  void reset() { m_queued.reset(); }

 Q_SIGNALS:
  void jobFinished(QKeychain::Job *job);
  void writeFailed(const QString &error);
  void idle();

 private:
  QKeychain::Job *makeWriteJob(const QString &value) {
    if (value.isEmpty()) {
      return new QKeychain::DeletePasswordJob(service);
    }
    auto *w = new QKeychain::WritePasswordJob(service);
    w->setTextData(value);
    return w;
  }

  static bool succeeded(QKeychain::Job *job) {
    const bool deleting = qobject_cast<QKeychain::DeletePasswordJob *>(job) != nullptr;
    return job->error() == QKeychain::NoError ||
           (deleting && job->error() == QKeychain::EntryNotFound);
  }

  // Runs `job` to its end; false when it did not end in time (it then deletes itself when it
  // ends). The job is not deleted otherwise: the caller reads its result first.
  QCoro::Task<bool> run(QKeychain::Job *job) {
    job->setAutoDelete(false);
    job->setKey(kCredentialKey);
    connect(job, &QKeychain::Job::finished, this, &CredentialStore::jobFinished);
    // Listen before starting: a job may end inside start(). The signal comes from this
    // long-lived object, never from the job, so the wait cannot outlive its source.
    auto finished = qCoro(this, &CredentialStore::jobFinished, kCredentialTimeout);
    job->start();
    for (;;) {
      const auto r = co_await finished;
      if (!r) {
        job->setAutoDelete(true);  // it cleans up after itself if it ever ends
        co_return false;
      }
      if (*r == job) {
        co_return true;
      }
      finished = qCoro(this, &CredentialStore::jobFinished, kCredentialTimeout);
    }
  }

  void startNext() {
    if (m_running || !m_queued) {
      return;
    }
    QKeychain::Job *job = makeWriteJob(*m_queued);
    m_queued.reset();
    job->setAutoDelete(false);
    job->setKey(kCredentialKey);
    m_running = job;
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *j) {
      if (!succeeded(j)) {
        Q_EMIT writeFailed(j->errorString());
      }
      j->deleteLater();
      if (m_running == j) {
        m_running = nullptr;
      }
      startNext();
      if (!busy()) {
        Q_EMIT idle();
      }
    });
    job->start();
  }

  QKeychain::Job *m_running = nullptr;
  std::optional<QString> m_queued;
};

struct State {
  Box *box = nullptr;
  CredentialStore *credentials = nullptr;

  // The API key of this run, read once in initializeBox.
  QString token;
  bool tokenUnknown = false;  // the store did not answer the read; the key may exist
  bool storeAvailable = false;
  bool storeWarned = false;

  // Values written before initializeBox (a programming error; kept for the run only).
  QHash<QString, QVariant> early;
  bool earlyWarned = false;
};

State &st() {
  static State s;
  return s;
}

void warnStoreOnce(const QString &why) {
  if (st().storeWarned) {
    return;
  }
  st().storeWarned = true;
  // Never name the key itself.
  qWarning().noquote() << QStringLiteral(
                              "Pref: the credential store is not available (%1); the API key is "
                              "kept in memory for this run only")
                              .arg(why);
}

CredentialStore &credentials() {
  State &s = st();
  if (!s.credentials) {
    s.credentials = new CredentialStore;  // lives for the run
    QObject::connect(s.credentials, &CredentialStore::writeFailed, [](const QString &error) {
      st().storeAvailable = false;
      warnStoreOnce(error);
    });
  }
  return *s.credentials;
}

void warnEarlyOnce() {
  if (st().earlyWarned) {
    return;
  }
  st().earlyWarned = true;
  qWarning("Pref: a preference was used before initializeBox; such values are not stored");
}

QVariant read(const QString &key) {
  if (st().box) {
    return st().box->get(key);
  }
  warnEarlyOnce();
  return st().early.value(key);
}

void write(const QString &key, const QVariant &v) {
  if (st().box) {
    // The box changes memory at once and has the frame in the file before put returns. A
    // failed write is undone and logged by the box; no caller waits for it.
    st().box->put(key, v);
    return;
  }
  warnEarlyOnce();
  st().early.insert(key, v);
}

QString text(const QString &key, const char *def) {
  const QVariant v = read(key);
  return v.isValid() ? v.toString() : QString::fromLatin1(def);
}

bool truth(const QString &key, bool def) {
  const QVariant v = read(key);
  return v.isValid() ? v.toBool() : def;
}

// Reads the API key once, and takes over a key that the box still holds.
QCoro::Task<> loadToken() {
  State &s = st();
  const CredentialStore::ReadResult r = co_await credentials().read();
  s.storeAvailable = r.answered;
  s.token = r.value;
  if (!r.answered) {
    warnStoreOnce(r.error);
  }

  const QString boxToken = s.box->get(kTokenKey).toString();
  if (boxToken.isEmpty()) {
    s.tokenUnknown = !r.answered;
    co_return;
  }
  // The box holds a key from an earlier version: it is this run's key from now on.
  s.token = boxToken;
  if (!s.storeAvailable) {
    co_return;  // leave it where it is; never write it anywhere else
  }
  QString error;
  const bool stored = co_await credentials().writeAndWait(boxToken, &error);
  if (!stored) {
    s.storeAvailable = false;
    warnStoreOnce(error);
    co_return;
  }
  // Only now that the store holds it: empty the box entry, and compact so that the old frame
  // with the key leaves the file.
  try {
    co_await s.box->put(kTokenKey, QString());
    co_await s.box->compact();
  } catch (const BoxError &e) {
    qWarning().noquote() << "Pref: could not remove the API key from the box:" << e.message();
  }
}

}  // namespace

QCoro::Task<> Pref::initializeBox() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) {
    throw BoxError(QStringLiteral("The documents folder cannot be determined"));
  }
  co_await initializeBoxIn(docs);
}

QCoro::Task<> Pref::initializeBoxIn(const QString &folder) {
  if (st().box) {
    co_return;  // set once per run
  }
  BoxStore &store = BoxStore::instance();
  store.prepare(folder);
  Box *box = co_await store.open(kBoxName);
  st().box = box;
  st().early.clear();
  co_await loadToken();
}

QCoro::Task<> Pref::initializeBoxWithoutKey() {
  if (st().box) {
    co_return;
  }
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty()) {
    throw BoxError(QStringLiteral("The documents folder cannot be determined"));
  }
  BoxStore &store = BoxStore::instance();
  store.prepare(docs);
  Box *box = co_await store.open(kBoxName);
  st().box = box;
  st().early.clear();
  st().tokenUnknown = true;
}

bool Pref::isInitialized() { return st().box != nullptr; }

QCoro::Task<> Pref::flush() {
  if (st().box) {
    co_await st().box->flush();
  }
  const bool drained = co_await credentials().drain();
  if (!drained) {
    warnStoreOnce(
        QStringLiteral("a write did not finish within %1 s").arg(kCredentialTimeout.count()));
  }
}

QCoro::Task<> Pref::clear() {
  isLoggedIn(false);
  country({});
  countryiso({});
  nodeid({});
  nodeidprice({});
  currentDNS(QStringLiteral("Google"));
  localRegion({});
  serverRegion({});
  localIp({});
  token({});
  depAdr({});
  balance({});
  uuid({});
  isChooseSelected(false);
  isConnected(false);
  showNodes(false);
  notifications(false);
  co_return;
}

QString Pref::token() {
  if (!st().box) {
    warnEarlyOnce();
  }
  return st().token;
}

void Pref::token(const QString &v) {
  State &s = st();
  s.token = v;
  s.tokenUnknown = false;
  if (!s.box) {
    warnEarlyOnce();
    return;
  }
  // A key still in the box is stale now; it must not come back at the next start, and the
  // file's earlier frames still hold it until a compaction rewrites the file.
  if (!s.box->get(kTokenKey).toString().isEmpty()) {
    Box *box = s.box;
    [](Box *box) -> QCoro::Task<> {
      try {
        co_await box->put(kTokenKey, QString());
        co_await box->compact();
      } catch (const BoxError &e) {
        qWarning().noquote() << "Pref: could not remove the API key from the box:" << e.message();
      }
    }(box);
  }
  if (!s.storeAvailable) {
    return;
  }
  credentials().write(v);
}

void Pref::setCredentialService(const QString &service) { credentials().service = service; }
QString Pref::credentialService() { return credentials().service; }
QString Pref::credentialKey() { return kCredentialKey; }
bool Pref::credentialStoreAvailable() { return st().storeAvailable; }
bool Pref::apiKeyUnreadable() { return st().box && st().tokenUnknown; }
Box *Pref::box() { return st().box; }

QCoro::Task<> Pref::resetForTesting() {
  co_await flush();
  BoxStore::instance().close(kBoxName);
  State &s = st();
  s.box = nullptr;
  s.token.clear();
  s.tokenUnknown = false;
  s.storeAvailable = false;
  s.storeWarned = false;
  credentials().reset();
  s.early.clear();
  s.earlyWarned = false;
}

#define PELLORA_TEXT(name, key, def)                              \
  QString Pref::name() { return text(QStringLiteral(key), def); } \
  void Pref::name(const QString &v) { write(QStringLiteral(key), v); }
#define PELLORA_TRUTH(name, key, def)                           \
  bool Pref::name() { return truth(QStringLiteral(key), def); } \
  void Pref::name(bool v) { write(QStringLiteral(key), v); }

PELLORA_TRUTH(isLoggedIn, "isLoggedIn", false)
PELLORA_TEXT(depAdr, "depAdr", "")
PELLORA_TEXT(balance, "balance", "")
PELLORA_TEXT(services, "services", "")
PELLORA_TEXT(country, "country", "")
PELLORA_TEXT(countryiso, "countryiso", "")
PELLORA_TEXT(nodeid, "nodeid", "")
PELLORA_TEXT(nodeidprice, "nodeidprice", "0")
PELLORA_TRUTH(autoSelect, "auto", false)
PELLORA_TRUTH(isChooseSelected, "isChooseSelected", true)
PELLORA_TRUTH(showNodes, "showNodes", false)
PELLORA_TRUTH(isConnected, "isConnected", false)
PELLORA_TRUTH(configFetchInit, "configFetchInit", true)
PELLORA_TEXT(uuid, "uuid-config", "")
PELLORA_TEXT(localIp, "localIp", "")
PELLORA_TEXT(localRegion, "localRegion", "")
PELLORA_TEXT(serverIp, "serverIp", "")
PELLORA_TEXT(serverRegion, "serverRegion", "")
PELLORA_TRUTH(agreeTerms, "agreeTerms", false)
PELLORA_TEXT(termsData, "termsData", "")
PELLORA_TEXT(locale, "locale", "")
PELLORA_TEXT(currentLocale, "currentLocale", "en")
PELLORA_TEXT(currentDNS, "currentDNS", "Google")
PELLORA_TRUTH(notifications, "notifications", false)
PELLORA_TRUTH(blockOutsideVpn, "blockOutsideVpn", true)
PELLORA_TRUTH(allowLocalNetwork, "allowLocalNetwork", false)

#include "pref.moc"

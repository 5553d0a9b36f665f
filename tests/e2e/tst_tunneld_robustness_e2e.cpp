// The real pellora-tunneld against clients that misbehave: many connections from one user,
// connections that never name a channel or never read, text meant to forge log lines, a
// configuration with thousands of routes, an interface name that is already taken. Needs
// root: the helper runs in a network namespace of the test's own.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "build_settings.h"
#include "netns_fixture.h"

namespace {
constexpr int kAnswerWaitMs = 30000;
constexpr gid_t kHelperGroup = 65534;  // "nogroup" stands in for the helper's group

QByteArray hello(const char *channel) {
  return QByteArray("{\"channel\":\"") + BuildSettings::kPluginId + "/" + channel + "\"}\n";
}

QByteArray request(int id, const QString &method, const QJsonObject &arguments = {}) {
  const QJsonObject message{{"id", id}, {"method", method}, {"arguments", arguments}};
  return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

qint64 monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A process of another user in the helper's group that opens `count` connections, names
// the stage channel on each when `name`, and reports per connection what the helper did
// within `waitMs`: 'o' ok, 'b' busy, 'c' closed it, '-' nothing, 'x' anything else. It
// keeps its connections open until the object goes.
class UserConnections {
 public:
  UserConnections(const QString &socketPath, uid_t uid, int count, bool name, int waitMs) {
    const QByteArray path = socketPath.toLocal8Bit();
    const QByteArray line = hello("wgstage");
    if (::pipe(result_) != 0 || ::pipe(hold_) != 0) return;
    child_ = ::fork();
    if (child_ != 0) {
      ::close(result_[1]);
      ::close(hold_[0]);
      return;
    }
    // Only system calls from here on: the parent has threads.
    ::close(result_[0]);
    ::close(hold_[1]);
    const gid_t groups[] = {kHelperGroup};
    if (::setgroups(1, groups) != 0 || ::setgid(kHelperGroup) != 0 || ::setuid(uid) != 0) {
      ::_exit(2);
    }
    int fds[128];
    char report[128];
    count = std::min(count, 128);
    ::memset(report, '?', sizeof(report));
    for (int i = 0; i < count; ++i) {
      fds[i] = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
      if (::connect(fds[i], reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        report[i] = 'x';
        continue;
      }
      if (name) ::send(fds[i], line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    }
    const qint64 deadline = monotonicMs() + waitMs;
    for (int i = 0; i < count; ++i) {
      if (report[i] == 'x') continue;
      pollfd p{fds[i], POLLIN, 0};
      if (::poll(&p, 1, int(std::max<qint64>(0, deadline - monotonicMs()))) <= 0) {
        report[i] = '-';
        continue;
      }
      char buffer[512] = {};
      const ssize_t n = ::read(fds[i], buffer, sizeof(buffer) - 1);
      report[i] = n <= 0                         ? 'c'
                  : ::strstr(buffer, "\"ok\"")   ? 'o'
                  : ::strstr(buffer, "\"busy\"") ? 'b'
                                                 : 'x';
    }
    if (::write(result_[1], report, size_t(count)) != count) ::_exit(3);
    ::close(result_[1]);
    char byte;
    while (::read(hold_[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }

  ~UserConnections() {
    ::close(hold_[1]);
    int status = 0;
    if (child_ > 0) ::waitpid(child_, &status, 0);
  }

  // Blocks until the child has reported.
  QByteArray report() {
    QByteArray all;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(result_[0], buffer, sizeof(buffer))) > 0) all.append(buffer, n);
    ::close(result_[0]);
    return all;
  }

 private:
  int result_[2] = {-1, -1};
  int hold_[2] = {-1, -1};
  pid_t child_ = -1;
};

// A connection of the test's own (root) on one channel.
class Connection {
 public:
  bool open(const QString &path, const char *channel) {
    socket_.connectToServer(path);
    if (!socket_.waitForConnected(5000)) return false;
    socket_.write(hello(channel));
    return readLine().contains("\"ok\"");
  }

  void send(const QByteArray &line) {
    socket_.write(line);
    socket_.flush();
  }

  // The next line, or "" when none comes in time.
  QByteArray readLine(int timeoutMs = kAnswerWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket_.canReadLine() && !deadline.hasExpired()) {
      socket_.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return socket_.canReadLine() ? socket_.readLine() : QByteArray();
  }

  QJsonObject readObject(int timeoutMs = kAnswerWaitMs) {
    return QJsonDocument::fromJson(readLine(timeoutMs)).object();
  }

  bool hasLine() { return socket_.canReadLine() || socket_.waitForReadyRead(0); }

 private:
  QLocalSocket socket_;
};
}  // namespace

class TstTunneldRobustnessE2e : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> net_;
  const QStringList helperOptions_ = {"--group", "nogroup"};

  bool linkPresent(const QString &name) const {
    return net_->inClient({"ip", "link", "show", "dev", name}).exitCode == 0;
  }

  // The client's own folder stays closed to other users but for the way to the socket.
  struct OpenWay {
    explicit OpenWay(const QString &dir) : dir_(dir.toLocal8Bit()) { ::chmod(dir_, 0711); }
    ~OpenWay() { ::chmod(dir_, 0700); }
    QByteArray dir_;
  };

  // A stage request from a fresh root connection: the helper still answers.
  QString stageNow() {
    Connection control;
    if (!control.open(net_->socketPath(), "wgcontrol")) return {};
    control.send(request(1, "stage"));
    return control.readObject().value("result").toString();
  }

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root: creates network namespaces");
    if (!QFileInfo::exists("/dev/net/tun")) QSKIP("no /dev/net/tun");
    for (const char *tool : {"ip", "wg", "wireguard-go"}) {
      if (runTool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode != 0) {
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
      }
    }
    net_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(net_->setUp(&error), qPrintable(error));
    QVERIFY(net_->startHelper(helperOptions_));
  }

  void cleanupTestCase() { net_.reset(); }

  void oneUserCannotLockOutTheOthers() {
    const OpenWay way(net_->socketDir());
    UserConnections greedy(net_->socketPath(), 4242, 70, true, 10000);
    const QByteArray report = greedy.report();
    QCOMPARE(report.size(), 70);
    // Enough for a client (control and stage), far from all there are.
    QVERIFY2(report.count('o') >= 2 && report.count('o') <= 16, report.constData());
    QCOMPARE(report.count('b'), 70 - report.count('o'));
    // Another member of the group, and root, still get in while those are held.
    UserConnections other(net_->socketPath(), 4243, 2, true, 10000);
    QCOMPARE(other.report(), QByteArray("oo"));
    QCOMPARE(stageNow(), QStringLiteral("disconnected"));
  }

  void connectionsThatNeverNameAChannelAreClosedSoon() {
    const OpenWay way(net_->socketDir());
    // The connections of the test before are gone once the helper has seen them go.
    QTRY_COMPARE_WITH_TIMEOUT(UserConnections(net_->socketPath(), 4242, 1, true, 5000).report(),
                              QByteArray("o"), 10000);
    // Their slots must come free long before the client gives up on its own connection.
    UserConnections idle(net_->socketPath(), 4242, 8, false, 6000);
    QCOMPARE(idle.report(), QByteArray(8, 'c'));
    UserConnections again(net_->socketPath(), 4242, 1, true, 10000);
    QCOMPARE(again.report(), QByteArray("o"));
  }

  void clientThatDoesNotReadIsDropped() {
    // Far more answers than the kernel's socket buffer and the helper's limit together.
    constexpr int kRequests = 40000;
    const QByteArray path = net_->socketPath().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    QByteArray out = hello("wgcontrol");
    for (int i = 0; i < kRequests; ++i) out += request(i + 1, "stage");
    qsizetype sent = 0;
    QDeadlineTimer deadline(20000);
    while (sent < out.size() && !deadline.hasExpired()) {
      const ssize_t n = ::send(fd, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
      if (n > 0) {
        sent += n;
      } else if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        break;  // dropped
      }
    }
    // Whatever was answered before the drop, then the end: not every answer.
    qint64 received = 0;
    bool closed = false;
    deadline.setRemainingTime(10000);
    while (!closed && !deadline.hasExpired()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n > 0) {
        received += n;
      } else if (n == 0 || errno != EAGAIN) {
        closed = true;
      }
    }
    ::close(fd);
    QVERIFY2(closed, qPrintable(QStringLiteral("still open after %1 bytes").arg(received)));
    const qint64 allAnswers = qint64(kRequests) * qint64(sizeof(R"({"id":1,"result":"x"})"));
    QVERIFY2(received < allAnswers, qPrintable(QString::number(received)));
    QCOMPARE(stageNow(), QStringLiteral("disconnected"));
  }

  void logLinesCannotBeForged() {
    Connection control;
    QVERIFY(control.open(net_->socketPath(), "wgcontrol"));
    const QString name = "x\nstage: connected FORGED\r\u2028\x1b[2K";
    control.send(request(1, "initialize", {{"localizedDescription", name}}));
    QVERIFY(control.readObject().contains("result"));
    QTRY_VERIFY_WITH_TIMEOUT(net_->helperLog().contains("FORGED"), 10000);
    for (const QString &line : net_->helperLog().split('\n')) {
      if (!line.contains("FORGED")) continue;
      QVERIFY2(line.contains("service prepared") && !line.contains('\r') &&
                   !line.contains(QChar(0x2028)) && !line.contains(QChar(0x1b)),
               qPrintable(line.toHtmlEscaped()));
    }
  }

  void thousandsOfRoutesComeAndGoWhileOthersAreAnswered() {
    constexpr int kPrefixes = 5000;
    QStringList prefixes;
    for (int i = 0; i < kPrefixes; ++i) {
      prefixes << QStringLiteral("10.%1.%2.0/24").arg(100 + i / 256).arg(i % 256);
    }
    Connection stages, starter, other;
    QVERIFY(stages.open(net_->socketPath(), "wgstage"));
    QVERIFY(starter.open(net_->socketPath(), "wgcontrol"));
    QVERIFY(other.open(net_->socketPath(), "wgcontrol"));
    starter.send(
        request(1, "start", {{"wgQuickConfig", net_->clientConfig({}, prefixes.join(", "))}}));
    QCOMPARE(stages.readObject().value("event").toString(), QStringLiteral("prepare"));
    // Asked while the start is under way, answered before it ends.
    other.send(request(2, "stage"));
    QCOMPARE(other.readObject().value("result").toString(), QStringLiteral("prepare"));
    QVERIFY(!starter.hasLine());

    const QJsonObject started = starter.readObject();
    QVERIFY2(started.contains("result"), QJsonDocument(started).toJson().constData());
    const auto routesOfOurs = [&] {
      QSet<QString> routed;
      const QString table =
          net_->inClient({"ip", "route", "show", "dev", net_->clientIface()}).output;
      for (const QString &line : table.split('\n')) routed.insert(line.section(' ', 0, 0));
      int count = 0;
      for (const QString &prefix : prefixes) count += routed.contains(prefix);
      return count;
    };
    QCOMPARE(routesOfOurs(), kPrefixes);

    other.send(request(3, "stop"));
    QVERIFY(other.readObject().contains("result"));
    QVERIFY(!linkPresent(net_->clientIface()));
    QCOMPARE(routesOfOurs(), 0);
    QVERIFY(!QFileInfo::exists(net_->statePath()));
  }

  void interfaceOfTheSameNameThatIsNotOursIsLeftAlone() {
    const QString foreign = "pdx" + net_->clientIface().mid(3);
    const QString foreignPeer = "pdy" + net_->clientIface().mid(3);
    QCOMPARE(
        net_->inClient({"ip", "link", "add", foreign, "type", "veth", "peer", "name", foreignPeer})
            .exitCode,
        0);
    net_->killHelper(SIGTERM);
    QVERIFY(net_->startHelper(helperOptions_ + QStringList{"--interface", foreign}));
    QVERIFY(linkPresent(foreign));

    Connection control;
    QVERIFY(control.open(net_->socketPath(), "wgcontrol"));
    control.send(request(1, "start", {{"wgQuickConfig", net_->clientConfig()}}));
    const QJsonObject refused = control.readObject();
    QVERIFY2(refused.value("error").toObject().value("message").toString().contains("exists"),
             QJsonDocument(refused).toJson().constData());
    QVERIFY(linkPresent(foreign));
    control.send(request(2, "stop"));
    QVERIFY(control.readObject().contains("result"));
    QVERIFY(linkPresent(foreign));
    net_->killHelper(SIGTERM);
    QVERIFY(linkPresent(foreign));
    QVERIFY(net_->startHelper(helperOptions_));
  }
};

QTEST_GUILESS_MAIN(TstTunneldRobustnessE2e)
#include "tst_tunneld_robustness_e2e.moc"

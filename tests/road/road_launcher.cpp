/*
 * Runs the outer side of the road test. It starts pellora-devnet with a name prefix made from this
 * process's pid and reads the JSON on its ready line. It then reruns this program through ip netns
 * exec in the client namespace, with that JSON in the environment. Whatever the inner run does,
 * tearDown then stops the devnet. If the devnet did not exit normally or namespaces remain,
 * tearDown also runs its --teardown. Any namespace still left turns the result into 1.
 */
#include "road_launcher.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

namespace road {
namespace {

constexpr int kReadyTimeoutMs = 60000;
// Below CTest's limit for the test, so that this process still gets to tear down.
constexpr int kInnerTimeoutMs = 270000;
// Time the devnet gets after SIGTERM to remove its network before it is killed.
constexpr int kTeardownTimeoutMs = 30000;

void diesWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }

void say(const QString &line) {
  // Flushed at once, so these lines appear in order with the children's forwarded stderr.
  std::fprintf(stderr, "road: %s\n", qPrintable(line));
  std::fflush(stderr);
}

// The devnet's ready line, or an empty object when it exited or stayed silent.
QJsonObject waitForReadyLine(QProcess &devnet) {
  static const QByteArray kReady = "pellora-devnet ready ";
  QByteArray out;
  QDeadlineTimer deadline(kReadyTimeoutMs);
  // Output builds up across reads, so a ready line split between reads is still found. The loop
  // stops early if the devnet exits.
  while (!deadline.hasExpired() && devnet.state() != QProcess::NotRunning) {
    devnet.waitForReadyRead(200);
    out += devnet.readAllStandardOutput();
    const qsizetype at = out.indexOf(kReady);
    // A line counts only once its newline has arrived, and the JSON is the text between the marker
    // and that newline. A ready line of "{}" parses to an empty object, which the caller treats as
    // not ready.
    const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
    if (end > 0) {
      const qsizetype from = at + kReady.size();
      return QJsonDocument::fromJson(out.mid(from, end - from)).object();
    }
  }
  return {};
}

// Every namespace of this prefix still on the machine.
QStringList namespacesOf(const QString &prefix) {
  QProcess ip;
  ip.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
  ip.waitForFinished(10000);
  QStringList found;
  for (const QString &line : QString::fromUtf8(ip.readAllStandardOutput()).split('\n'))
    if (line.startsWith(prefix + QLatin1Char('-'))) found << line.section(' ', 0, 0);
  return found;
}

bool tearDown(QProcess &devnet, const QString &prefix) {
  if (devnet.state() != QProcess::NotRunning) {
    devnet.terminate();
    // SIGTERM lets the devnet remove its own namespaces; it is killed only if it is still running
    // after 30 s.
    if (!devnet.waitForFinished(kTeardownTimeoutMs)) {
      say(QStringLiteral("pellora-devnet did not stop on SIGTERM; killing it"));
      devnet.kill();
      devnet.waitForFinished(5000);
    }
  }
  // A devnet that was killed or crashed, or namespaces it left behind, lead to a separate
  // --teardown run for this prefix.
  if (devnet.exitStatus() != QProcess::NormalExit || !namespacesOf(prefix).isEmpty()) {
    QProcess::execute(QStringLiteral(PELLORA_DEVNET_PATH),
                      {QStringLiteral("--teardown"), QStringLiteral("--net-prefix"), prefix});
  }
  const QStringList left = namespacesOf(prefix);
  if (!left.isEmpty()) say(QStringLiteral("left behind: ") + left.join(QStringLiteral(", ")));
  // Success means no namespace with this prefix remains, whatever the devnet's own exit was.
  return left.isEmpty();
}

}  // namespace

QJsonObject networkFromEnvironment() {
  return QJsonDocument::fromJson(qgetenv(kNetworkVariable)).object();
}

QString missingPrerequisite() {
  // Checks run in order and report only the first thing missing: root, then the tun device, then
  // each tool.
  if (::geteuid() != 0) return QStringLiteral("needs root: builds network namespaces");
  if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
    return QStringLiteral("no /dev/net/tun for wireguard-go");
  for (const char *tool : {"ip", "wg", "wireguard-go", "nft", "sysctl"})
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
      return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
  return {};
}

int runInsideFreshNetwork(const QStringList &arguments) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    say(QStringLiteral("no temporary folder"));
    return 1;
  }
  // The pid keeps concurrent runs apart; a killed run's leftovers under a reused pid are
  // removed by the devnet's own start.
  const QString prefix = QStringLiteral("r%1").arg(::getpid());

  QProcess devnet;
  devnet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  devnet.setChildProcessModifier(diesWithParent);
  devnet.start(QStringLiteral(PELLORA_DEVNET_PATH),
               {"--real-nodes", "2", "--net-prefix", prefix, "--countries", "DE,FR",
                "--ready-after", "0", "--ca-file", dir.filePath(QStringLiteral("ca.pem"))});
  QJsonObject ready = waitForReadyLine(devnet);
  // An empty network object covers a devnet that exited, stayed silent for 60 s, or printed JSON
  // that did not parse.
  if (ready.value(QLatin1String("network")).toObject().isEmpty()) {
    say(QStringLiteral("pellora-devnet --real-nodes did not get ready"));
    tearDown(devnet, prefix);
    return 1;
  }

  const QString clientNs = ready.value("network").toObject().value("client").toString();
  QProcess inner;
  inner.setProcessChannelMode(QProcess::ForwardedChannels);
  inner.setChildProcessModifier(diesWithParent);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kNetworkVariable),
             QString::fromUtf8(QJsonDocument(ready).toJson(QJsonDocument::Compact)));
  inner.setProcessEnvironment(env);
  // `ip netns exec` also puts the namespace's resolv.conf over /etc/resolv.conf, in a mount
  // namespace the helper started from the inner run shares.
  inner.start(
      QStringLiteral("ip"),
      QStringList{"netns", "exec", clientNs, QCoreApplication::applicationFilePath()} + arguments);
  // code stays 1 unless the inner run finished normally, so a failed start, a timeout and a crash
  // all report failure.
  int code = 1;
  if (!inner.waitForStarted(10000)) {
    say(QStringLiteral("cannot start the test inside ") + clientNs);
  } else if (!inner.waitForFinished(kInnerTimeoutMs)) {
    say(QStringLiteral("the test inside %1 ran too long; stopping it").arg(clientNs));
    inner.terminate();
    // The inner run gets 20 s after SIGTERM before it is killed.
    if (!inner.waitForFinished(20000)) inner.kill();
    inner.waitForFinished(5000);
  } else if (inner.exitStatus() == QProcess::NormalExit) {
    code = inner.exitCode();
  } else {
    say(QStringLiteral("the test inside %1 crashed").arg(clientNs));
  }
  const bool removed = tearDown(devnet, prefix);
  // A network that could not be removed overrides the result, even after a passing inner run.
  return removed ? code : 1;
}

}  // namespace road

/*
 * Records the output of several ip commands and /etc/resolv.conf in a NamespaceSnapshot, so two
 * moments of the namespace can be compared. It also reads /proc to find the processes and
 * descriptors a tunnel uses. All commands go through runCommand. The ip helper turns a failing run
 * into text that starts with "failed:", so a failure shows up in a comparison instead of looking
 * like empty output.
 */
#include "namespace_snapshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>

CommandOutput runCommand(const QString &program, const QStringList &arguments, int timeoutMs) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  CommandOutput out;
  // A program that cannot start leaves exitCode at -1 and text empty.
  if (!process.waitForStarted(timeoutMs)) return out;
  if (!process.waitForFinished(timeoutMs)) {
    // On timeout the process is killed and its partial output is dropped; exitCode stays -1.
    process.kill();
    process.waitForFinished(1000);
    return out;
  }
  out.text = QString::fromLocal8Bit(process.readAll());
  // A crash also reports -1, so by the code alone it cannot be told apart from a timeout.
  out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return out;
}

namespace {
QByteArray ip(const QStringList &arguments) {
  const CommandOutput out = runCommand(QStringLiteral("ip"), arguments);
  return out.exitCode == 0 ? out.text.toUtf8() : "failed: " + out.text.toUtf8();
}
}  // namespace

NamespaceSnapshot NamespaceSnapshot::take() {
  NamespaceSnapshot s;
  s.rules4 = ip({"-4", "rule"});
  s.rules6 = ip({"-6", "rule"});
  s.routes4 = ip({"-4", "route", "show", "table", "all"});
  s.routes6 = ip({"-6", "route", "show", "table", "all"});
  s.links = ip({"-o", "link"});
  QFile resolvConf(QStringLiteral("/etc/resolv.conf"));
  s.resolvConf = resolvConf.open(QIODevice::ReadOnly) ? resolvConf.readAll() : "(unreadable)";
  return s;
}

QByteArray NamespaceSnapshot::dump() const {
  return "== ip -4 rule\n" + rules4 + "== ip -6 rule\n" + rules6 +
         "== ip -4 route show table all\n" + routes4 + "== ip -6 route show table all\n" + routes6 +
         "== ip -o link\n" + links + "== /etc/resolv.conf\n" + resolvConf;
}

QString NamespaceSnapshot::differenceTo(const NamespaceSnapshot &other) const {
  const QStringList ours = QString::fromUtf8(dump()).split(QLatin1Char('\n'));
  const QStringList theirs = QString::fromUtf8(other.dump()).split(QLatin1Char('\n'));
  QStringList lines;
  // Lines are compared as set members, not by position. A line that only moves, or appears a
  // different number of times, gives no entry. For ours "a,b" and theirs "b,c" the result is "-a"
  // and "+c".
  for (const QString &line : ours)
    if (!theirs.contains(line)) lines << QLatin1Char('-') + line;
  for (const QString &line : theirs)
    if (!ours.contains(line)) lines << QLatin1Char('+') + line;
  return lines.join(QLatin1Char('\n'));
}

QList<qint64> wireGuardProcessesFor(const QString &interfaceName) {
  QList<qint64> pids;
  for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Non-numeric /proc entries such as self turn into 0 and are skipped; a process that ended
    // after the listing fails to open and is skipped too.
    if (pid.toLongLong() <= 0 || !cmdline.open(QIODevice::ReadOnly)) continue;
    // cmdline separates the arguments with NUL bytes, so the interface name must equal a whole
    // argument, not just part of one.
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.value(0).endsWith("wireguard-go") && args.contains(interfaceName.toLatin1()))
      pids << pid.toLongLong();
  }
  return pids;
}

int openDescriptorCount(qint64 pid) {
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  if (pid <= 0 || !fds.exists()) return -1;
  // The System filter keeps fd links that do not point at ordinary files, such as sockets and
  // pipes.
  return int(fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

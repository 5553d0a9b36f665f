/*
 * Keeps a JSON record, <directory>/<prefix>.json, of the namespaces, wireguard-go pids with their
 * interfaces, and files a run has created. Each note method appends to an in-memory list and
 * rewrites the whole file, so the record on disk always holds everything noted so far.
 * removeLeftovers reads the previous record and undoes it in order: processes, their stale control
 * sockets, namespaces (recorded or found by name through `ip netns`), then files. It ends by
 * deleting the record and clearing the lists.
 */
#include "run_record.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include "command.h"

namespace {

const QString kWireGuardSocketDir = QStringLiteral("/run/wireguard");

QByteArray readProcFile(qint64 pid, const char *name) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
  return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

// A recorded pid may have been reused since: only a wireguard-go serving our interface is ours.
bool isOurWireGuard(qint64 pid, const QString &interfaceName) {
  // Pid 0, which is also what a missing or malformed "pid" entry reads as, and pid 1 are never
  // touched.
  if (pid <= 1) return false;
  if (readProcFile(pid, "comm").trimmed() != "wireguard-go") return false;
  // cmdline holds NUL-separated arguments, so the interface must be a whole argument: "pnet-wg1"
  // does not match "pnet-wg10".
  return readProcFile(pid, "cmdline").split('\0').contains(interfaceName.toUtf8());
}

}  // namespace

RunRecord::RunRecord(const NetPlan &plan, QString directory)
    : plan_(plan), path_(directory + QLatin1Char('/') + plan.prefix + QStringLiteral(".json")) {}

bool RunRecord::noteNamespace(const QString &name) {
  namespaces_.append(name);
  return write();
}

bool RunRecord::noteProcess(qint64 pid, const QString &interfaceName) {
  processes_.append(
      QJsonObject{{QStringLiteral("pid"), pid}, {QStringLiteral("interface"), interfaceName}});
  return write();
}

bool RunRecord::noteFile(const QString &path) {
  files_.append(path);
  return write();
}

bool RunRecord::write() {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // The record folder is limited to its owner.
  QFile::setPermissions(QFileInfo(path_).absolutePath(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // QSaveFile writes a temporary file and renames it on commit, so a crash leaves either the old
  // record or the new one, never half of one.
  QSaveFile out(path_);
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QJsonObject record{{QStringLiteral("prefix"), plan_.prefix},
                           {QStringLiteral("namespaces"), namespaces_},
                           {QStringLiteral("processes"), processes_},
                           {QStringLiteral("files"), files_}};
  out.write(QJsonDocument(record).toJson());
  return out.commit();
}

void RunRecord::forget() {
  QFile::remove(path_);
  namespaces_ = processes_ = files_ = QJsonArray();
}

QStringList RunRecord::removeLeftovers() {
  QStringList removed;
  QJsonObject old;
  // A missing or unreadable record yields an empty object, and only the `ip netns` listing below
  // finds anything.
  if (QFile f(path_); f.open(QIODevice::ReadOnly))
    old = QJsonDocument::fromJson(f.readAll()).object();

  // Processes first: a namespace stays alive while a process still runs in it.
  QList<qint64> killed;
  for (const QJsonValue &v : old.value(QLatin1String("processes")).toArray()) {
    const qint64 pid = v.toObject().value(QLatin1String("pid")).toInteger();
    const QString name = v.toObject().value(QLatin1String("interface")).toString();
    if (!isOurWireGuard(pid, name)) continue;
    ::kill(pid_t(pid), SIGKILL);
    killed << pid;
    removed << QStringLiteral("process %1 (%2)").arg(pid).arg(name);
  }
  // One shared 3 s deadline for all killed pids, not 3 s each.
  QDeadlineTimer gone(3000);
  for (qint64 pid : killed)
    while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) && !gone.hasExpired())
      QThread::msleep(20);

  // A killed wireguard-go leaves its UAPI socket; `wg` would find a dead interface by it.
  const QRegularExpression ourSocket(QStringLiteral("^%1-wg[0-9]+\\.sock$").arg(plan_.prefix));
  // QDir::System is needed because sockets are not regular files.
  for (const QString &name : QDir(kWireGuardSocketDir).entryList(QDir::System | QDir::Files)) {
    if (!ourSocket.match(name).hasMatch()) continue;
    QFile::remove(kWireGuardSocketDir + QLatin1Char('/') + name);
    removed << QStringLiteral("socket ") + name;
  }

  QStringList namespaces;
  for (const QJsonValue &v : old.value(QLatin1String("namespaces")).toArray())
    namespaces << v.toString();
  const QRegularExpression ourNamespace(
      QStringLiteral("^%1-(internet|client|node[0-9]+)$").arg(plan_.prefix));
  const CommandResult list = runCommand(QStringLiteral("ip"), {QStringLiteral("netns")});
  for (const QByteArray &line : list.out.split('\n')) {
    // Each listed line starts with the namespace name, e.g. "pnet-node1 (id: 3)" gives
    // "pnet-node1".
    const QString name = QString::fromUtf8(line.split(' ').value(0));
    if (ourNamespace.match(name).hasMatch()) namespaces << name;
  }
  namespaces.removeDuplicates();
  for (const QString &name : namespaces) {
    // Names from the record are checked as well, so only this prefix's namespaces are ever
    // deleted.
    if (!ourNamespace.match(name).hasMatch()) continue;
    if (runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name}).ok)
      removed << QStringLiteral("namespace ") + name;
  }

  // Only files below this network's own /etc/netns folder are ever recorded or removed.
  const QString netnsDir = QStringLiteral("/etc/netns/") + plan_.clientNs();
  for (const QJsonValue &v : old.value(QLatin1String("files")).toArray()) {
    // cleanPath folds "..", so a recorded path cannot climb out of the folder before the prefix
    // check.
    const QString file = QDir::cleanPath(v.toString());
    if (file.startsWith(netnsDir + QLatin1Char('/')) && QFile::remove(file))
      removed << QStringLiteral("file ") + file;
  }
  // rmdir removes the folder only if it is empty.
  QDir().rmdir(netnsDir);

  forget();
  return removed;
}

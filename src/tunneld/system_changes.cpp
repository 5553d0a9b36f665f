/*
 * Makes each system change the tunnel needs: interface records, routes, policy rules, a sysctl,
 * and resolvers set through systemd-resolved or the resolver file. Each time it first records in
 * the journal what undoing the change needs and only then changes the system, so a helper that
 * dies midway leaves a record covering what it did. Routes and rules are changed by running ip,
 * with routes sent as one batch on stdin. undoAll walks the journal newest first and dispatches
 * each record by its kind to an undo routine. Those routines check the record's fields before
 * acting, because the record comes back from a file.
 */
#include "system_changes.h"

#include <net/if.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

#include "command_runner.h"
#include "resolv_conf.h"
#include "resolved_client.h"

namespace {
// How long a device process gets to exit after SIGTERM before it is sent SIGKILL.
constexpr int kProcessExitWaitMs = 3000;
// Only the settings the helper itself changes may be written back from the journal.
const QStringList kSysctlKeys = {QStringLiteral("net/ipv4/conf/all/src_valid_mark")};

// Thousands of routes take well under a second; this only ends an `ip` that hangs.
constexpr int kBatchTimeoutMs = 60000;

// Families are carried as 4 or 6 throughout; any value other than 6 gives -4.
QString familyFlag(int family) { return family == 6 ? QStringLiteral("-6") : QStringLiteral("-4"); }

int familyOf(const IpPrefix &prefix) {
  return prefix.address.protocol() == QAbstractSocket::IPv4Protocol ? 4 : 6;
}

// No table means the main table; an explicit number is used as it is.
QString tableName(std::optional<int> table) {
  return table ? QString::number(*table) : QStringLiteral("main");
}

// "<prefix> <table>", the key routes are compared by.
QString routeKey(const IpPrefix &prefix, std::optional<int> table) {
  return prefix.toString() + ' ' + tableName(table);
}

std::optional<IpPrefix> prefixFromText(const QString &text) {
  const auto [address, length] = QHostAddress::parseSubnet(text);
  // A null address or a negative length means parseSubnet could not read the text.
  if (address.isNull() || length < 0) return std::nullopt;
  return IpPrefix{address, length};
}

QString readSysctl(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 64 bytes are read; an unreadable file gives an empty text, which setSysctl treats as
  // an error.
  return QString::fromLatin1(file.read(64)).trimmed();
}

bool writeSysctl(const QString &path, const QString &value) {
  QFile file(path);
  // Writes the value followed by a newline; a write of zero bytes or a failed open counts as
  // failure.
  return file.open(QIODevice::WriteOnly) && file.write(value.toLatin1() + "\n") > 0;
}

// True when `pid` is still a wireguard-go serving `iface` (pids are reused).
bool isDeviceProcess(qint64 pid, const QString &iface) {
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  // pid 0 and pid 1 are never accepted, so they are never signalled.
  if (pid <= 1 || !cmdline.open(QIODevice::ReadOnly)) return false;
  // cmdline holds NUL-separated arguments; the first must end in the device program's name and one
  // argument must equal the interface name exactly.
  const QList<QByteArray> args = cmdline.read(4096).split('\0');
  return args.value(0).endsWith("wireguard-go") && args.contains(iface.toLocal8Bit());
}

void endProcess(qint64 pid, const QString &iface) {
  // Checked before every signal, so a reused pid now owned by another program is not hit.
  if (!isDeviceProcess(pid, iface)) return;
  qInfo("ending the device process %lld left behind for %s", pid, qPrintable(iface));
  ::kill(pid_t(pid), SIGTERM);
  QDeadlineTimer deadline(kProcessExitWaitMs);
  while (isDeviceProcess(pid, iface) && !deadline.hasExpired()) QThread::msleep(20);
  if (isDeviceProcess(pid, iface)) ::kill(pid_t(pid), SIGKILL);
}
}  // namespace

// Rejects names that ip could read as options or path parts: empty, IFNAMSIZ characters or more, a
// leading '-', "." and "..", or any character other than letters, digits, '_', '.' and '-'.
// Example: "wg0" passes; "-x" and a 16-character name do not.
bool isValidInterfaceName(const QString &name) {
  static const QRegularExpression allowed("^[A-Za-z0-9_.-]+$");
  return !name.isEmpty() && name.size() < IFNAMSIZ && !name.startsWith('-') && name != "." &&
         name != ".." && allowed.match(name).hasMatch();
}

SystemChanges::SystemChanges(StateJournal *journal, SystemOptions options)
    : journal_(journal), options_(std::move(options)) {}

// undoInterface calls the stopper before any pid is signalled, so a device still run in this
// process can be ended by its owner first.
void SystemChanges::setDeviceStopper(std::function<void(const QString &)> stopper) {
  stopDevice_ = std::move(stopper);
}

std::optional<QString> SystemChanges::ip(const QStringList &arguments) {
  // Success gives nullopt; a failure gives the arguments along with the command's error text.
  const CommandResult result = runCommand(options_.ip, arguments);
  if (result.ok) return std::nullopt;
  return QStringLiteral("ip %1: %2").arg(arguments.join(' '), result.error);
}

std::optional<QString> SystemChanges::ipBatch(const QByteArray &commands, bool keepGoing) {
  QStringList arguments = {"-batch", "-"};
  // -force makes ip carry on past failing lines; without it, the first failure ends the batch.
  if (keepGoing) arguments.prepend("-force");
  const CommandResult result = runCommand(options_.ip, arguments, kBatchTimeoutMs, commands);
  if (result.ok) return std::nullopt;
  // Only the first 500 characters of the error are kept, since a failing batch of thousands of
  // lines can report a great deal.
  return QStringLiteral("ip -batch: %1").arg(result.error.left(500));
}

bool SystemChanges::linkExists(const QString &iface) {
  return runCommand(options_.ip, {"link", "show", "dev", iface}).ok;
}

std::optional<int> SystemChanges::recordInterface(const QString &iface, std::optional<int> fwmark) {
  // The interface record can be written before the device exists; recordDevicePid later fills in
  // the pid at the index this returns.
  QJsonObject change{{"kind", "interface"}, {"iface", iface}};
  if (fwmark) change["fwmark"] = *fwmark;
  return journal_->record(change);
}

bool SystemChanges::recordDevicePid(int index, const QString &iface, std::optional<int> fwmark,
                                    qint64 pid) {
  // The whole record is replaced, so iface and fwmark are written again alongside the pid.
  QJsonObject change{{"kind", "interface"}, {"iface", iface}, {"pid", pid}};
  if (fwmark) change["fwmark"] = *fwmark;
  return journal_->update(index, change);
}

QSet<QString> SystemChanges::routesOn(const QString &iface, const QList<Route> &routes) {
  // ip is asked once per (family, table) pair, not once per route: 1000 IPv4 routes in table 100
  // cost one call. Keys come back in the same "prefix table" form that addRoutes builds.
  QSet<QPair<int, int>> asked;  // family, table (0: main)
  for (const Route &route : routes) asked.insert({familyOf(route.prefix), route.table.value_or(0)});
  QSet<QString> present;
  for (const auto &[family, number] : asked) {
    const auto table = number ? std::optional(number) : std::nullopt;
    const CommandResult result = runCommand(options_.ip, {"-j", familyFlag(family), "route", "show",
                                                          "dev", iface, "table", tableName(table)});
    // Empty or malformed output parses to an empty array, so no route counts as present.
    for (const QJsonValue &entry : QJsonDocument::fromJson(result.output.toUtf8()).array()) {
      QString dst = entry.toObject().value("dst").toString();
      if (dst == "default") dst = family == 4 ? "0.0.0.0/0" : "::/0";
      if (!dst.contains('/')) dst += family == 4 ? "/32" : "/128";
      if (const auto prefix = prefixFromText(dst)) present.insert(routeKey(*prefix, table));
    }
  }
  return present;
}

std::optional<QString> SystemChanges::addRoutes(const QString &iface, const QList<Route> &routes) {
  // Routes already on the device are left out of both the record and the batch, so undo never
  // removes a route this run did not add.
  QSet<QString> skip = routesOn(iface, routes);
  QJsonArray recorded;
  QByteArray commands;
  for (const Route &route : routes) {
    const QString key = routeKey(route.prefix, route.table);
    if (skip.contains(key)) continue;  // already there, or listed twice
    skip.insert(key);
    const QString prefix = route.prefix.toString();
    // Each entry is [prefix] or [prefix, table], the shape undoRoutes reads back.
    recorded.append(route.table ? QJsonArray{prefix, *route.table} : QJsonArray{prefix});
    commands += QStringLiteral("route add %1 dev %2 table %3\n")
                    .arg(prefix, iface, tableName(route.table))
                    .toLatin1();
  }
  // With nothing new to add, no record is written and ip is not run.
  if (recorded.isEmpty()) return std::nullopt;
  // One journal record covers the whole batch and is written before ip runs, so a batch that fails
  // partway is still fully listed for undo.
  if (!journal_->record({{"kind", "routes"}, {"iface", iface}, {"routes", recorded}})) {
    return QStringLiteral("the state file cannot be written");
  }
  if (auto error = ipBatch(commands)) return error;
  qInfo("%d routes via %s", int(recorded.size()), qPrintable(iface));
  return std::nullopt;
}

QStringList SystemChanges::ruleSpec(RuleKind kind, int table, quint32 fwmark) {
  // Look up main while ignoring routes with prefix length 0, that is, its default routes.
  if (kind == RuleKind::SuppressMainDefault) {
    return {"table", "main", "suppress_prefixlength", "0"};
  }
  // Packets without the tunnel's fwmark go to the tunnel table.
  return {"not", "fwmark", QString::number(fwmark), "table", QString::number(table)};
}

std::optional<QString> SystemChanges::addRule(int family, RuleKind kind) {
  // The suppress rule sits at rulePriority and the unmarked rule one after it. Lower numbers are
  // tried first, so main without its default is consulted before the tunnel table.
  const int priority = options_.rulePriority + (kind == RuleKind::SuppressMainDefault ? 0 : 1);
  const QString pref = QString::number(priority);
  // Another program's rule at this priority would make ours ambiguous to remove.
  if (!runCommand(options_.ip, {familyFlag(family), "rule", "show", "pref", pref})
           .output.trimmed()
           .isEmpty()) {
    return QStringLiteral("rule priority %1 is already in use").arg(pref);
  }
  // The record keeps the table and fwmark used, so undo can rebuild the exact rule even if the
  // options differ on a later run.
  const QJsonObject change{
      {"kind", "rule"},
      {"family", family},
      {"rule", kind == RuleKind::SuppressMainDefault ? "suppress" : "unmarked"},
      {"priority", priority},
      {"table", options_.table},
      {"fwmark", qint64(options_.fwmark)}};
  // The record is written before the rule exists; if ip then fails, undoRule's delete only logs an
  // error.
  if (!journal_->record(change)) return QStringLiteral("the state file cannot be written");
  const auto error =
      ip(QStringList{familyFlag(family), "rule", "add"} +
         ruleSpec(kind, options_.table, options_.fwmark) + QStringList{"pref", pref});
  if (!error) qInfo("IPv%d rule added at priority %d", family, priority);
  return error;
}

std::optional<QString> SystemChanges::setSysctl(const QString &key, const QString &value) {
  const QString path = options_.sysctlRoot + "/" + key;
  const QString old = readSysctl(path);
  // An unreadable setting is an error; a value that already matches needs no record and no write.
  if (old.isEmpty()) return "cannot read " + path;
  if (old == value) return std::nullopt;
  // The old value is recorded first so undoSysctl can write it back.
  if (!journal_->record({{"kind", "sysctl"}, {"key", key}, {"old", old}})) {
    return QStringLiteral("the state file cannot be written");
  }
  if (!writeSysctl(path, value)) return "cannot write " + path;
  qInfo("%s set to %s (was %s)", qPrintable(key), qPrintable(value), qPrintable(old));
  return std::nullopt;
}

std::optional<QString> SystemChanges::setResolvers(const QString &iface,
                                                   const QList<QHostAddress> &servers) {
  // In Auto mode resolved is used only when its service is registered on the bus right now.
  const bool useResolved = options_.dnsMode == DnsMode::Resolved ||
                           (options_.dnsMode == DnsMode::Auto && ResolvedClient::isRunning());
  if (useResolved) {
    const int ifindex = int(if_nametoindex(iface.toLocal8Bit().constData()));
    // if_nametoindex returns 0 for an unknown interface.
    if (ifindex <= 0) return "no index for " + iface;
    // The index is recorded too, because undoResolved acts only while the name still maps to it.
    if (!journal_->record({{"kind", "resolved"}, {"iface", iface}, {"ifindex", ifindex}})) {
      return QStringLiteral("the state file cannot be written");
    }
    if (auto error = ResolvedClient::setLinkDns(ifindex, servers)) return error;
    qInfo("resolvers set through systemd-resolved on %s", qPrintable(iface));
    return std::nullopt;
  }
  QString error;
  const auto original = takeResolvConfSnapshot(options_.resolvConf, &error);
  if (!original) return error;
  const QByteArray ours = resolvConfFor(servers);
  // The snapshot and the tunnel's text both go into the record, so a restore can tell whether
  // someone else has changed the file since.
  if (!journal_->record({{"kind", "resolvconf"},
                         {"path", options_.resolvConf},
                         {"original", original->toJson()},
                         {"ours", QString::fromLatin1(ours.toBase64())}})) {
    return QStringLiteral("the state file cannot be written");
  }
  if (auto failed = installResolvConf(options_.resolvConf, ours)) return failed;
  qInfo("resolvers written to %s", qPrintable(options_.resolvConf));
  return std::nullopt;
}

void SystemChanges::undoAll() {
  // Bounded by the journal's own size limit; every change is dropped once tried.
  while (!journal_->isEmpty()) {
    // Newest first, so changes are undone in the reverse order they were made. Each undo routine
    // logs its own failures, and the record is dropped either way.
    undo(journal_->changes().last());
    journal_->dropLast();
  }
  // Removes the file and syncs its folder once more after the loop.
  journal_->clear();
}

void SystemChanges::undo(const QJsonObject &change) {
  const QString kind = change.value("kind").toString();
  if (kind == "interface") return undoInterface(change);
  if (kind == "routes") return undoRoutes(change);
  if (kind == "route") return undoRoute(change);  // one route a change, as older runs wrote
  if (kind == "rule") return undoRule(change);
  if (kind == "sysctl") return undoSysctl(change);
  if (kind == "resolvconf") return undoResolvConf(change);
  if (kind == "resolved") return undoResolved(change);
  // An unknown kind is logged, cut to 40 characters, and skipped.
  qWarning("state file: unknown change \"%s\" skipped", qPrintable(kind.left(40)));
}

void SystemChanges::undoInterface(const QJsonObject &change) {
  const QString iface = change.value("iface").toString();
  // A name read from the file is checked before it reaches ip or the stopper.
  if (!isValidInterfaceName(iface)) return;
  if (stopDevice_) stopDevice_(iface);
  // JSON numbers are doubles, so the pid is read as a double and converted back.
  if (change.contains("pid")) endProcess(qint64(change.value("pid").toDouble()), iface);
  // The link may already be gone along with its process; deleting only a link that exists avoids a
  // needless error.
  if (linkExists(iface)) {
    if (auto error = ip({"link", "delete", "dev", iface})) qWarning("%s", qPrintable(*error));
  }
  qInfo("interface %s removed", qPrintable(iface));
}

void SystemChanges::undoRoute(const QJsonObject &change) {
  const QString iface = change.value("iface").toString();
  const auto prefix = prefixFromText(change.value("prefix").toString());
  if (!isValidInterfaceName(iface) || !prefix) return;
  // Routes go with their interface; only one still there needs removing.
  if (!linkExists(iface)) return;
  const int family = prefix->address.protocol() == QAbstractSocket::IPv4Protocol ? 4 : 6;
  QStringList args = {familyFlag(family), "route", "del", prefix->toString(), "dev", iface};
  // Without a recorded table, ip deletes the route from main.
  if (change.contains("table")) args << "table" << QString::number(change.value("table").toInt());
  if (auto error = ip(args)) qInfo("%s", qPrintable(*error));
}

void SystemChanges::undoRoutes(const QJsonObject &change) {
  const QString iface = change.value("iface").toString();
  // Routes go with their interface; only one still there needs removing.
  if (!isValidInterfaceName(iface) || !linkExists(iface)) return;
  QByteArray commands;
  for (const QJsonValue &value : change.value("routes").toArray()) {
    const QJsonArray route = value.toArray();
    const auto prefix = prefixFromText(route.at(0).toString());
    // 0 stands for main. An explicit table of 0 or less, or one that is not a number, marks a
    // damaged entry, which is skipped.
    const int table = route.size() > 1 ? route.at(1).toInt() : 0;
    if (!prefix || (route.size() > 1 && table <= 0)) continue;
    commands += QStringLiteral("route del %1 dev %2 table %3\n")
                    .arg(prefix->toString(), iface,
                         tableName(table > 0 ? std::optional(table) : std::nullopt))
                    .toLatin1();
  }
  // Each line is tried: one route gone already must not keep the others.
  if (auto error = ipBatch(commands, true)) qInfo("%s", qPrintable(*error));
  qInfo("routes via %s removed", qPrintable(iface));
}

void SystemChanges::undoRule(const QJsonObject &change) {
  const int family = change.value("family").toInt();
  const int priority = change.value("priority").toInt();
  const int table = change.value("table").toInt();
  // Older runs marked with the table's number.
  const qint64 fwmark = qint64(change.value("fwmark").toDouble(table));
  const QString rule = change.value("rule").toString();
  // Fields are checked: family 4 or 6, a positive priority and table, an fwmark in 1..0xffffffff,
  // and one of the two kinds addRule writes.
  if ((family != 4 && family != 6) || priority <= 0 || table <= 0 || fwmark <= 0 ||
      fwmark > 0xffffffffLL || (rule != "suppress" && rule != "unmarked")) {
    return;
  }
  const RuleKind kind =
      rule == "suppress" ? RuleKind::SuppressMainDefault : RuleKind::UnmarkedToTunnelTable;
  // The full description deletes only our rule, never another one at that priority.
  const auto error =
      ip(QStringList{familyFlag(family), "rule", "del"} + ruleSpec(kind, table, quint32(fwmark)) +
         QStringList{"pref", QString::number(priority)});
  if (error) {
    qInfo("%s", qPrintable(*error));
  } else {
    qInfo("IPv%d rule at priority %d removed", family, priority);
  }
}

void SystemChanges::undoSysctl(const QJsonObject &change) {
  const QString key = change.value("key").toString();
  const QString old = change.value("old").toString();
  // Only a listed key with a decimal value of up to ten digits is written back, so a damaged
  // record cannot set other settings.
  static const QRegularExpression number("^[0-9]{1,10}$");
  if (!kSysctlKeys.contains(key) || !number.match(old).hasMatch()) return;
  if (!writeSysctl(options_.sysctlRoot + "/" + key, old)) {
    qWarning("cannot restore %s", qPrintable(key));
    return;
  }
  qInfo("%s restored to %s", qPrintable(key), qPrintable(old));
}

void SystemChanges::undoResolvConf(const QJsonObject &change) {
  const QString path = change.value("path").toString();
  const auto original = ResolvConfSnapshot::fromJson(change.value("original").toObject());
  const auto ours = QByteArray::fromBase64Encoding(change.value("ours").toString().toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
  // Acts only with an absolute path, an intact snapshot and valid base64 text.
  if (!path.startsWith('/') || !original || !ours) {
    qWarning("state file: resolver record damaged; %s left as it is", qPrintable(path));
    return;
  }
  // restoreResolvConf leaves the file alone when it now holds neither the original nor the
  // tunnel's text, and says so in the error.
  if (auto error = restoreResolvConf(path, *original, ours.decoded)) {
    qWarning("%s", qPrintable(*error));
    return;
  }
  qInfo("%s restored", qPrintable(path));
}

void SystemChanges::undoResolved(const QJsonObject &change) {
  const QString iface = change.value("iface").toString();
  const int ifindex = change.value("ifindex").toInt();
  // resolved forgets a link that is gone; an index now used by another link is not ours.
  if (!isValidInterfaceName(iface) ||
      int(if_nametoindex(iface.toLocal8Bit().constData())) != ifindex) {
    return;
  }
  // A failure is only logged; undoAll drops the record regardless.
  if (auto error = ResolvedClient::revertLink(ifindex)) {
    qWarning("%s", qPrintable(*error));
    return;
  }
  qInfo("resolvers of %s reverted", qPrintable(iface));
}

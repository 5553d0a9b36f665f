/*
 * Keeps leak protection's nft table and its journal in step. The constructor reads the record an
 * earlier run left; begin() first ends any run under way, then writes the new policy's record and
 * starts nft on the batch; finish() waits for nft and only then makes the policy current. The
 * record is cleared only after an Off batch succeeds, so a crash at any point still leaves a
 * record to block from or remove by.
 */
#include "firewall.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
constexpr int kNftTimeoutMs = 10000;

// [address, port, name]; a record without the name (an older helper's) reads the address as
// its name.
QJsonArray servicesToJson(const QList<ServiceAddress> &list) {
  QJsonArray array;
  for (const ServiceAddress &s : list)
    array.append(QJsonArray{s.at.address.toString(), int(s.at.port), s.name});
  return array;
}

QList<ServiceAddress> servicesFromJson(const QJsonArray &array) {
  QList<ServiceAddress> list;
  for (const auto &value : array) {
    const QJsonArray entry = value.toArray();
    const QHostAddress address(entry.at(0).toString());
    const int port = entry.at(1).toInt();
    // A bad entry is skipped rather than spoiling the whole list; a missing index reads as an
    // empty string or 0, which these checks catch.
    if (address.isNull() || port <= 0 || port > 65535) continue;
    const QString name = entry.at(2).toString();
    list.append({name.isEmpty() ? address.toString() : name, {address, quint16(port)}});
  }
  return list;
}

// Only what a block needs after a crash: the tunnel and its endpoints are gone by then.
QJsonObject toRecord(const FirewallPolicy &policy) {
  return {{"kind", "firewall"},
          {"mode", firewallModeName(policy.mode)},
          {"table", policy.table},
          {"allowLan", policy.allowLan},
          {"services", servicesToJson(policy.services)}};
}

std::optional<FirewallPolicy> fromRecord(const QJsonObject &record) {
  const auto mode = firewallModeFromName(record.value("mode").toString());
  const QString table = record.value("table").toString();
  // A wrong kind, an unknown mode or a table name nft would refuse makes the whole record
  // unusable; an absent allowLan reads as false.
  if (record.value("kind").toString() != "firewall" || !mode || !isValidNftTableName(table)) {
    return std::nullopt;
  }
  FirewallPolicy policy;
  policy.mode = *mode;
  policy.table = table;
  policy.allowLan = record.value("allowLan").toBool();
  policy.services = servicesFromJson(record.value("services").toArray());
  return policy;
}
}  // namespace

Firewall::Firewall(QString nft, QString journalPath)
    : nft_(std::move(nft)), journal_(std::move(journalPath)) {
  journal_.load();
  if (!journal_.isEmpty()) {
    // Only the first change is read; begin() keeps it the only one by updating index 0 rather than
    // adding another.
    recorded_ = fromRecord(journal_.changes().constFirst());
    if (!recorded_)
      qWarning("firewall state file damaged: the table is blocked under its default name");
    // A damaged record still means a table was there: blocking is the safe reading.
    if (!recorded_) recorded_ = FirewallPolicy{FirewallMode::Blocked};
  }
}

std::optional<QString> Firewall::apply(const FirewallPolicy &policy) {
  if (auto error = begin(policy)) return error;
  return finish();
}

std::optional<QString> Firewall::begin(const FirewallPolicy &policy) {
  if (auto error = finish()) qWarning("%s", qPrintable(*error));
  const auto batch = nftBatch(policy);
  if (!batch) return QStringLiteral("firewall: a value of the policy is not valid");
  // A table under another name (the option changed since) goes in the same batch.
  QByteArray commands;
  // The recorded table of an earlier run wins over this run's own; e.g. recorded "old" with
  // policy.table "new" prepends the Off batch for "old".
  const QString previous = recorded_ ? recorded_->table : current_.table;
  if (hasRecord() && previous != policy.table) {
    commands += *nftBatch(FirewallPolicy{FirewallMode::Off, previous});
  }
  commands += *batch;
  // Written before nft starts, so a crash while nft works still finds the record; an Off policy
  // leaves the old record until finish() sees nft succeed.
  if (policy.mode != FirewallMode::Off) {
    const bool written = journal_.isEmpty() ? journal_.record(toRecord(policy)).has_value()
                                            : journal_.update(0, toRecord(policy));
    if (!written) return QStringLiteral("firewall: the state file cannot be written");
  }
  nftRun_ = std::make_unique<QProcess>();
  nftRun_->start(nft_, {"-f", "-"});
  nftRun_->write(commands);
  nftRun_->closeWriteChannel();
  pending_ = policy;
  return std::nullopt;
}

std::optional<QString> Firewall::finish() {
  if (!nftRun_) return std::nullopt;
  // Taking the process out of nftRun_ means it is never waited on twice; on any error current_ and
  // the record stay as they were.
  const std::unique_ptr<QProcess> run = std::move(nftRun_);
  if (!run->waitForFinished(kNftTimeoutMs)) {
    run->kill();
    run->waitForFinished(1000);
    return QStringLiteral("nft: %1").arg(run->errorString());
  }
  if (run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0) {
    return QStringLiteral("nft: %1").arg(
        QString::fromLocal8Bit(run->readAllStandardError()).trimmed().left(500));
  }
  current_ = pending_;
  recorded_.reset();
  if (current_.mode == FirewallMode::Off) journal_.clear();
  qInfo("firewall: %s", qPrintable(firewallModeName(current_.mode)));
  return std::nullopt;
}

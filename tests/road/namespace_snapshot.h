// What the network namespace this process runs in looks like, for before/after comparisons:
// policy rules, every routing table, links and the resolver file, byte for byte as `ip`
// prints them and as the file holds them; plus the processes and descriptors a tunnel uses.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct NamespaceSnapshot {
  QByteArray rules4, rules6, routes4, routes6, links, resolvConf;

  static NamespaceSnapshot take();
  // Every part under a heading, for one readable comparison.
  QByteArray dump() const;
  // The lines of `other`'s dump that differ from this one's ("-" ours, "+" theirs).
  QString differenceTo(const NamespaceSnapshot &other) const;
  bool operator==(const NamespaceSnapshot &) const = default;
};

// Output of one command (stdout and stderr), bounded in time; exit code -1 when it did not
// finish.
struct CommandOutput {
  int exitCode = -1;
  QString text;
};
CommandOutput runCommand(const QString &program, const QStringList &arguments,
                         int timeoutMs = 10000);

// Pids of the wireguard-go processes serving `interfaceName`.
QList<qint64> wireGuardProcessesFor(const QString &interfaceName);
// Open descriptors of process `pid`; -1 when they cannot be read.
int openDescriptorCount(qint64 pid);

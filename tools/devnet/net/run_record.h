// What one run of the simulated network put on the machine (namespaces, wireguard-go
// processes, files), written down before each change so that the next start can undo what a
// killed run left behind.
#pragma once

#include <QJsonArray>
#include <QString>

#include "net_plan.h"

class RunRecord {
 public:
  // The record of the network named by `plan`, kept in `directory`.
  RunRecord(const NetPlan &plan, QString directory);

  QString path() const { return path_; }
  // Each writes the record before the caller makes the change; false when it cannot.
  bool noteNamespace(const QString &name);
  bool noteProcess(qint64 pid, const QString &interfaceName);
  bool noteFile(const QString &path);

  // Undoes whatever an earlier run of this plan left: its processes (only when they still are
  // wireguard-go serving our interface), UAPI sockets, namespaces and files. Returns what it
  // removed, for the log.
  QStringList removeLeftovers();
  // The run ended cleanly: nothing left to undo.
  void forget();

 private:
  bool write();
  NetPlan plan_;
  QString path_;
  QJsonArray namespaces_;
  QJsonArray processes_;
  QJsonArray files_;
};

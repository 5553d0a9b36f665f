// Stop requests of paid services that are still on their way. The program does not end
// before they are through (or a time limit has passed): a service left running costs money.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <chrono>

class PendingStops : public QObject {
  Q_OBJECT
 public:
  static PendingStops *instance();

  // Runs `stop` and counts it as pending until it ends.
  void track(QCoro::Task<bool> stop);
  int count() const { return count_; }
  // Completes when none is pending or `limit` has passed; true when none is pending.
  QCoro::Task<bool> waitUntilDone(std::chrono::milliseconds limit);

 signals:
  void countChanged();

 private:
  QCoro::Task<> run(QCoro::Task<bool> stop);
  int count_ = 0;
};

// The connectivity monitor: which kinds of connection the machine has now, once and
// as a stream of changes. One shared instance for the program; tests install their own.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <stdexcept>

enum class ConnectivityKind { Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other, None };
using ConnectivitySet = QSet<ConnectivityKind>;

// The monitor cannot tell: callers skip their check and carry on as if connected.
class ConnectivityUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Missing exactly when the set holds `None`; an empty set counts as connected.
inline bool isOffline(const ConnectivitySet &kinds) {
  return kinds.contains(ConnectivityKind::None);
}

class ConnectivityMonitor : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Throws ConnectivityUnavailable when the platform cannot answer.
  virtual QCoro::Task<ConnectivitySet> checkConnectivity() = 0;

  static ConnectivityMonitor *shared();
  // Tests: replace the shared monitor (not owned; nullptr restores the platform one).
  static void setShared(ConnectivityMonitor *monitor);

 signals:
  void connectivityChanged(const ConnectivitySet &kinds);
};

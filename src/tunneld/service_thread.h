// Runs the TunnelService on a thread of its own, so that a start or stop that takes a while
// (thousands of routes, a slow device) never keeps the channel from answering other
// clients. Calls reach the service in the order they are made, one at a time.
#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "service_addresses.h"
#include "tunnel_service.h"

class ServiceThread : public QObject {
  Q_OBJECT
 public:
  explicit ServiceThread(std::unique_ptr<TunnelService> service, QObject *parent = nullptr);
  // Ends the thread; the tunnel is only taken down by shutDown().
  ~ServiceThread() override;

  // Blocks until done: nothing is served before an earlier run's leftovers are undone.
  void cleanUpLeftovers();
  void initialize(const QString &name);
  // `done` runs on the caller's thread with the start's outcome, unless `context` is gone.
  void start(const QString &wgQuickConfig, QObject *context,
             std::function<void(std::optional<QString>)> done);
  void stop(bool keepBlocked, QObject *context, std::function<void()> done);
  // The service names are looked up on the service's thread, not the caller's.
  void setProtection(bool on, bool allowLan, const QList<NamedService> &services, QObject *context,
                     std::function<void(std::optional<QString>)> done);
  // The newest stage and protection state the service has announced.
  QString stage() const { return stage_; }
  QString protection() const { return protection_; }
  // The service entries by name and address, as last looked up; a block keeps the ones it
  // began with, also across a restart of the helper.
  QList<ServiceAddress> reachable() const { return reachable_; }

  // Blocks until the tunnel is down and the service is gone.
  void shutDown();

 signals:
  void stageChanged(const QString &code);

 private:
  template <typename Work>
  void post(Work work);
  void endService(bool stopFirst);

  QThread thread_;
  QObject *anchor_;  // lives on thread_: the service's calls are queued to it
  TunnelService *service_;
  QString stage_;
  QString protection_;
  QList<ServiceAddress> reachable_;
};

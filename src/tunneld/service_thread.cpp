#include "service_thread.h"

#include <QPointer>

ServiceThread::ServiceThread(std::unique_ptr<TunnelService> service, QObject *parent)
    : QObject(parent), anchor_(new QObject), service_(service.release()) {
  stage_ = service_->stage();
  thread_.setObjectName(QStringLiteral("tunnel"));
  anchor_->moveToThread(&thread_);
  service_->moveToThread(&thread_);
  // Queued: stage changes arrive here in the order the service made them, before the
  // answer of the call that made them.
  connect(service_, &TunnelService::stageChanged, this, [this](const QString &code) {
    stage_ = code;
    emit stageChanged(code);
  });
  protection_ = service_->protectionState();
  connect(service_, &TunnelService::protectionChanged, this,
          [this](const QString &state) { protection_ = state; });
  connect(&thread_, &QThread::finished, anchor_, &QObject::deleteLater);
  thread_.start();
}

ServiceThread::~ServiceThread() {
  // Without shutDown() (a helper that never served), what an earlier run recorded stays
  // for the helper that serves.
  endService(false);
  thread_.quit();
  thread_.wait();
}

template <typename Work>
void ServiceThread::post(Work work) {
  QMetaObject::invokeMethod(anchor_, std::move(work), Qt::QueuedConnection);
}

void ServiceThread::cleanUpLeftovers() {
  QMetaObject::invokeMethod(
      anchor_,
      [this, service = service_] {
        service->cleanUpLeftovers();
        reachable_ = service->reachable();  // the caller waits: nothing reads it meanwhile
      },
      Qt::BlockingQueuedConnection);
}

void ServiceThread::initialize(const QString &name) {
  post([service = service_, name] { service->initialize(name); });
}

void ServiceThread::start(const QString &wgQuickConfig, QObject *context,
                          std::function<void(std::optional<QString>)> done) {
  post(
      [this, service = service_, wgQuickConfig, guard = QPointer(context), done = std::move(done)] {
        const auto error = service->start(wgQuickConfig);
        // Back on this object's thread, where `guard` may be asked.
        QMetaObject::invokeMethod(this, [guard, done, error] {
          if (guard) done(error);
        });
      });
}

void ServiceThread::stop(bool keepBlocked, QObject *context, std::function<void()> done) {
  post([this, service = service_, keepBlocked, guard = QPointer(context), done = std::move(done)] {
    service->stop(keepBlocked);
    QMetaObject::invokeMethod(this, [guard, done] {
      if (guard) done();
    });
  });
}

void ServiceThread::setProtection(bool on, bool allowLan, const QList<NamedService> &services,
                                  QObject *context,
                                  std::function<void(std::optional<QString>)> done) {
  post([this, service = service_, on, allowLan, services, guard = QPointer(context),
        done = std::move(done)] {
    // A block keeps the addresses it began with, and its names would not resolve anyway.
    const bool blocked = service->protectionState() == QLatin1String("blocked");
    const auto error = service->setProtection(
        {on, allowLan, blocked ? QList<ServiceAddress>{} : resolveServices(services)});
    QMetaObject::invokeMethod(this, [this, guard, done, error, reachable = service->reachable()] {
      reachable_ = reachable;
      if (guard) done(error);
    });
  });
}

void ServiceThread::shutDown() { endService(true); }

void ServiceThread::endService(bool stopFirst) {
  if (!service_) return;
  // Deleted on its own thread: its timer and the device processes belong to it.
  QMetaObject::invokeMethod(
      anchor_,
      [service = service_, stopFirst] {
        if (stopFirst) service->stop();
        delete service;
      },
      Qt::BlockingQueuedConnection);
  service_ = nullptr;
}

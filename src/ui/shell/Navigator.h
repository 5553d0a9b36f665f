// Navigation for every screen: pages by route name (push, pop, replace) and modal overlays
// (dialogs, bottom sheets). The QML host (Shell.qml) carries out the requests it emits.
// Overlays stack above the pages; pop closes the top overlay first.
// Page requests go to the host one at a time: one that arrives while the host is still
// carrying out the last waits its turn, so every request lands, in order. The route it
// reports is the page the host has on screen.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QVariant>
#include <optional>

#include "shell/Routes.h"

class Navigator : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY currentRouteChanged)
  Q_PROPERTY(int depth READ depth NOTIFY currentRouteChanged)
  Q_PROPERTY(int overlayCount READ overlayCount NOTIFY overlaysChanged)

 public:
  enum Operation { Initial, Push, Replace };
  Q_ENUM(Operation)
  enum Overlay { Dialog, Sheet };
  Q_ENUM(Overlay)

  static Navigator *instance();
  static Navigator *create(QQmlEngine *engine, QJSEngine *);
  // The engine that builds the screens; set by create() or by hand in tests.
  void setEngine(QQmlEngine *engine);

  // Page routes by name. A name outside the route table changes nothing and answers false.
  Q_INVOKABLE bool start(const QString &name = QString::fromLatin1(Routes::kInitial));
  Q_INVOKABLE bool push(const QString &name);
  // Replaces the top page, or, while overlays are open, closes them and pushes instead
  // (the page under them stays, as when the overlay itself had been a route).
  Q_INVOKABLE bool replace(const QString &name);
  // Closes the top overlay with `result`, else pops the top page unless it is the last one.
  Q_INVOKABLE bool pop(const QVariant &result = {});

  // Shows the QML type `screen` of the Pellora module in a modal dialog or a bottom sheet.
  // Dialog options: "heightShare" (of the window; 0 = the content's height), "radius",
  // "dismissible" (closed by a tap outside; default true), "fullWidth". Sheets: as wide as the
  // window, `heightShare` of its height, top corners rounded, always closed by a tap outside. Both
  // answer an id; overlayFinished(id, result) tells when it closed.
  Q_INVOKABLE int showDialog(const QString &screen, const QVariantMap &properties = {},
                             const QVariantMap &options = {});
  Q_INVOKABLE int showSheet(const QString &screen, qreal heightShare,
                            const QVariantMap &properties = {});
  // The same, completing with the result the overlay closed with (null when dismissed).
  QCoro::Task<QVariant> dialog(QString screen, QVariantMap properties = {},
                               QVariantMap options = {});
  QCoro::Task<QVariant> sheet(QString screen, qreal heightShare, QVariantMap properties = {});

  QString currentRoute() const;
  int depth() const { return int(shown_.size()); }
  int overlayCount() const { return int(overlays_.size()); }
  RouteKind currentKind() const;

  // Host side: the last page request is done and `route` is the top page (of `depth`).
  Q_INVOKABLE void pageSettled(const QString &route, int depth);
  // Requests made but not yet on screen.
  int pendingCount() const { return int(pending_.size()); }

  // Host side: an overlay has closed, by pop, by a tap outside or by its own control.
  Q_INVOKABLE void overlayClosed(int id, const QVariant &result = {});
  // Host side: the component that builds `screen`, or a plain page naming it if the
  // screen does not exist yet.
  Q_INVOKABLE QQmlComponent *component(const QString &screen, const QString &routeName = {});

 signals:
  void pageRequested(Navigator::Operation operation, QQmlComponent *component, const QString &name,
                     int kind);
  void popRequested(int kind);
  void overlayRequested(int id, Navigator::Overlay type, QQmlComponent *component,
                        const QString &screen, const QVariantMap &properties,
                        const QVariantMap &options);
  void closeOverlayRequested(int id, const QVariant &result);
  void overlayFinished(int id, const QVariant &result);
  void currentRouteChanged();
  void overlaysChanged();

 private:
  Navigator() = default;  // private, so that QML takes the one instance through create()
  struct PageRequest {
    enum Kind { Initial, Push, Replace, Pop } kind;
    std::optional<Route> route;  // absent for Pop
    QQmlComponent *component = nullptr;
  };
  bool go(Operation op, const QString &name);
  void enqueue(PageRequest request);
  void dispatchNext();
  static void apply(QList<Route> &stack, const PageRequest &request);
  int openOverlay(Overlay type, const QString &screen, const QVariantMap &properties,
                  const QVariantMap &options);
  void closeAllOverlays();

  QPointer<QQmlEngine> engine_;
  QList<Route> shown_;    // on screen, as the host confirmed
  QList<Route> planned_;  // after every request made so far
  QList<PageRequest> pending_;
  std::optional<PageRequest> inFlight_;
  QList<int> overlays_;
  int nextOverlayId_ = 1;
  QHash<QString, QQmlComponent *> components_;
};

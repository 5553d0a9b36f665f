/*
 * Keeps the page stack and the overlays for QML hosts that draw them. A page request changes
 * planned_ at once and waits in pending_. Requests go out one at a time as pageRequested or
 * popRequested, and shown_ changes only when the host reports pageSettled, which then queues the
 * next request. Overlays get their own ids and leave overlays_ through overlayClosed, which wakes
 * dialog() and sheet(). Components are compiled from one-line QML sources and cached.
 */
#include "shell/Navigator.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcNavigator, "pellora.navigator")

Navigator *Navigator::instance() {
  static Navigator *navigator = new Navigator;  // one for the whole run
  return navigator;
}

Navigator *Navigator::create(QQmlEngine *engine, QJSEngine *) {
  // The QML engine must not delete the singleton, and the engine it comes from is the one
  // components are built with.
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  instance()->setEngine(engine);
  return instance();
}

void Navigator::setEngine(QQmlEngine *engine) {
  // A different engine deletes the cached components and forgets all page and overlay state.
  if (engine_ == engine) return;
  qDeleteAll(components_);
  components_.clear();
  shown_.clear();
  planned_.clear();
  pending_.clear();
  inFlight_.reset();
  overlays_.clear();
  engine_ = engine;
}

bool Navigator::start(const QString &name) { return go(Initial, name); }
bool Navigator::push(const QString &name) { return go(Push, name); }
bool Navigator::replace(const QString &name) { return go(Replace, name); }

bool Navigator::go(Operation op, const QString &name) {
  const std::optional<Route> route = Routes::build(name);
  // An unknown route name or a screen that cannot be built returns false and queues nothing.
  if (!route) return false;
  QQmlComponent *c = component(route->screen, route->name);
  if (!c) return false;
  if (!overlays_.isEmpty()) {
    // Overlays float above every page: a new page must not sit under them. Replacing while
    // one is open replaces the overlay, so the page under it stays.
    closeAllOverlays();
    if (op == Replace) op = Push;
  }
  const auto kind = op == Initial ? PageRequest::Initial
                    : op == Push  ? PageRequest::Push
                                  : PageRequest::Replace;
  enqueue({kind, route, c});
  return true;
}

bool Navigator::pop(const QVariant &result) {
  if (!overlays_.isEmpty()) {
    // With an overlay open, pop closes the topmost one with the given result and leaves the pages
    // alone.
    emit closeOverlayRequested(overlays_.last(), result);
    return true;
  }
  // The planned depth already counts queued requests, so from depth 2 a second quick pop returns
  // false.
  if (planned_.size() < 2) return false;
  enqueue({PageRequest::Pop, std::nullopt, nullptr});
  return true;
}

// Replace on an empty stack acts as a push, and Pop never removes the last page; every kind but
// Pop needs a route.
void Navigator::apply(QList<Route> &stack, const PageRequest &request) {
  switch (request.kind) {
    case PageRequest::Initial:
      stack.clear();
      stack.append(*request.route);
      break;
    case PageRequest::Push:
      stack.append(*request.route);
      break;
    case PageRequest::Replace:
      if (!stack.isEmpty()) stack.removeLast();
      stack.append(*request.route);
      break;
    case PageRequest::Pop:
      if (stack.size() > 1) stack.removeLast();
      break;
  }
}

void Navigator::enqueue(PageRequest request) {
  apply(planned_, request);
  // The request in flight is not dropped; the new start queues behind it.
  if (request.kind == PageRequest::Initial) pending_.clear();  // a fresh start drops the rest
  pending_.append(std::move(request));
  if (!inFlight_) dispatchNext();
}

void Navigator::dispatchNext() {
  if (inFlight_ || pending_.isEmpty()) return;
  inFlight_ = pending_.takeFirst();
  const PageRequest &r = *inFlight_;
  const bool hostListens = isSignalConnected(QMetaMethod::fromSignal(&Navigator::pageRequested)) ||
                           isSignalConnected(QMetaMethod::fromSignal(&Navigator::popRequested));
  if (r.kind == PageRequest::Pop) {
    // The host is told the kind of page being left; with nothing shown, it defaults to Table.
    const RouteKind kind = shown_.isEmpty() ? RouteKind::Table : shown_.last().kind;
    emit popRequested(int(kind));
  } else {
    const Operation op = r.kind == PageRequest::Initial ? Initial
                         : r.kind == PageRequest::Push  ? Push
                                                        : Replace;
    emit pageRequested(op, r.component, r.route->name, int(r.route->kind));
  }
  // Without a host nothing is shown to wait for: the request counts as done.
  if (!hostListens && inFlight_) {
    // inFlight_ is tested because a handler may already have settled it. The result is worked out
    // on a copy, so pageSettled finds it matching and applies the request itself.
    QList<Route> after = shown_;
    apply(after, *inFlight_);
    pageSettled(after.isEmpty() ? QString() : after.last().name, int(after.size()));
  }
}

void Navigator::pageSettled(const QString &route, int depth) {
  if (!inFlight_) return;
  apply(shown_, *inFlight_);
  inFlight_.reset();
  // shown_ wins over the host's report, and a mismatch is only logged. For example, if shown_ ends
  // at /login at depth 1 while the host reports /loading at depth 2, a warning is logged and
  // currentRoute stays /login.
  if (shown_.isEmpty() || shown_.last().name != route || shown_.size() != depth) {
    qCWarning(lcNavigator) << "the page stack shows" << route << "at depth" << depth << "instead of"
                           << currentRoute() << "at depth" << shown_.size();
  }
  emit currentRouteChanged();
  // The next request goes out from the event loop, not from inside the host's handler.
  if (!pending_.isEmpty()) {
    QMetaObject::invokeMethod(this, &Navigator::dispatchNext, Qt::QueuedConnection);
  }
}

int Navigator::showDialog(const QString &screen, const QVariantMap &properties,
                          const QVariantMap &options) {
  return openOverlay(Dialog, screen, properties, options);
}

int Navigator::showSheet(const QString &screen, qreal heightShare, const QVariantMap &properties) {
  return openOverlay(Sheet, screen, properties, {{QStringLiteral("heightShare"), heightShare}});
}

int Navigator::openOverlay(Overlay type, const QString &screen, const QVariantMap &properties,
                           const QVariantMap &options) {
  QQmlComponent *c = component(screen);
  // 0 means the screen could not be built, and dialog() and sheet() then return an empty QVariant.
  if (!c) return 0;
  const int id = nextOverlayId_++;
  overlays_.append(id);
  // The id is listed before the host hears of it, so pop() and go() already see the overlay.
  emit overlaysChanged();
  emit overlayRequested(id, type, c, screen, properties, options);
  return id;
}

QCoro::Task<QVariant> Navigator::dialog(QString screen, QVariantMap properties,
                                        QVariantMap options) {
  const int id = showDialog(screen, properties, options);
  // Each overlayFinished is awaited until the one with this id arrives; results for other overlays
  // are skipped.
  while (id != 0) {
    const auto [closed, result] = co_await qCoro(this, &Navigator::overlayFinished);
    if (closed == id) co_return result;
  }
  co_return QVariant();
}

QCoro::Task<QVariant> Navigator::sheet(QString screen, qreal heightShare, QVariantMap properties) {
  const int id = showSheet(screen, heightShare, properties);
  while (id != 0) {
    const auto [closed, result] = co_await qCoro(this, &Navigator::overlayFinished);
    if (closed == id) co_return result;
  }
  co_return QVariant();
}

void Navigator::overlayClosed(int id, const QVariant &result) {
  // An unknown or already closed id is ignored, so a host's late answer after closeAllOverlays
  // emits nothing twice.
  if (!overlays_.removeOne(id)) return;
  emit overlaysChanged();
  emit overlayFinished(id, result);
}

void Navigator::closeAllOverlays() {
  // A copy is used because overlayClosed shrinks overlays_; both loops go from the topmost overlay
  // down.
  const QList<int> open = overlays_;
  for (auto it = open.crbegin(); it != open.crend(); ++it) emit closeOverlayRequested(*it, {});
  // A host that has not answered yet still counts them as closed from here on.
  for (auto it = open.crbegin(); it != open.crend(); ++it) overlayClosed(*it);
}

QString Navigator::currentRoute() const {
  return shown_.isEmpty() ? QString() : shown_.last().name;
}

RouteKind Navigator::currentKind() const {
  return shown_.isEmpty() ? RouteKind::Table : shown_.last().kind;
}

QQmlComponent *Navigator::component(const QString &screen, const QString &routeName) {
  if (!engine_) {
    qCWarning(lcNavigator) << "no QML engine to build" << screen;
    return nullptr;
  }
  // The route name is part of the key because a placeholder shows it.
  const QString key = screen + QLatin1Char('|') + routeName;
  if (QQmlComponent *cached = components_.value(key)) return cached;
  // Screen names come from the route table or from code, never from outside input.
  auto *c = new QQmlComponent(engine_, this);
  c->setData("import Pellora\n" + screen.toUtf8() + " {}\n", QUrl());
  if (c->isError()) {
    // A type that fails to build falls back to RoutePlaceholder, labelled with the route name, or
    // with the screen name when no route name is given. Only if that also fails is nullptr
    // returned, and nothing is cached.
    qCInfo(lcNavigator) << screen << "does not exist yet; showing a plain page" << c->errors();
    delete c;
    c = new QQmlComponent(engine_, this);
    const QString label = routeName.isEmpty() ? screen : routeName;
    c->setData("import Pellora\nRoutePlaceholder { routeName: \"" + label.toUtf8() + "\" }\n",
               QUrl());
    if (c->isError()) {
      qCWarning(lcNavigator) << c->errors();
      delete c;
      return nullptr;
    }
  }
  components_.insert(key, c);
  return c;
}

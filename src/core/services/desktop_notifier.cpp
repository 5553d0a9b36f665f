/*
 * Sends desktop notices over D-Bus in several stages. notify drops notices while they are not
 * allowed, then applies a per-kind throttle: a notice inside its kind's throttle time goes into a
 * single pending slot, and a timer sends it later. sendWithCapabilities asks the server once
 * whether it reads body markup, holding notices back while that question is open. send and
 * sendNext then issue one Notify call at a time. Each reply's id becomes shownId_, so the next
 * notice replaces the one on screen. A NotificationClosed signal for that id resets it to 0, and
 * the next notice then appears fresh.
 */
#include "services/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "helpers/pref.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kNormalUrgency = 1;
constexpr int kServerDefaultTimeout = -1;

QDBusMessage call(const QString &method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

bool hidden(QChar c) {
  switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}
}  // namespace

DesktopNotifier *DesktopNotifier::instance() {
  // Created on first use and never deleted, so it lives for the rest of the run.
  static auto *notifier = new DesktopNotifier(QDBusConnection::sessionBus());  // for the run
  return notifier;
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus) {
  pendingTimer_.setSingleShot(true);
  pendingTimer_.setTimerType(Qt::PreciseTimer);
  connect(&pendingTimer_, &QTimer::timeout, this, &DesktopNotifier::sendPending);
  // A notice the user closed cannot be replaced any more; the next one starts afresh.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(closed(uint, uint)));
}

void DesktopNotifier::setFocusCheck(std::function<bool()> windowHasFocus) {
  windowHasFocus_ = std::move(windowHasFocus);
}

bool DesktopNotifier::allowed() const {
  if (!Pref::notifications()) return false;
  return !(windowHasFocus_ && windowHasFocus_());
}

bool DesktopNotifier::notify(Kind kind, const QString &summary, const QString &body) {
  if (!allowed()) return false;
  Notice notice{kind, bounded(summary, kMaxSummary), bounded(body, kMaxBody)};
  const auto now = std::chrono::steady_clock::now();
  const auto &last = lastSent_[index(kind)];
  // Example: with a 20000 ms throttle, a notice of a kind last sent at 5 s that arrives at 12 s
  // waits 13000 ms. Only one notice can wait at a time, of any kind: a later throttled notice
  // replaces it and re-arms the timer.
  if (last && now - *last < throttle_) {
    pending_ = std::move(notice);
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(*last + throttle_ - now);
    pendingTimer_.start(rest);
    return true;
  }
  lastSent_[index(kind)] = now;
  pending_.reset();  // a newer notice makes a waiting one stale
  pendingTimer_.stop();
  sendWithCapabilities(notice);
  return true;
}

void DesktopNotifier::sendPending() {
  if (!pending_) return;
  const auto now = std::chrono::steady_clock::now();
  const auto &last = lastSent_[index(pending_->kind)];
  // The waiting notice may be of a different kind than the one the timer was armed for, so the
  // throttle is checked again and the timer re-armed if needed.
  if (last && now - *last < throttle_) {
    pendingTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(*last + throttle_ - now));
    return;
  }
  const Notice notice = *pending_;
  pending_.reset();
  // Preference and focus can change during the wait. The notice is then dropped rather than kept.
  if (!allowed()) return;
  lastSent_[index(notice.kind)] = now;
  sendWithCapabilities(notice);
}

void DesktopNotifier::sendWithCapabilities(const Notice &notice) {
  if (markup_) {
    send(notice);
    return;
  }
  waitingForCapabilities_.append(notice);
  // Only one GetCapabilities call is in flight at a time; notices arriving meanwhile join the
  // waiting list.
  if (askingCapabilities_) return;
  askingCapabilities_ = true;
  auto *watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    askingCapabilities_ = false;
    const QDBusPendingReply<QStringList> reply = *w;
    // Unknown (no answer): escape, which is harmless where markup is not read.
    if (reply.isValid()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
    const QList<Notice> waiting = std::exchange(waitingForCapabilities_, {});
    for (const Notice &n : waiting) send(n);
  });
}

void DesktopNotifier::send(const Notice &notice) {
  outbox_.append(notice);
  sendNext();
}

void DesktopNotifier::sendNext() {
  // One call at a time: the next notice replaces this one only once its id is known.
  if (sending_ || outbox_.isEmpty()) return;
  const Notice notice = outbox_.takeFirst();
  sending_ = true;
  // Bodies are escaped when the server reads markup, and also while that is still unknown.
  const bool escape = markup_.value_or(true);
  QDBusMessage message = call(QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("pellora")},
                          {QStringLiteral("urgency"), QVariant::fromValue(uchar(kNormalUrgency))}};
  // Notify's arguments, in order: app name, the id to replace (0 for a new notice), icon, summary,
  // body, actions, hints and timeout.
  message << QStringLiteral("Pellora") << shownId_ << QStringLiteral("pellora") << notice.summary
          << (escape ? notice.body.toHtmlEscaped() : notice.body) << QStringList() << hints
          << qint32(kServerDefaultTimeout);
  auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    sending_ = false;
    const QDBusPendingReply<uint> reply = *w;
    // A failed call keeps the old id, and the queue moves on in either case.
    if (reply.isValid()) shownId_ = reply.value();
    sendNext();
  });
}

void DesktopNotifier::closed(uint id, uint /*reason*/) {
  // Only closing the current notice matters; ids of older notices are ignored.
  if (id == shownId_) shownId_ = 0;
}

QString DesktopNotifier::bounded(const QString &text, int max) {
  QString out;
  out.reserve(std::min<qsizetype>(text.size(), max + 1));
  for (const QChar c : text) out.append(hidden(c) ? QChar(u' ') : c);
  // simplified trims the ends and collapses each run of whitespace into one blank, including the
  // blanks that replaced hidden characters.
  out = out.simplified();
  if (out.size() <= max) return out;
  // One place is kept for the ellipsis: with max 5, "abcdefg" becomes "abcd…". A high surrogate
  // just before the cut is dropped as well, so a pair is never split, and the result is then one
  // character shorter.
  qsizetype cut = max - 1;
  if (cut > 0 && out.at(cut - 1).isHighSurrogate()) --cut;
  return out.left(cut) + QChar(0x2026);
}

// Desktop notifications through the freedesktop notification service on the session bus.
// Sends only while the preference "notifications" is on and the window lacks the focus; at
// most one notice of a kind per throttle time (a later one waits for the end of that time and
// goes out only if nothing newer went out meanwhile, so the last notice shown is the truth);
// every notice replaces the previous one in place. Texts go out as plain text, escaped where
// the server reads markup. Never blocks: every bus call is asynchronous.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  enum class Kind { Connected, Disconnected, Lost, LowBalance };
  Q_ENUM(Kind)
  static constexpr std::chrono::milliseconds kThrottle{20000};
  // Longest summary and body sent; anything longer is cut.
  static constexpr int kMaxSummary = 80;
  static constexpr int kMaxBody = 240;

  // The program's one notifier, on the session bus.
  static DesktopNotifier *instance();
  explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

  // Asked before each notice: true while the window has the focus (then nothing is shown).
  void setFocusCheck(std::function<bool()> windowHasFocus);
  void setThrottle(std::chrono::milliseconds throttle) { throttle_ = throttle; }

  // Queues a notice; false when it is not shown (turned off, window focused).
  bool notify(Kind kind, const QString &summary, const QString &body);

  // Plain text of at most `max` characters, control characters as blanks.
  static QString bounded(const QString &text, int max);

 private slots:
  void closed(uint id, uint reason);

 private:
  struct Notice {
    Kind kind;
    QString summary;
    QString body;
  };
  bool allowed() const;
  void send(const Notice &notice);
  void sendNext();
  void sendWithCapabilities(const Notice &notice);
  void sendPending();
  static int index(Kind kind) { return static_cast<int>(kind); }

  QDBusConnection bus_;
  std::function<bool()> windowHasFocus_;
  std::chrono::milliseconds throttle_ = kThrottle;
  std::array<std::optional<std::chrono::steady_clock::time_point>, 4> lastSent_;
  std::optional<Notice> pending_;
  QTimer pendingTimer_;
  std::optional<bool> markup_;  // the server's "body-markup", once asked
  bool askingCapabilities_ = false;
  QList<Notice> waitingForCapabilities_;
  QList<Notice> outbox_;
  bool sending_ = false;
  uint shownId_ = 0;  // the notice on screen, replaced by the next
};

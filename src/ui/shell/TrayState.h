// What the tray shows and does: the status in its icon, tooltip and first menu line;
// Connect / Disconnect through the shown home screen's flow (so its checks and messages are
// the window's); Show / Hide of the window; Quit through the guarded shut-down.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include "connection/connection_flow.h"

class TrayState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
  Q_PROPERTY(QUrl iconSource READ iconSource NOTIFY changed)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(QString connectText READ connectText NOTIFY changed)
  // Only while the home screen is shown: elsewhere there is nothing to connect.
  Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)
  Q_PROPERTY(QString windowText READ windowText NOTIFY windowChanged)

 public:
  // Longest country or address shown in the tooltip (they come from the network).
  static constexpr int kMaxField = 48;

  explicit TrayState(QObject *parent = nullptr);

  QWindow *window() const { return window_; }
  void setWindow(QWindow *window);
  QUrl iconSource() const;
  QString statusLine() const;
  QString tooltip() const;
  QString connectText() const;
  bool canConnect() const { return flow_ != nullptr; }
  QString windowText() const;

  Q_INVOKABLE void connectPressed();
  Q_INVOKABLE void toggleWindow();
  Q_INVOKABLE void showWindow();
  Q_INVOKABLE void quit();

 signals:
  void changed();
  void windowChanged();

 private:
  void follow(ConnectionFlow *flow);
  ConnectionStatus status() const;

  QPointer<QWindow> window_;
  QPointer<ConnectionFlow> flow_;
  QList<QMetaObject::Connection> flowConnections_;
};

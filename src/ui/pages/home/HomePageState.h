// The home screen's state: binds the shared connection flow to the view and keeps what only
// the screen does: the texts it shows, the error dialog, the warning toast, the country list,
// the settings and the guarded window close with its dialog.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <memory>

#include "connection/connection_flow.h"
#include "pages/common/ScreenContext.h"

class HomePageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QColor buttonColor READ buttonColor NOTIFY statusChanged)
  // Neither "Disconnected" nor "Connected": the spinner turns over the power icon.
  Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
  // What a press of the connect circle will do, for a screen reader.
  Q_PROPERTY(QString connectActionName READ connectActionName NOTIFY statusChanged)
  Q_PROPERTY(QString balanceText READ balanceText NOTIFY valuesChanged)
  Q_PROPERTY(QString ipLine READ ipLine NOTIFY valuesChanged)
  Q_PROPERTY(QString region READ region NOTIFY valuesChanged)
  Q_PROPERTY(QString countryButtonText READ countryButtonText NOTIFY valuesChanged)
  Q_PROPERTY(QString nodeValue READ nodeValue NOTIFY valuesChanged)
  Q_PROPERTY(QString costValue READ costValue NOTIFY valuesChanged)
  Q_PROPERTY(bool closeDialogShown READ closeDialogShown NOTIFY closeDialogShownChanged)
  // Leak protection holds everything back outside the tunnel (the line under the button).
  Q_PROPERTY(bool blocked READ blocked NOTIFY blockedChanged)

 public:
  explicit HomePageState(QObject *parent = nullptr);
  ~HomePageState() override;
  void setContext(ScreenContext context) { context_ = std::move(context); }
  // Tests: a flow and context of their own (before start).
  void setFlow(std::unique_ptr<ConnectionFlow> flow);
  ConnectionFlow *flow() const { return flow_.get(); }

  // The screen opened: starts the flow and guards the window's close button.
  Q_INVOKABLE void start();
  Q_INVOKABLE void connectPressed();
  Q_INVOKABLE void openList();
  // Lifts the block: disconnects, or stops what is left of the tunnel.
  Q_INVOKABLE void unblockPressed();
  Q_INVOKABLE void openSettings();
  // The close button: true lets the window close now.
  Q_INVOKABLE bool mayClose();

  QString status() const { return flow_->statusText(); }
  QColor buttonColor() const { return buttonColorFor(flow_->status()); }
  bool busy() const { return flow_->status() == ConnectionStatus::Connecting; }
  QString connectActionName() const;
  QString balanceText() const { return flow_->balance() + QStringLiteral(" Ø   "); }
  QString ipLine() const { return QStringLiteral("IP: ") + flow_->shownIp(); }
  QString region() const { return flow_->shownRegion(); }
  bool blocked() const;
  QString countryButtonText() const;
  QString nodeValue() const;
  QString costValue() const;
  bool closeDialogShown() const { return closeDialogShown_; }

  static QColor buttonColorFor(ConnectionStatus status);

 signals:
  void statusChanged();
  void valuesChanged();
  void closeDialogShownChanged();
  void blockedChanged();

 private:
  void showRefusal(ConnectionFlow::Refusal why);
  QCoro::Task<> confirmClose();

  ScreenContext context_;
  std::unique_ptr<ConnectionFlow> flow_;
  bool closeDialogShown_ = false;
  bool started_ = false;
};

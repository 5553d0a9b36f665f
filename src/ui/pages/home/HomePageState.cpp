/*
 * Turns the connection flow's state into the properties the home screen binds to, and routes the
 * screen's presses either into the flow or into dialogs and toasts. The constructor builds its own
 * flow from a new API client, a WireGuard tunnel and the context's connectivity. A test may
 * replace the flow or context before start(), because start() connects to whatever flow_ holds at
 * that moment, starts it, publishes it as the shown flow and installs the close guard. A close
 * press while connected goes through mayClose() and confirmClose(), which share closeDialogShown_
 * so that only one confirmation is open at a time.
 */
#include "pages/home/HomePageState.h"

#include <QPointer>

#include "connection/leak_protection.h"
#include "connection/press_action.h"
#include "connection/shown_flow.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "services/connection_notices.h"
#include "services/desktop_notifier.h"
#include "services/wireguard.h"
#include "shell/CloseGuard.h"
#include "toasts/Toasts.h"

namespace {
// These are keys of the options map given to showDialog; the list and settings dialogs both use
// them, so they open at the same height share and radius.
const QString kDialogHeight = QStringLiteral("heightShare");
const QString kDialogRadius = QStringLiteral("radius");
}  // namespace

HomePageState::HomePageState(QObject *parent)
    : QObject(parent),
      context_(ScreenContext::forViews()),
      flow_(std::make_unique<ConnectionFlow>(context_.newApi(), std::make_unique<WireGuard>(),
                                             context_.connectivity())) {
  // The leak-protection singleton is only watched: its stateChanged becomes blockedChanged, and
  // blocked() reads the singleton afresh each time, so no copy of its state is kept here.
  connect(LeakProtection::instance(), &LeakProtection::stateChanged, this,
          &HomePageState::blockedChanged);
}

bool HomePageState::blocked() const { return LeakProtection::instance()->blocked(); }

void HomePageState::unblockPressed() {
  // With no flow set, the press is dropped.
  if (flow_) flow_->unblock();
}

HomePageState::~HomePageState() = default;

void HomePageState::setFlow(std::unique_ptr<ConnectionFlow> flow) { flow_ = std::move(flow); }

void HomePageState::start() {
  // A second call would connect every signal again, which doubles each notification and starts the
  // flow twice, so later calls do nothing.
  if (started_) return;
  started_ = true;
  connect(flow_.get(), &ConnectionFlow::statusChanged, this, &HomePageState::statusChanged);
  // statusChanged also notifies the values because nodeValue() and costValue() depend on the
  // status: they show "--" and "0" while disconnected.
  connect(flow_.get(), &ConnectionFlow::statusChanged, this, &HomePageState::valuesChanged);
  connect(flow_.get(), &ConnectionFlow::valuesChanged, this, &HomePageState::valuesChanged);
  connect(flow_.get(), &ConnectionFlow::refused, this, &HomePageState::showRefusal);
  // The notifier itself reads the user's choice and the window's focus.
  connect(flow_.get(), &ConnectionFlow::notifyHook, this, [](const QString &moment) {
    ConnectionNotices::tell(*DesktopNotifier::instance(), L10n::catalogue(), moment);
  });
  flow_->start();
  ShownFlow::instance()->set(flow_.get());
  // The guard's handler calls back into this object; mayClose() alone decides whether the window
  // may close.
  CloseGuard::instance()->setHandler(this, [this] { return mayClose(); });
}

void HomePageState::connectPressed() {
  if (flow_) flow_->press();
}

void HomePageState::openList() {
  context_.showDialog(QStringLiteral("ListPage"), {}, {{kDialogHeight, 0.8}, {kDialogRadius, 20}});
}

void HomePageState::openSettings() {
  context_.showDialog(
      QStringLiteral("SettingsPage"), {},
      {{kDialogHeight, 0.8}, {kDialogRadius, 20}, {QStringLiteral("backdrop"), "blur"}});
}

void HomePageState::showRefusal(ConnectionFlow::Refusal why) {
  switch (why) {
    case ConnectionFlow::Refusal::NoNodeChosen:
      // The toast explains the refusal, and the list opens right after so a country can be picked
      // at once.
      Toasts::instance()->show(Toasts::Warning, L10n::catalogue().selectCountryFirst());
      openList();
      return;
    case ConnectionFlow::Refusal::LowBalance:
      context_.showDialog(QStringLiteral("ErrorPage"), {{QStringLiteral("type"), "balance"}},
                          {{QStringLiteral("backdrop"), QStringLiteral("blur")}});
      return;
    case ConnectionFlow::Refusal::ProtectionRefused:
      Toasts::instance()->show(Toasts::Warning, L10n::catalogue().protectionRefused());
      return;
    case ConnectionFlow::Refusal::BalanceNotEnough:
      context_.showDialog(QStringLiteral("ErrorPage"),
                          {{QStringLiteral("type"), "balance_not_enough"}},
                          {{QStringLiteral("backdrop"), QStringLiteral("blur")}});
      return;
  }
}

QString HomePageState::connectActionName() const {
  // The status is mapped to the spoken action through the current catalogue.
  return pressActionText(flow_->status(), L10n::catalogue());
}

QString HomePageState::countryButtonText() const {
  const QString country = Pref::country();
  return country.isEmpty() ? L10n::catalogue().selectCountry() : country;
}

QString HomePageState::nodeValue() const {
  // Two cases give "--": a disconnected status, and an empty node id while connecting or
  // connected, so the row never shows a blank.
  if (flow_->status() == ConnectionStatus::Disconnected) return QStringLiteral("--");
  return flow_->selectedNodeId().isEmpty() ? QStringLiteral("--") : flow_->selectedNodeId();
}

QString HomePageState::costValue() const {
  if (flow_->status() == ConnectionStatus::Disconnected) return QStringLiteral("0");
  // The price string is passed on exactly as the flow gives it; only a disconnected status is
  // replaced with "0".
  return flow_->selectedNodePrice();
}

QColor HomePageState::buttonColorFor(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::Disconnected:
      return Qt::transparent;
    case ConnectionStatus::Connected:
      return QColor(0xFFC8E6C9);  // green, shade 100
    case ConnectionStatus::Connecting:
      break;
  }
  // Connecting breaks out of the switch to reach this colour, and so does any value outside the
  // three cases.
  return QColor(0xFFFFD180);  // orange accent, shade 100
}

bool HomePageState::mayClose() {
  // Only the Connected status holds the window back; Disconnected and Connecting both let it close
  // at once.
  if (!flow_ || flow_->status() != ConnectionStatus::Connected) return true;
  // While the dialog is open, further presses neither close the window nor open a second dialog.
  if (closeDialogShown_) return false;
  // The task is started without being awaited: this returns false at once and the dialog's answer
  // is handled later.
  confirmClose();
  return false;
}

QCoro::Task<> HomePageState::confirmClose() {
  // The screen may be destroyed while the dialog or the disconnect waits, so self is checked after
  // each wait before any member is touched.
  QPointer<HomePageState> self(this);
  closeDialogShown_ = true;
  emit closeDialogShownChanged();
  // Named first: g++ 12 cannot take string literals inside a co_await expression.
  const QString screen = QStringLiteral("CloseConfirmDialog");
  const QVariantMap options{{QStringLiteral("dismissible"), true}};
  const QVariant answer = co_await context_.askDialog(screen, {}, options);
  if (!self) co_return;
  // Any answer whose toBool() is false, a dismissal included, counts as no.
  const bool yes = answer.toBool();
  // The disconnect is awaited, so the close is requested only after it has finished.
  if (yes) co_await flow_->disconnect();
  if (!self) co_return;
  // The flag is cleared after either answer, so a later close press asks again.
  closeDialogShown_ = false;
  emit closeDialogShownChanged();
  // On a yes, the guard's closeRequested signal is emitted from here.
  if (yes) emit CloseGuard::instance()->closeRequested();
}

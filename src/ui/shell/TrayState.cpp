/*
 * Drives the tray's properties from whichever connection flow ShownFlow currently reports,
 * following it anew on every change. The flow's status and value signals are forwarded as changed.
 * The text and icon getters are computed on each read from the flow's status, and no flow counts
 * as Disconnected. The window is tracked separately, and its visibility is forwarded as
 * windowChanged. Actions go back to the flow, the window or CloseGuard.
 */
#include "shell/TrayState.h"

#include "connection/press_action.h"
#include "connection/shown_flow.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "services/desktop_notifier.h"
#include "shell/CloseGuard.h"
#include "shell/WindowSetup.h"

TrayState::TrayState(QObject *parent) : QObject(parent) {
  connect(ShownFlow::instance(), &ShownFlow::changed, this,
          [this] { follow(ShownFlow::instance()->flow()); });
  // Called once directly, so a flow already shown at construction is followed without waiting for
  // the first change.
  follow(ShownFlow::instance()->flow());
}

void TrayState::follow(ConnectionFlow *flow) {
  // Connections to the previous flow are dropped first, so an old flow never keeps emitting into
  // this object; a null flow leaves no connections and only emits changed.
  for (const auto &c : std::as_const(flowConnections_)) disconnect(c);
  flowConnections_.clear();
  flow_ = flow;
  if (flow) {
    flowConnections_ << connect(flow, &ConnectionFlow::statusChanged, this, &TrayState::changed)
                     << connect(flow, &ConnectionFlow::valuesChanged, this, &TrayState::changed)
                     // The window tells why a press did not connect: bring it up to be read.
                     << connect(flow, &ConnectionFlow::refused, this, &TrayState::showWindow);
  }
  emit changed();
}

void TrayState::setWindow(QWindow *window) {
  if (window_ == window) return;
  // Dropping every connection from the old window to this object removes its visibleChanged link
  // before the new window is linked.
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  if (window) connect(window, &QWindow::visibleChanged, this, &TrayState::windowChanged);
  emit windowChanged();
}

ConnectionStatus TrayState::status() const {
  return flow_ ? flow_->status() : ConnectionStatus::Disconnected;
}

QUrl TrayState::iconSource() const {
  switch (status()) {
    case ConnectionStatus::Connected:
      return QUrl(QStringLiteral("qrc:/assets/img/tray-connected.png"));
    case ConnectionStatus::Connecting:
      return QUrl(QStringLiteral("qrc:/assets/img/tray-connecting.png"));
    case ConnectionStatus::Disconnected:
      break;
  }
  return QUrl(QStringLiteral("qrc:/assets/img/tray-disconnected.png"));
}

QString TrayState::statusLine() const {
  const AppLocalizations &t = L10n::catalogue();
  switch (status()) {
    case ConnectionStatus::Connected:
      return t.statusConnected();
    case ConnectionStatus::Connecting:
      return t.statusConnecting();
    case ConnectionStatus::Disconnected:
      break;
  }
  return t.statusDisconnected();
}

namespace {
// Some tray hosts read tooltips as markup, others as plain text: a field from the network is
// bounded and loses the characters that would make tags, so it reads the same in both.
QString tooltipField(const QString &text) {
  // Bounding runs before the angle brackets are removed, so the returned field can be shorter than
  // kMaxField.
  QString out = DesktopNotifier::bounded(text, TrayState::kMaxField);
  out.remove(u'<').remove(u'>');
  return out;
}
}  // namespace

QString TrayState::tooltip() const {
  QStringList lines{QStringLiteral("Pellora: ") + statusLine()};
  const QString country = tooltipField(Pref::country());  // the chosen one
  // Empty country or IP fields are left out, so the tooltip has from one to three lines, the
  // status line always first.
  if (!country.isEmpty()) lines << country;
  if (flow_) {
    const QString ip = tooltipField(flow_->shownIp());
    if (!ip.isEmpty()) lines << QStringLiteral("IP: ") + ip;
  }
  return lines.join(u'\n');
}

QString TrayState::connectText() const { return pressActionText(status(), L10n::catalogue()); }

QString TrayState::windowText() const {
  const bool shown = window_ && window_->isVisible();
  return shown ? L10n::catalogue().trayHideWindow() : L10n::catalogue().trayShowWindow();
}

void TrayState::connectPressed() {
  if (flow_) flow_->press();
}

void TrayState::toggleWindow() {
  if (!window_) return;
  if (window_->isVisible())
    window_->hide();
  else
    showWindow();
}

void TrayState::showWindow() {
  if (!window_) return;
  window_->show();
  WindowSetup::bringToFront(window_);
}

void TrayState::quit() { CloseGuard::instance()->windowClosing(window_); }

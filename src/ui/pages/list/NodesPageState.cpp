/*
 * Holds the node list set through the dialog's properties and ends the dialog once, with either
 * the chosen node as its result or no result. closed_ makes whichever press comes first the only
 * one that counts.
 */
#include "pages/list/NodesPageState.h"

#include "l10n/L10n.h"
#include "models/node.h"

NodesPageState::NodesPageState(QObject *parent)
    : QObject(parent), context_(ScreenContext::forViews()) {}

void NodesPageState::setNodes(const QVariantList &nodes) {
  nodes_ = nodes;
  emit nodesChanged();
}

void NodesPageState::choose(int index) {
  // An index out of range is ignored and leaves the dialog open.
  if (closed_ || index < 0 || index >= nodes_.size()) return;
  closed_ = true;
  context_.finishDialog(nodes_.at(index));
}

void NodesPageState::close() {
  if (closed_) return;
  closed_ = true;
  context_.closeDialog();
}

QString NodesPageState::subtitle(const QVariant &value) {
  const Node node = value.value<Node>();
  return L10n::catalogue().price() + QStringLiteral(": ") + node.price + QStringLiteral(" Ø\n↓ ") +
         node.download + QStringLiteral("\n↑ ") + node.upload;
}

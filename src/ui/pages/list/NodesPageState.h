// The node dialog's state: closes with the chosen node as its result, or without one.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QVariantList>

#include "pages/common/ScreenContext.h"

class NodesPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The country's nodes (Node values), only read.
  Q_PROPERTY(QVariantList nodes READ nodes WRITE setNodes NOTIFY nodesChanged)

 public:
  explicit NodesPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  QVariantList nodes() const { return nodes_; }
  void setNodes(const QVariantList &nodes);

  // The row `index`'s button: closes the dialog with that node.
  Q_INVOKABLE void choose(int index);
  // The close control: closes without a node.
  Q_INVOKABLE void close();
  // The subtitle of a node row: price, then the ↓ and ↑ rates on lines of their own.
  Q_INVOKABLE static QString subtitle(const QVariant &node);

 signals:
  void nodesChanged();

 private:
  ScreenContext context_;
  QVariantList nodes_;
  bool closed_ = false;
};

// The country list's state: reads the stored node list once per opening, shows the
// advanced-mode switch, and turns a press (a country, Auto Connect, a node of the node
// dialog) into a choice for the home screen, written through the preferences.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <optional>

#include "models/country.h"
#include "pages/common/ScreenContext.h"
#include "pages/list/CountryListModel.h"

class ListPageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool showNodes READ showNodes WRITE setShowNodes NOTIFY showNodesChanged)
  Q_PROPERTY(QString explanation READ explanation NOTIFY showNodesChanged)
  // The caption of every country's button.
  Q_PROPERTY(QString rowButtonText READ rowButtonText NOTIFY showNodesChanged)
  Q_PROPERTY(CountryListModel *rows READ rows CONSTANT)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

 public:
  explicit ListPageState(QObject *parent = nullptr);
  void setContext(ScreenContext context) { context_ = std::move(context); }

  // The dialog opened: starts the load without waiting for it.
  Q_INVOKABLE void initState();
  // The button of the shown row `row`.
  Q_INVOKABLE void chooseCountry(int row);
  Q_INVOKABLE void autoConnect();
  // The close control: writes nothing.
  Q_INVOKABLE void close();

  // Sorted countries; empty until loaded, and for a list that could not be read.
  QCoro::Task<QList<Country>> getNodeInfo();
  const QList<Country> &countries() const { return countries_; }
  const std::optional<Country> &selectedCountry() const { return selectedCountry_; }
  // Shows the node dialog for `country` and takes up the node it closes with.
  QCoro::Task<> openNodesPage(Country country, QList<Node> nodes);
  static void save(const Country &country, const Node &node, bool autoFlag);

  bool showNodes() const;
  void setShowNodes(bool on);
  QString explanation() const;
  QString rowButtonText() const;
  CountryListModel *rows() const { return rows_; }
  QString search() const { return search_; }
  void setSearch(const QString &text);
  bool loaded() const { return loaded_; }

 signals:
  void showNodesChanged();
  void searchChanged();
  void loadedChanged();

 private:
  QCoro::Task<> _loadNodeInfo();
  // Writes the choice and closes the list; later presses change nothing.
  void finish(const Country &country, const Node &node, bool autoFlag);

  ScreenContext context_;
  CountryListModel *rows_;
  QList<Country> countries_;
  std::optional<Country> selectedCountry_;
  QString search_;
  bool loaded_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool nodesPageOpen_ = false;
};

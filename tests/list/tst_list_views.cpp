// The country list and the node dialog in the real window host (offscreen, German): rows as
// a user reads them, the search, and what each press writes for the home screen.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "gen_l10n/app_localizations.h"
#include "helpers/pref.h"
#include "l10n/L10n.h"
#include "main_window_host.h"
#include "run_task.h"
#include "shell/Navigator.h"

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

namespace {
// Builds one service entry. Only country, iso, node_id and traffic_price vary between entries, so
// every node row expects the same ↓ and ↑ parts.
QJsonObject node(const QString &country, const QString &iso, qint64 id, double price) {
  return {{"country", country},     {"country_iso", iso},      {"node_id", id},
          {"traffic_price", price}, {"net_down_mbs", 2500000}, {"net_up_mbs", 999}};
}
// Three German nodes, two priced 30 and one at 25, let the tests tell which node a choice wrote.
// France and Austria make the list three countries long. For example, node 1's 30 is expected as
// 0.30 and Austria's 7 as 0.07.
const QJsonArray kNodes{node("Germany", "DE", 1, 30), node("France", "FR", 2, 10),
                        node("Germany", "DE", 3, 25), node("Germany", "DE", 4, 30),
                        node("Austria", "AT", 5, 7)};

// Searches depth-first and returns the first visible item with the name. An invisible match is
// passed over but its children are still searched.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
  if (!root) return nullptr;
  if (root->objectName() == name && root->isVisible()) return root;
  for (QQuickItem *child : root->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}
// The rows a list view shows, top to bottom.
QList<QQuickItem *> rowsOf(QQuickItem *list) {
  QList<QQuickItem *> rows;
  if (!list) return rows;
  auto *content = list->property("contentItem").value<QQuickItem *>();
  for (QQuickItem *child : content->childItems())
    if (child->isVisible() && child->property("accessibleName").isValid()) rows << child;
  // Child order need not follow the screen, so y decides top to bottom.
  std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
  return rows;
}
QStringList spoken(const QList<QQuickItem *> &rows) {
  QStringList out;
  for (QQuickItem *row : rows) out << row->property("accessibleName").toString();
  return out;
}
// Types `text` into the focused field, one key at a time, as a keyboard would.
void type(QWindow *window, const QString &text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
}
// Invokes the signal through the meta-object instead of clicking, so the item need not be
// hit-tested or scrolled into view.
void press(QQuickItem *item) {
  QVERIFY(item);
  // Rows and crosses signal `activated`; buttons `clicked`.
  const bool tile = item->metaObject()->indexOfMethod("activated()") >= 0;
  QVERIFY(QMetaObject::invokeMethod(item, tile ? "activated" : "clicked"));
}
}  // namespace

class TstListViews : public QObject {
  Q_OBJECT
  QTemporaryDir home_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow *window_ = nullptr;
  // Tests read overlayCount from the shared Navigator to know how many dialogs are open.
  Navigator *nav_ = Navigator::instance();

  QQuickItem *item(const QString &name) const { return findItem(window_->contentItem(), name); }
  QQuickItem *countryList() const { return item("countryList"); }
  void openList() {
    // The dialog appears asynchronously, so the wait retries until the list exists.
    nav_->showDialog("ListPage", {}, {{"heightShare", 0.8}, {"radius", 20}});
    QTRY_VERIFY(countryList());
  }
  // Clears the stored choice, so a test's checks on nodeid and isChooseSelected see only what its
  // own presses wrote.
  void resetChoice() {
    Pref::nodeid("");
    Pref::country("");
    Pref::isChooseSelected(false);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    runTask(Pref::initializeBoxIn(home_.path()));
    // The German strings are installed before the engine exists, so every text the tests compare
    // is German.
    L10n::install(lookupAppLocalizations(QLocale(QLocale::German)));
    engine_ = std::make_unique<QQmlApplicationEngine>();
    window_ = showMainWindowHost(*engine_);
    QVERIFY(window_);
    QVERIFY(nav_->start("/network"));
  }
  void init() {
    // Runs before each test. The services list is rewritten because the unreadable-list test
    // replaces it, and showNodes is reset because the advanced test turns it on.
    Pref::services(QString::fromUtf8(QJsonDocument(kNodes).toJson()));
    Pref::showNodes(false);
    resetChoice();
  }
  void cleanup() {
    // Pops at most five overlays, so a dialog that will not close cannot stall the run. The pause
    // lets each pop take effect before overlayCount is read again.
    for (int i = 0; i < 5 && nav_->overlayCount() > 0; ++i) {
      nav_->pop();
      QTest::qWait(300);
    }
  }

  void rowsShowLocalisedNamesAndFirstNodesPrice() {
    openList();
    // The expected order is Austria 0.07, France 0.10, Germany 0.30, which is ascending price.
    // Germany shows node 1's 0.30 although node 3 costs 0.25.
    QTRY_COMPARE(spoken(rowsOf(countryList())),
                 (QStringList{"Österreich, Kosten: 0.07 Ø", "Frankreich, Kosten: 0.10 Ø",
                              "Deutschland, Kosten: 0.30 Ø"}));
    QCOMPARE(rowsOf(countryList()).first()->property("buttonText").toString(),
             QString("Verbinden"));
  }

  void searchFiltersAndSaysWhenNothingMatches() {
    openList();
    QTRY_COMPARE(rowsOf(countryList()).size(), 3);
    QQuickItem *field = item("searchField");
    QVERIFY(field);
    field->forceActiveFocus();
    // Lower-case "öster" still finds "Österreich", so the search ignores case and matches the
    // German name.
    type(window_, QString::fromUtf8("öster"));
    QTRY_COMPARE(spoken(rowsOf(countryList())), QStringList{"Österreich, Kosten: 0.07 Ø"});
    QVERIFY(!item("noMatch"));
    type(window_, "xyz");
    QTRY_VERIFY(rowsOf(countryList()).isEmpty());
    QTRY_VERIFY(item("noMatch"));
    QCOMPARE(item("noMatch")->property("text").toString(), QString("Kein Land gefunden"));
    // Typing alone never writes a choice.
    QCOMPARE(Pref::nodeid(), QString());
  }

  void pickingACountryWritesItsNodeAndCloses() {
    openList();
    QTRY_COMPARE(rowsOf(countryList()).size(), 3);
    // The last row is Germany, priced 0.30.
    press(rowsOf(countryList()).last());
    QTRY_COMPARE(nav_->overlayCount(), 0);
    QCOMPARE(Pref::country(), QString("Germany"));
    // The stored iso is lower case, although the entry has "DE".
    QCOMPARE(Pref::countryiso(), QString("de"));
    // Either German node priced 30 is accepted; node 3 at 25 is not.
    QVERIFY2(Pref::nodeid() == "1" || Pref::nodeid() == "4", qPrintable(Pref::nodeid()));
    QCOMPARE(Pref::nodeidprice(), QString("0.30"));
    // A direct pick turns auto selection off, unlike the auto-connect button.
    QCOMPARE(Pref::autoSelect(), false);
    QCOMPARE(Pref::isChooseSelected(), true);
  }

  void autoConnectPicksAndCloses() {
    openList();
    QTRY_COMPARE(rowsOf(countryList()).size(), 3);
    press(item("autoConnectButton"));
    QTRY_COMPARE(nav_->overlayCount(), 0);
    // Any node except node 3 may be chosen.
    QVERIFY(QStringList({"1", "2", "4", "5"}).contains(Pref::nodeid()));
    QCOMPARE(Pref::autoSelect(), true);
    QCOMPARE(Pref::isChooseSelected(), true);
  }

  void advancedModeShowsNodesAndItsCrossWritesNothing() {
    openList();
    QTRY_COMPARE(rowsOf(countryList()).size(), 3);
    QQuickItem *modeSwitch = item("advancedSwitch");
    QVERIFY(modeSwitch);
    // toggle() flips the switch without emitting toggled, which Qt Quick Controls emits only on
    // user interaction, so the signal is sent by hand.
    QMetaObject::invokeMethod(modeSwitch, "toggle");
    QMetaObject::invokeMethod(modeSwitch, "toggled");
    QTRY_VERIFY(Pref::showNodes());
    QCOMPARE(item("explanation")->property("text").toString(),
             QString("Sie werden mit einem bestimmten Server verbinden"));
    QTRY_COMPARE(rowsOf(countryList()).last()->property("buttonText").toString(),
                 QString("Wählen"));

    press(rowsOf(countryList()).last());
    // There are now two overlays: the country list and the node dialog above it.
    QTRY_COMPARE(nav_->overlayCount(), 2);
    QTRY_VERIFY(item("nodeList"));
    // The rows show Germany's nodes in id order. 2500000 in net_down_mbs reads as ↓ 3 Mbps, while
    // 999 in net_up_mbs stays 999 Bps.
    QTRY_COMPARE(spoken(rowsOf(item("nodeList"))),
                 (QStringList{"1, Preis: 0.30 Ø, ↓ 3 Mbps, ↑ 999 Bps",
                              "3, Preis: 0.25 Ø, ↓ 3 Mbps, ↑ 999 Bps",
                              "4, Preis: 0.30 Ø, ↓ 3 Mbps, ↑ 999 Bps"}));
    press(item("nodesClose"));
    QTRY_COMPARE(nav_->overlayCount(), 1);
    // The cross leaves the choice empty and the country list open.
    QCOMPARE(Pref::isChooseSelected(), false);
    QCOMPARE(Pref::nodeid(), QString());
    QTRY_VERIFY(!item("nodeList"));

    // A node the normal mode never picks: the cheaper one. The list hears that its node dialog
    // closed a turn of the event loop after the dialog is gone: press until it opens again.
    const auto reopened = [&] {
      if (!item("nodeList")) press(rowsOf(countryList()).last());
      return item("nodeList") != nullptr;
    };
    QTRY_VERIFY(reopened());
    QTRY_COMPARE(rowsOf(item("nodeList")).size(), 3);
    // Index 1 is node 3, the 0.25 node; choosing it closes both dialogs.
    press(rowsOf(item("nodeList"))[1]);
    QTRY_COMPARE(nav_->overlayCount(), 0);
    QCOMPARE(Pref::nodeid(), QString("3"));
    QCOMPARE(Pref::nodeidprice(), QString("0.25"));
    QCOMPARE(Pref::isChooseSelected(), true);
  }

  void unreadableListShowsNoRowsAndAutoConnectStays() {
    // A string node_id makes the entry unreadable, so the list shows no rows.
    Pref::services(R"([{"country":"Germany","country_iso":"de","node_id":"x"}])");
    openList();
    QTRY_VERIFY(item("autoConnectButton"));
    // Absence cannot be waited for, so a fixed pause gives the list time to fill if it ever would.
    QTest::qWait(100);
    QVERIFY(rowsOf(countryList()).isEmpty());
    press(item("autoConnectButton"));
    QTest::qWait(100);
    // With no usable node, auto-connect leaves the dialog open and chooses nothing.
    QCOMPARE(nav_->overlayCount(), 1);
    QCOMPARE(Pref::isChooseSelected(), false);
    press(item("listClose"));
    QTRY_COMPARE(nav_->overlayCount(), 0);
    QCOMPARE(Pref::isChooseSelected(), false);
  }
};

QTEST_MAIN(TstListViews)
#include "tst_list_views.moc"

// The stored node list read into countries, and which node a choice connects to.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/node_list.h"
#include "models/node_pick.h"

namespace {
// Builds one valid element whose download rate is a number and whose upload rate is a text, so
// every element exercises both forms. Tests replace or remove single fields of it to make it not
// fit.
QJsonObject node(const QString &country, const QString &iso, qint64 id, double price) {
  return {{"country", country},     {"country_iso", iso},      {"node_id", id},
          {"traffic_price", price}, {"net_down_mbs", 2500000}, {"net_up_mbs", "999"}};
}
// Serializes the array to the byte text NodeList::load takes, so every test goes through the same
// JSON parsing as stored data.
QByteArray json(const QJsonArray &nodes) { return QJsonDocument(nodes).toJson(); }
QStringList names(const QList<Country> &countries) {
  QStringList out;
  for (const Country &c : countries) out << c.countryName;
  return out;
}
QList<qint64> ids(const Country &country) {
  QList<qint64> out;
  for (const Node &n : country.nodes) out << n.nodeId;
  return out;
}
// Germany at 0.30 (nodes 1 and 4) with a cheaper node 3 between, and France.
const QJsonArray kGermanyFrance{node("Germany", "DE", 1, 30), node("France", "FR", 2, 10),
                                node("Germany", "DE", 3, 25), node("Germany", "DE", 4, 30)};
}  // namespace

class TstNodeList : public QObject {
  Q_OBJECT
 private slots:
  // Load groups elements by country name and sorts the groups, but Germany's nodes keep their
  // input order 1, 3, 4 rather than a price order. The shown price is the first node's
  // traffic_price 30, written "0.30". The rates 2500000 and "999" become "3 Mbps" (2.5 rounded
  // half up) and "999 Bps". The code "DE" is expected lowercased to "de".
  void groupsSortsAndShowsTheFirstNodesPrice() {
    const QList<Country> countries = NodeList::load(json(kGermanyFrance));
    QCOMPARE(names(countries), (QStringList{"France", "Germany"}));
    const Country &germany = countries[1];
    QCOMPARE(germany.isoCode, QString("de"));
    QCOMPARE(germany.nodeCount, 3);
    QCOMPARE(ids(germany), (QList<qint64>{1, 3, 4}));
    QCOMPARE(germany.nodes.first().price, QString("0.30"));
    const Node &first = germany.nodes.first();
    QCOMPARE(first.download, QString("3 Mbps"));
    QCOMPARE(first.upload, QString("999 Bps"));
  }

  // The first node's price 0.30 is the shown one, so the candidates are indices 0 and 2 (nodes 1
  // and 4), and the cheaper node 3 at 0.25 is excluded. With a fixed seed, 400 draws make it near
  // certain that both candidates appear, and the set equality proves node 3 never does.
  void picksOnlyNodesAtTheShownPrice() {
    const Country germany = NodeList::load(json(kGermanyFrance))[1];
    QCOMPARE(NodePick::candidates(germany), (QList<qsizetype>{0, 2}));
    QRandomGenerator rng(12345);
    QSet<qint64> picked;
    for (int i = 0; i < 400; ++i) picked.insert(NodePick::pickNode(germany, rng)->nodeId);
    QCOMPARE(picked, (QSet<qint64>{1, 4}));
  }

  // pickAuto is expected to choose a country, then a node at that country's shown price. Over 400
  // draws with seed 7 the picks cover France's node 2 and Germany's nodes 1 and 4, but not node 3.
  // An empty country list gives an empty optional.
  void autoPicksACountryThenANodeAtItsPrice() {
    const QList<Country> countries = NodeList::load(json(kGermanyFrance));
    QRandomGenerator rng(7);
    QSet<qint64> picked;
    for (int i = 0; i < 400; ++i) {
      const auto choice = NodePick::pickAuto(countries, rng);
      QVERIFY(choice);
      QVERIFY(countries[choice->country].nodes.contains(choice->node));
      picked.insert(choice->node.nodeId);
    }
    QCOMPARE(picked, (QSet<qint64>{1, 2, 4}));
    QVERIFY(!NodePick::pickAuto({}, rng));
  }

  // Grouping keys on the name alone: the element coded "CD" joins the first row, which keeps the
  // code "cg" from the first element.
  void twoCodesUnderOneNameStayOneRowWithTheFirstCode() {
    const QList<Country> countries =
        NodeList::load(json({node("Congo", "CG", 1, 5), node("Congo", "CD", 2, 5)}));
    QCOMPARE(countries.size(), 1);
    QCOMPARE(countries[0].isoCode, QString("cg"));
    QCOMPARE(ids(countries[0]), (QList<qint64>{1, 2}));
  }

  // Ordering compares UTF-16 code units, so uppercase "B" (0x42) precedes lowercase "a" (0x61),
  // and the prefix "Bel" precedes "Belgium". A locale-aware order would put "austria" first.
  void sortsByCodeUnitsNotByLocale() {
    const QList<Country> countries = NodeList::load(
        json({node("austria", "at", 1, 5), node("Belgium", "be", 2, 5), node("Bel", "xx", 3, 5)}));
    QCOMPARE(names(countries), (QStringList{"Bel", "Belgium", "austria"}));
  }

  // Each row names one field of an otherwise valid element and the value that replaces it. An
  // undefined value means the field is removed instead. Besides wrong types, a name with a line
  // break or of 500 characters is rejected too.
  void anElementThatDoesNotFitDropsTheList_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("country a number") << "country" << QJsonValue(5);
    QTest::newRow("country missing") << "country" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("code not text") << "country_iso" << QJsonValue(true);
    QTest::newRow("id a fraction") << "node_id" << QJsonValue(1.5);
    QTest::newRow("id text") << "node_id" << QJsonValue("17");
    QTest::newRow("price text") << "traffic_price" << QJsonValue("30");
    QTest::newRow("price null") << "traffic_price" << QJsonValue(QJsonValue::Null);
    QTest::newRow("price negative") << "traffic_price" << QJsonValue(-5);
    QTest::newRow("price huge") << "traffic_price" << QJsonValue(1e300);
    QTest::newRow("rate not a number") << "net_down_mbs" << QJsonValue("fast");
    QTest::newRow("rate missing") << "net_up_mbs" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("rate a list") << "net_up_mbs" << QJsonValue(QJsonArray{1});
    QTest::newRow("name with a line break") << "country" << QJsonValue("Ger\nmany");
    QTest::newRow("name too long") << "country" << QJsonValue(QString(500, u'a'));
  }
  // One bad element anywhere makes load return nothing, not just drop that element. The final
  // check loads the same valid element alone and gets one country, so the empty result is caused
  // by the bad element.
  void anElementThatDoesNotFitDropsTheList() {
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QJsonObject bad = node("Spain", "es", 9, 5);
    if (value.isUndefined())
      bad.remove(field);
    else
      bad.insert(field, value);
    // Good elements before and after it: none of them is shown either.
    QVERIFY(NodeList::load(json({node("Andorra", "ad", 1, 5), bad, node("Zambia", "zm", 2, 5)}))
                .isEmpty());
    QCOMPARE(NodeList::load(json({node("Andorra", "ad", 1, 5)})).size(), 1);
  }

  // Empty input, a parse failure, a non-array top level, non-object elements and an empty array
  // all end in the same empty result.
  void textThatIsNoArrayGivesNoCountries_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("object") << QByteArray(R"({"country":"Germany"})");
    QTest::newRow("array of numbers") << QByteArray("[1,2]");
    QTest::newRow("empty array") << QByteArray("[]");
  }
  void textThatIsNoArrayGivesNoCountries() {
    QFETCH(QByteArray, text);
    QVERIFY(NodeList::load(text).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TstNodeList)
#include "tst_node_list.moc"

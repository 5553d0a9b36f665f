// Rate texts and price texts as the node lists show them.
#include <QTest>

#include "helpers/speed_conversion.h"
#include "models/node_list.h"

class TstSpeedConversion : public QObject {
  Q_OBJECT
 private slots:
  // Rows cover each unit step of 1000 and the edges. "999999" is 999.999 Kbps, shown as "1000
  // Kbps" rather than promoted to Mbps. 1e15 and above give "0 Bps", and text that is not a finite
  // number gives "".
  void getDownload_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("expected");
    const QList<std::pair<const char *, const char *>> rows{
        {"0", "0 Bps"},
        {"999", "999 Bps"},
        {"1000", "1 Kbps"},
        {"1499", "1 Kbps"},
        {"2500", "3 Kbps"},  // an exact half goes up
        {"12.9", "12 Bps"},  // the whole part, not rounded
        {"999999", "1000 Kbps"},
        {"1234567", "1 Mbps"},
        {"1500000000", "2 Gbps"},
        {"5000000000000", "5 Tbps"},
        {"999999999999999", "1000 Tbps"},
        {"1000000000000000", "0 Bps"},
        {"1e300", "0 Bps"},
        {"-5", "-5 Bps"},
        {"-2500", "-3 Kbps"},  // a minus sign counts as a digit; half away from zero
        {"-0.5", "-1 Bps"},
        {" 42 ", "42 Bps"},
        {"", ""},
        {"fast", ""},
        {"NaN", ""},
        {"inf", ""},
    };
    // The empty rate gets the tag "empty" so its row has a readable name in the output.
    for (const auto &[rate, expected] : rows)
      QTest::newRow(rate[0] ? rate : "empty") << QString(rate) << QString(expected);
  }
  void getDownload() {
    QFETCH(QString, rate);
    QFETCH(QString, expected);
    QCOMPARE(SpeedConversion::getDownload(rate), expected);
  }

  // The price is traffic divided by 100 with two decimals: 1234 gives "12.34", and 12.3 gives
  // 0.123, shown as "0.12".
  void priceText_data() {
    QTest::addColumn<double>("traffic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5") << 5.0 << "0.05";
    QTest::newRow("30") << 30.0 << "0.30";
    QTest::newRow("150") << 150.0 << "1.50";
    QTest::newRow("1234") << 1234.0 << "12.34";
    QTest::newRow("0") << 0.0 << "0.00";
    QTest::newRow("fraction") << 12.3 << "0.12";
  }
  void priceText() {
    QFETCH(double, traffic);
    QFETCH(QString, expected);
    QCOMPARE(NodeList::priceText(traffic), expected);
  }
};

QTEST_GUILESS_MAIN(TstSpeedConversion)
#include "tst_speed_conversion.moc"

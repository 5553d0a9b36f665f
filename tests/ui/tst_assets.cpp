// The packaged assets the screens name are compiled in and usable.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// Qt 6.4's Lottie player animates only keyframes that carry their end value ("e").
int keyframesWithoutEnd(const QJsonValue &v) {
  // Counts, across the whole JSON tree, animated properties whose keyframes lack an "e" entry; the
  // recursion walks every array element and object member, so nested layers and shapes are
  // reached.
  int missing = 0;
  if (v.isArray()) {
    for (const QJsonValue &e : v.toArray()) missing += keyframesWithoutEnd(e);
  } else if (v.isObject()) {
    const QJsonObject o = v.toObject();
    // An object with "a" equal to 1 and an array under "k" is taken as an animated property whose
    // "k" holds its keyframes.
    if (o.value("a").toInt() == 1 && o.value("k").isArray()) {
      const QJsonArray frames = o.value("k").toArray();
      // The last keyframe is skipped: i stops at size minus 2, so a list of 3 frames has only its
      // first 2 checked.
      for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
        if (!frames[i].toObject().contains("e")) ++missing;
      }
    }
    // Also recurses into this object's own members, so animated properties nested anywhere below
    // are counted too.
    for (const QJsonValue &e : o) missing += keyframesWithoutEnd(e);
  }
  return missing;
}
}  // namespace

class TstAssets : public QObject {
  Q_OBJECT

 private slots:
  void images_data() {
    QTest::addColumn<QString>("path");
    // Each name becomes one data row whose path points into the compiled-in resource tree under
    // :/assets/img.
    for (const char *name : {"koru", "koru-shadow", "stars", "server", "wave", "fingerprint",
                             "clipboard", "youtube", "login"}) {
      QTest::newRow(name) << QString(":/assets/img/%1.png").arg(name);
    }
    for (const char *code : {"de", "gb", "cn", "us", "xk"}) {
      QTest::newRow(code) << QString(":/assets/flags/%1.png").arg(code);
    }
  }
  void images() {
    QFETCH(QString, path);
    const QImage image(path);
    // A null image means the resource is absent or could not be read as an image.
    QVERIFY2(!image.isNull(), qPrintable(path));
  }

  void animations_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("no network") << ":/assets/lottie/neterr.json";
    QTest::newRow("server error") << ":/assets/lottie/servererr.json";
  }
  void animations() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Unparsable bytes give an empty object, which then fails the layers check rather than
    // crashing.
    const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!doc.value("layers").toArray().isEmpty());
    // The out point must exceed the in point, so the animation has a positive frame range.
    QVERIFY(doc.value("op").toDouble() > doc.value("ip").toDouble());
    QCOMPARE(keyframesWithoutEnd(doc), 0);
  }

  void termsAreMarkdownWithATitle() {
    QFile file(":/assets/terms.txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.size() > 100);
    // The text must open with a level-one Markdown heading.
    QVERIFY(text.startsWith("# "));
  }
};

QTEST_GUILESS_MAIN(TstAssets)
#include "tst_assets.moc"

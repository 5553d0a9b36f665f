#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "state_journal.h"

class TstTunneldJournal : public QObject {
  Q_OBJECT
 private slots:
  // A journal the next start cannot read would leave every change it lists in place.
  void neverWritesWhatCannotBeReadBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath("tunneld.state");
    StateJournal journal(path);
    const QJsonObject big{{"kind", "resolvconf"}, {"original", QString(1 << 20, 'a')}};
    int recorded = 0;
    for (int i = 0; i < 8 && journal.record(big); ++i) ++recorded;
    QVERIFY(recorded > 0);
    QVERIFY2(recorded < 8, "the journal grew past what it reads back");
    QVERIFY(journal.record({{"kind", "sysctl"}}));  // a small change still fits

    StateJournal reread(path);
    reread.load();
    QCOMPARE(reread.changes(), journal.changes());
  }
};

QTEST_GUILESS_MAIN(TstTunneldJournal)
#include "tst_tunneld_journal.moc"

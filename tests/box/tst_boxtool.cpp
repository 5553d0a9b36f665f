// pellora-box: dump, stats, put, delete, compact; exit codes; dump never writes.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <bit>

#include "box_store/box.h"
#include "box_test_support.h"

using boxtest::readFile;
using boxtest::writeFile;

namespace {

// Outcome of one tool run; code stays -1 when the process did not end normally within the wait, so
// a hang or crash fails every exit-code comparison.
struct Run {
  int code = -1;
  QByteArray out;
  QString err;
};

// Runs the tool at the build-time path BOX_TOOL and waits up to 30 seconds; standard output stays
// raw bytes so dump lines can be compared byte for byte, while standard error is decoded as UTF-8
// for substring checks.
Run tool(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(BOX_TOOL), args);
  Run r;
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
    return r;
  }
  r.code = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QByteArray frame(const BoxKey &key, const QVariant &value) {
  return BoxCodec::encodeFrame(key, value);
}

// Builds a frame around an arbitrary body: a little-endian length of body plus 8, then the body,
// then a little-endian CRC over the length field and body. With a 5-byte body the length field
// holds 13, which is also the full frame size. This lets tests write bodies that encodeFrame would
// never produce.
QByteArray rawFrame(const QByteArray &body) {
  QByteArray f(4, '\0');
  qToLittleEndian<quint32>(static_cast<quint32>(body.size() + 8), f.data());
  f += body;
  char crc[4];
  qToLittleEndian<quint32>(BoxCodec::crc32(f.constData(), f.size()), crc);
  f.append(crc, 4);
  return f;
}

}  // namespace

class TestBoxTool : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // Every test works on this one file name inside the shared temporary folder.
  QString path() const { return m_dir.path() + QStringLiteral("/data.pbox"); }

  // Files of the folder with their sizes and times: dump and stats must not change any.
  QStringList snapshot() const {
    // Each entry is name, size and modification time in milliseconds, so any write, new file or
    // removed file changes the list.
    QStringList out;
    for (const QFileInfo &fi : QDir(m_dir.path()).entryInfoList(QDir::Files)) {
      out << QStringLiteral("%1 %2 %3")
                 .arg(fi.fileName())
                 .arg(fi.size())
                 .arg(fi.lastModified().toMSecsSinceEpoch());
    }
    return out;
  }

 private slots:
  // The temporary folder lives as long as the test object, so files are removed before each test
  // function to keep tests independent.
  void init() {
    QDir d(m_dir.path());
    for (const QString &f : d.entryList(QDir::Files)) {
      d.remove(f);
    }
  }

  // Expected output is sorted with the integer key 7 first and text keys alphabetically; "gone" is
  // absent because its deletion frame follows its put; "locale" shows "de" because the later frame
  // wins.
  void dumpPrintsEveryLiveEntryInIndexOrder() {
    const QByteArray data =
        frame(QStringLiteral("locale"), QStringLiteral("en")) +
        frame(QStringLiteral("auto"), true) +
        frame(QStringLiteral("locale"), QStringLiteral("de")) + frame(BoxKey::fromInt(7), 1.5) +
        frame(QStringLiteral("gone"), 1) +
        BoxCodec::encodeFrame(QStringLiteral("gone"), std::nullopt) +
        frame(QStringLiteral("int"), qint64(1) << 60) + frame(QStringLiteral("null"), QVariant()) +
        frame(QStringLiteral("bytes"), QByteArray("\x01\xff", 2)) +
        frame(QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), false, QVariant()}) +
        frame(QStringLiteral("texts"), QStringList{QStringLiteral("a"), QStringLiteral("\"q\"")}) +
        frame(QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), QVariantList{}}}) +
        frame(QStringLiteral("oddmap"),
              QVariant::fromValue(BoxMap{{{QVariant(qint64(3)), QVariant(true)}}})) +
        frame(QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)) +
        rawFrame(QByteArray("\x01\x03"
                            "big",
                            5) +
                 char(BoxCodec::kBigInt) + char(21) + "123456789012345678901");
    // The snapshot is taken after writing so that only changes made by dump show up.
    QVERIFY(writeFile(path(), data));
    const QStringList before = snapshot();

    const Run r = tool({QStringLiteral("dump"), path()});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // trimmed drops the final newline so split yields no empty last element.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // Values are printed as JSON: 1 shifted left by 60 appears as the exact integer
    // 1152921504606846976, bytes appear as a list of numbers, the map with a non-text key 3 gets
    // the key "3", the time is printed in UTC with milliseconds, and the big integer from the raw
    // frame is printed as a string.
    const QList<QByteArray> expected = {
        "{\"key\":7,\"value\":1.5}",
        "{\"key\":\"auto\",\"value\":true}",
        "{\"key\":\"big\",\"value\":\"123456789012345678901\"}",
        "{\"key\":\"bytes\",\"value\":[1,255]}",
        "{\"key\":\"int\",\"value\":1152921504606846976}",
        "{\"key\":\"list\",\"value\":[1,\"x\",false,null]}",
        "{\"key\":\"locale\",\"value\":\"de\"}",
        "{\"key\":\"map\",\"value\":{\"k\":[]}}",
        "{\"key\":\"null\",\"value\":null}",
        "{\"key\":\"oddmap\",\"value\":{\"3\":true}}",
        "{\"key\":\"texts\",\"value\":[\"a\",\"\\\"q\\\"\"]}",
        "{\"key\":\"when\",\"value\":\"2023-11-14T22:13:20.123Z\"}",
    };
    QCOMPARE(lines, expected);
    // Read only: no lock file, no compaction file, nothing changed.
    QCOMPARE(snapshot(), before);
    QCOMPARE(readFile(path()), data);
  }

  // Given a folder, dump reads the data.pbox inside it.
  void dumpOfAFolderReadsItsDataBox() {
    QVERIFY(writeFile(path(), frame(QStringLiteral("auto"), false)));
    const Run r = tool({QStringLiteral("dump"), m_dir.path()});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("{\"key\":\"auto\",\"value\":false}\n"));
  }

  void dumpOfADamagedTail() {
    const QByteArray a = frame(QStringLiteral("a"), QStringLiteral("kept"));
    const QByteArray b = frame(QStringLiteral("b"), QStringLiteral("lost"));
    // Dropping the last byte of b leaves an incomplete frame starting right after a.
    const QByteArray data = a + b.chopped(1);
    QVERIFY(writeFile(path(), data));
    const QStringList before = snapshot();
    const Run r = tool({QStringLiteral("dump"), path()});
    // Exit code 1 means the readable part was printed but a damaged tail was found; the message
    // names offset a.size(), where b begins.
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray("{\"key\":\"a\",\"value\":\"kept\"}\n"));
    QVERIFY2(r.err.contains(QStringLiteral("offset %1").arg(a.size())), qPrintable(r.err));
    QCOMPARE(readFile(path()), data);
    QCOMPARE(snapshot(), before);
  }

  void dumpOfAnUnreadableFile() {
    // Exit code 2 on a missing file, with nothing printed and no file created.
    Run r = tool({QStringLiteral("dump"), path()});  // missing
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
    QVERIFY(!QFile::exists(path()));

    const QByteArray a = frame(QStringLiteral("a"), 1);
    // This frame is complete with a valid checksum, yet its value type 42 cannot be read; the tool
    // exits with 2 rather than the damaged-tail code 1, and names both the frame's offset and the
    // type.
    QVERIFY(writeFile(path(), a + rawFrame(QByteArray("\x01\x01k", 3) + char(42))));
    r = tool({QStringLiteral("dump"), path()});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(QStringLiteral("offset %1").arg(a.size())), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("value type 42")), qPrintable(r.err));
  }

  void stats() {
    // Traced: five frames; "a" is written twice and "b" written then deleted, so two frames are
    // superseded, one is a deletion, and only "a" and "c" stay live.
    const QByteArray data = frame(QStringLiteral("a"), 1) + frame(QStringLiteral("a"), 2) +
                            frame(QStringLiteral("b"), 3) +
                            BoxCodec::encodeFrame(QStringLiteral("b"), std::nullopt) +
                            frame(QStringLiteral("c"), 4);
    QVERIFY(writeFile(path(), data));
    Run r = tool({QStringLiteral("stats"), path()});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             QStringLiteral(
                 "{\"bytes\":%1,\"deletions\":1,\"frames\":5,\"liveKeys\":2,\"superseded\":2}\n")
                 .arg(data.size())
                 .toUtf8());
    // Three stray bytes after the last whole frame give exit code 1, with damagedAt set to the
    // offset where they start.
    QVERIFY(writeFile(path(), data + "xyz"));
    r = tool({QStringLiteral("stats"), path()});
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.contains(QStringLiteral("\"damagedAt\":%1").arg(data.size()).toUtf8()));
  }

  void putDeleteCompact() {
    // put takes either the file or its folder, and each call appends one frame in call order, as
    // the next file comparison shows.
    Run r = tool({QStringLiteral("put"), path(), QStringLiteral("locale"), QStringLiteral("--text"),
                  QStringLiteral("de")});
    QCOMPARE(r.code, 0);
    r = tool({QStringLiteral("put"), m_dir.path(), QStringLiteral("auto"), QStringLiteral("--bool"),
              QStringLiteral("true")});
    QCOMPARE(r.code, 0);
    r = tool({QStringLiteral("put"), path(), QStringLiteral("locale"), QStringLiteral("--text"),
              QStringLiteral("en")});
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(path()), frame(QStringLiteral("locale"), QStringLiteral("de")) +
                                   frame(QStringLiteral("auto"), true) +
                                   frame(QStringLiteral("locale"), QStringLiteral("en")));
    r = tool({QStringLiteral("delete"), path(), QStringLiteral("auto")});
    QCOMPARE(r.code, 0);
    r = tool({QStringLiteral("dump"), path()});
    QCOMPARE(r.out, QByteArray("{\"key\":\"locale\",\"value\":\"en\"}\n"));
    // After the delete, compaction rewrites the file down to the one live frame and leaves no file
    // named with a trailing "c".
    r = tool({QStringLiteral("compact"), path()});
    QCOMPARE(r.code, 0);
    QCOMPARE(readFile(path()), frame(QStringLiteral("locale"), QStringLiteral("en")));
    QVERIFY(!QFile::exists(path() + QLatin1Char('c')));
  }

  void putRepairsADamagedTailFirst() {
    const QByteArray a = frame(QStringLiteral("a"), 1);
    // Two stray bytes after a whole frame form a damaged tail.
    QVERIFY(writeFile(path(), a + "\x05\x00"));
    const Run r = tool({QStringLiteral("put"), path(), QStringLiteral("b"),
                        QStringLiteral("--bool"), QStringLiteral("false")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QStringLiteral("offset %1").arg(a.size())), qPrintable(r.err));
    // The stray bytes are cut off before the new frame is appended, and standard error reports the
    // offset where they began.
    QCOMPARE(readFile(path()), a + frame(QStringLiteral("b"), false));
  }

  void putRefusesABadFile() {
    // A whole, checksummed frame whose body cannot be read: put refuses with exit code 1 and
    // leaves the file byte for byte unchanged.
    const QByteArray data = rawFrame(QByteArray("\x07", 1));
    QVERIFY(writeFile(path(), data));
    const Run r = tool({QStringLiteral("put"), path(), QStringLiteral("b"),
                        QStringLiteral("--text"), QStringLiteral("x")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("offset 0")), qPrintable(r.err));
    QCOMPARE(readFile(path()), data);
  }

  void usageErrors() {
    // Each of these is a usage error with exit code 2: no command, a missing path, an unknown
    // command, a bool that is not accepted, the --int option, and a target not named like a box
    // file.
    QCOMPARE(tool({}).code, 2);
    QCOMPARE(tool({QStringLiteral("dump")}).code, 2);
    QCOMPARE(tool({QStringLiteral("frobnicate"), path()}).code, 2);
    QCOMPARE(tool({QStringLiteral("put"), path(), QStringLiteral("k"), QStringLiteral("--bool"),
                   QStringLiteral("yes")})
                 .code,
             2);
    QCOMPARE(tool({QStringLiteral("put"), path(), QStringLiteral("k"), QStringLiteral("--int"),
                   QStringLiteral("1")})
                 .code,
             2);
    QCOMPARE(tool({QStringLiteral("put"), m_dir.path() + QStringLiteral("/x.txt"),
                   QStringLiteral("k"), QStringLiteral("--text"), QStringLiteral("1")})
                 .code,
             2);
    // None of the refused puts created a file.
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
  }
};

// Runs without a GUI application.
QTEST_GUILESS_MAIN(TestBoxTool)
#include "tst_boxtool.moc"

// The box: opening, repair, leftover files, ordered writes, undo, compaction, lock.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "../box/box_test_support.h"
#include "box_store/box.h"

using boxtest::readFile;
using boxtest::wait;
using boxtest::writeFile;

namespace {

// Encodes one key and value as a single frame of the box file; expected file bytes are built from
// these.
QByteArray frame(const BoxKey &key, const QVariant &value) {
  return BoxCodec::encodeFrame(key, value);
}
// A deletion is a frame with no value at all, distinct from a frame holding an invalid QVariant.
QByteArray deletion(const BoxKey &key) { return BoxCodec::encodeFrame(key, std::nullopt); }

// 25 keys, as the preference box has.
QByteArray twentyFiveKeys() {
  QByteArray data;
  // Frames are appended in key order, key0 to key24.
  for (int i = 0; i < 25; ++i) {
    data += frame(QStringLiteral("key%1").arg(i), QVariant(QStringLiteral("value %1").arg(i)));
  }
  return data;
}

}  // namespace

class TestBox : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_dir;
  // Made fresh for each test in init; reopen replaces it to act as a restart.
  std::unique_ptr<BoxStore> m_store;

  QString dir() const { return m_dir->path(); }
  QString boxPath() const { return dir() + QStringLiteral("/data.pbox"); }
  // The compaction file is the box path with a trailing 'c', as in data.pboxc.
  QString compactionPath() const { return boxPath() + QLatin1Char('c'); }

  // wait runs the asynchronous open to completion and returns the box; a failed opening surfaces
  // as a BoxError thrown here.
  Box *open(const QString &name = QStringLiteral("data")) { return wait(m_store->open(name)); }

  // Closes the box and opens it again, as a restart does.
  Box *reopen() {
    // Dropping the old store closes its boxes and frees the lock, so the new store can open the
    // same file.
    m_store.reset(new BoxStore);
    m_store->prepare(dir());
    return open();
  }

 private slots:
  void init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<BoxStore>();
    m_store->prepare(dir());
    // Clears any write fault a previous test left, so writes go through.
    BoxIo::setWriteFault({});
  }

  void cleanup() {
    BoxIo::setWriteFault({});
    m_store.reset();
    m_dir.reset();
  }

  void namesAndPlaces() {
    // Box names are lower-cased and given the .pbox suffix.
    QCOMPARE(BoxStore::boxFileName(QStringLiteral("Data")), QStringLiteral("data.pbox"));
    // A folder that does not exist yet is made, parents included; a trailing separator is dropped.
    m_store->prepare(dir() + QStringLiteral("/a/b/"));
    // Names are case-insensitive: "DATA" opens the box named "data".
    Box *box = open(QStringLiteral("DATA"));
    QCOMPARE(box->name(), QStringLiteral("data"));
    QCOMPARE(box->filePath(), dir() + QStringLiteral("/a/b/data.pbox"));
    QCOMPARE(box->compactionFilePath(), dir() + QStringLiteral("/a/b/data.pboxc"));
    QCOMPARE(box->lockFilePath(), dir() + QStringLiteral("/a/b/data.lock"));
    QVERIFY(QFile::exists(box->filePath()));
    QVERIFY(QFile::exists(box->lockFilePath()));
    // Opening it again returns the same box.
    QCOMPARE(open(QStringLiteral("data")), box);
  }

  void openWithoutFileCreatesAnEmptyOne() {
    // Any warning while opening fails the test, so creating a fresh file must log nothing.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Box *box = open();
    QVERIFY(QFile::exists(boxPath()));
    QCOMPARE(QFileInfo(boxPath()).size(), 0);
    QCOMPARE(box->size(), 0);
    // fileEnd is the offset where the next frame will be written.
    QCOMPARE(box->fileEnd(), 0);
  }

  void openWithEmptyFileNeedsNoRepair() {
    QVERIFY(writeFile(boxPath(), {}));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Box *box = open();
    QCOMPARE(box->size(), 0);
  }

  void putIsSeenAtOnceAndKeptAcrossRestarts() {
    Box *box = open();
    // The value is visible in memory before its write task has finished.
    auto task = box->put(QStringLiteral("auto"), true);
    QCOMPARE(box->get(QStringLiteral("auto")), QVariant(true));
    wait(std::move(task));
    wait(box->put(QStringLiteral("locale"), QStringLiteral("de")));
    wait(box->flush());
    // Frames in the order of the puts, exactly as encoded.
    QCOMPARE(readFile(boxPath()), frame(QStringLiteral("auto"), true) +
                                      frame(QStringLiteral("locale"), QStringLiteral("de")));
    // The "auto" frame takes bytes 0 to 15, so "locale" starts at offset 16 and spans 23 bytes,
    // ending the file at 39.
    QCOMPARE(box->frameOf(QStringLiteral("locale")), std::make_pair(qint64(16), quint32(23)));

    box = reopen();
    QCOMPARE(box->get(QStringLiteral("auto")), QVariant(true));
    QCOMPARE(box->get(QStringLiteral("locale")), QVariant(QStringLiteral("de")));
    QCOMPARE(box->fileEnd(), 39);
  }

  void twoFramesOfOneKeyAndDeletion() {
    QVERIFY(writeFile(boxPath(), frame(QStringLiteral("locale"), QStringLiteral("en")) +
                                     frame(QStringLiteral("locale"), QStringLiteral("de")) +
                                     frame(QStringLiteral("auto"), true) +
                                     deletion(QStringLiteral("auto"))));
    Box *box = open();
    QCOMPARE(box->get(QStringLiteral("locale")).toString(), QStringLiteral("de"));
    QVERIFY(!box->contains(QStringLiteral("auto")));
    // Count 2: one for the overwritten "en" frame and one for the deleted "auto".
    QCOMPARE(box->supersededFrames(), 2);

    wait(box->remove(QStringLiteral("locale")));
    QVERIFY(!box->contains(QStringLiteral("locale")));
    const qint64 end = box->fileEnd();
    // Removing an absent key writes nothing.
    wait(box->remove(QStringLiteral("nothing")));
    QCOMPARE(box->fileEnd(), end);
    // A removal is appended as a deletion frame at the end of the file, not by erasing the older
    // frame.
    QVERIFY(readFile(boxPath()).endsWith(deletion(QStringLiteral("locale"))));
    box = reopen();
    // Replaying the file on restart leaves no keys.
    QCOMPARE(box->size(), 0);
  }

  void absentValueIsAnEntry() {
    Box *box = open();
    // An invalid QVariant is stored as a value: contains reports true and the key survives a
    // restart, unlike a deletion.
    wait(box->put(QStringLiteral("k"), QVariant()));
    QVERIFY(box->contains(QStringLiteral("k")));
    QVERIFY(!box->get(QStringLiteral("k")).isValid());
    box = reopen();
    QVERIFY(box->contains(QStringLiteral("k")));
  }

  void integerKeysComeFirst() {
    Box *box = open();
    wait(box->put(QStringLiteral("b"), 1));
    wait(box->put(BoxKey::fromInt(7), 2));
    wait(box->put(QStringLiteral("a"), 3));
    wait(box->put(BoxKey::fromInt(2), 4));
    box = reopen();
    // keys() lists integer keys first in ascending order, then text keys in ascending order,
    // whatever order the puts came in.
    const QList<BoxKey> keys = box->keys();
    QCOMPARE(keys.size(), 4);
    QCOMPARE(keys[0], BoxKey::fromInt(2));
    QCOMPARE(keys[1], BoxKey::fromInt(7));
    QCOMPARE(keys[2].text(), QStringLiteral("a"));
    QCOMPARE(keys[3].text(), QStringLiteral("b"));
  }

  void lastFrameLackingItsFinalByteIsCut() {
    const QByteArray a = frame(QStringLiteral("locale"), QStringLiteral("en"));
    const QByteArray b = frame(QStringLiteral("locale"), QStringLiteral("de"));
    // The second frame is one byte short; it starts at offset 23, the size of the first frame, as
    // the expected warning shows.
    QVERIFY(writeFile(boxPath(), a + b.chopped(1)));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("damaged frame at offset 23 .*cutting")));
    Box *box = open();
    QCOMPARE(box->get(QStringLiteral("locale")).toString(), QStringLiteral("en"));
    // Repair truncates the file to the end of the last whole frame.
    QCOMPARE(QFileInfo(boxPath()).size(), a.size());
    // Writing goes on at the cut.
    wait(box->put(QStringLiteral("auto"), true));
    QCOMPARE(readFile(boxPath()), a + frame(QStringLiteral("auto"), true));
  }

  void middleFrameWithFlippedBitCutsEverythingAfter() {
    const QByteArray a = frame(QStringLiteral("a"), 1);
    QByteArray b = frame(QStringLiteral("b"), 2);
    const QByteArray c = frame(QStringLiteral("c"), 3);
    // Flipping the lowest bit of byte 7 makes b fail its checksum.
    b[7] = char(b[7] ^ 0x01);
    QVERIFY(writeFile(boxPath(), a + b + c));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("damaged frame at offset %1 ").arg(a.size())));
    Box *box = open();
    // Everything from the damaged frame on is dropped, including the intact frame c.
    QCOMPARE(box->keys().size(), 1);
    QVERIFY(box->contains(QStringLiteral("a")));
    QVERIFY(!box->contains(QStringLiteral("c")));
    QCOMPARE(readFile(boxPath()), a);
  }

  void threeTrailingBytesAreCut() {
    const QByteArray a = frame(QStringLiteral("a"), 1);
    // Three stray bytes after a whole frame are reported at offset a.size() and cut like a damaged
    // frame.
    QVERIFY(writeFile(boxPath(), a + "\x01\x02\x03"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("offset %1 ").arg(a.size())));
    open();
    QCOMPARE(readFile(boxPath()), a);
  }

  void badFrameFailsTheOpeningAndIsNotRepaired() {
    const QByteArray a = frame(QStringLiteral("a"), 1);
    QByteArray bad = frame(QStringLiteral("b"), 2);
    // The checksum is the CRC-32 of all but the last four bytes, stored little-endian in them;
    // recomputing it lets the frame pass the checksum and fail only on its key kind.
    bad[4] = 5;  // unsupported key kind; fix the checksum so that the frame is "valid"
    const quint32 crc = BoxCodec::crc32(bad.constData(), bad.size() - 4);
    qToLittleEndian(crc, bad.data() + bad.size() - 4);
    const QByteArray data = a + bad + a;
    QVERIFY(writeFile(boxPath(), data));
    // Trying twice shows that a failed opening leaves no lock held.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the lock is released after a failure
      try {
        open();
        QFAIL("opened a box with a bad frame");
      } catch (const BoxError &e) {
        QCOMPARE(e.offset(), a.size());
        QVERIFY2(e.message().contains(QStringLiteral("offset %1").arg(a.size())),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("key kind 5")), qPrintable(e.message()));
      }
    }
    // Unlike a damaged frame, a bad one leaves the file byte for byte unchanged.
    QCOMPARE(readFile(boxPath()), data);
  }

  void leftoverCompactionFileIsDeleted() {
    const QByteArray a = frame(QStringLiteral("a"), 1);
    QVERIFY(writeFile(boxPath(), a));
    // When the box file exists, a leftover compaction file is discarded and its frames are never
    // read.
    QVERIFY(writeFile(compactionPath(), frame(QStringLiteral("b"), 2)));
    Box *box = open();
    QVERIFY(!QFile::exists(compactionPath()));
    QVERIFY(box->contains(QStringLiteral("a")));
    QVERIFY(!box->contains(QStringLiteral("b")));
  }

  void lonelyCompactionFileBecomesTheBoxFile() {
    const QByteArray b = frame(QStringLiteral("b"), 2);
    // With only the compaction file present, its frames become the box file and a warning names
    // it.
    QVERIFY(writeFile(compactionPath(), b));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("restoring .*data.pboxc")));
    Box *box = open();
    QVERIFY(!QFile::exists(compactionPath()));
    QCOMPARE(readFile(boxPath()), b);
    QCOMPARE(box->get(QStringLiteral("b")).value<qint64>(), 2);
  }

  void valuesThatCannotBeWrittenChangeNothing() {
    Box *box = open();
    wait(box->put(QStringLiteral("k"), 1));
    // A QSize value cannot be encoded and a 300-character key is rejected; both throw and leave
    // contents and counts unchanged.
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(box->put(QStringLiteral("k"), QSize(1, 1))));
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(box->put(QString(300, QLatin1Char('x')), 1)));
    QCOMPARE(box->get(QStringLiteral("k")).value<qint64>(), 1);
    QCOMPARE(box->supersededFrames(), 0);
    QCOMPARE(box->size(), 1);
  }

  void oneWriteCallPerPut() {
    Box *box = open();
    QList<qint64> sizes;
    // The hook sees each write's requested length and returns how many bytes to report written;
    // returning n lets every write succeed while sizes are recorded.
    BoxIo::setWriteFault([&sizes](qint64 n) {
      sizes.append(n);
      return n;
    });
    const quint64 before = BoxIo::writeCalls();
    wait(box->put(QStringLiteral("balance"), QStringLiteral("12.5")));
    wait(box->put(QStringLiteral("isConnected"), true));
    // Each put writes its whole frame in one call.
    QCOMPARE(BoxIo::writeCalls() - before, 2u);
    QCOMPARE(sizes, (QList<qint64>{frame(QStringLiteral("balance"), QStringLiteral("12.5")).size(),
                                   frame(QStringLiteral("isConnected"), true).size()}));
  }

  void failedWriteIsUndone_data() {
    QTest::addColumn<qint64>("bytesWritten");
    QTest::newRow("nothing written") << qint64(0);
    // Writing nothing and writing 10 bytes of a frame must both fail the put.
    QTest::newRow("half a frame written") << qint64(10);
  }

  void failedWriteIsUndone() {
    QFETCH(qint64, bytesWritten);
    Box *box = open();
    wait(box->put(QStringLiteral("country"), QStringLiteral("Germany")));
    const QByteArray before = readFile(boxPath());
    const qint64 end = box->fileEnd();

    // From here every write reports bytesWritten instead of its full length.
    BoxIo::setWriteFault([bytesWritten](qint64) { return bytesWritten; });
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("write of \"country\" failed")));
    auto task = box->put(QStringLiteral("country"), QStringLiteral("France"));
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(std::move(task)));
    // The failed overwrite keeps the old value in memory and counts no superseded frame.
    QCOMPARE(box->get(QStringLiteral("country")).toString(), QStringLiteral("Germany"));
    QCOMPARE(box->supersededFrames(), 0);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("write of \"nodeid\" failed")));
    QVERIFY_THROWS_EXCEPTION(BoxError,
                             wait(box->put(QStringLiteral("nodeid"), QStringLiteral("42"))));
    QVERIFY(!box->contains(QStringLiteral("nodeid")));
    QCOMPARE(box->fileEnd(), end);
    // The file is cut back to its previous end, so no partial frame precedes the next write.
    QCOMPARE(readFile(boxPath()), before);  // position restored: no partial frame left

    BoxIo::setWriteFault({});
    wait(box->put(QStringLiteral("nodeid"), QStringLiteral("43")));
    QCOMPARE(readFile(boxPath()), before + frame(QStringLiteral("nodeid"), QStringLiteral("43")));
    // Reopening must find no damage, showing that no partial bytes remain.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("damaged")));
    box = reopen();
    QCOMPARE(box->get(QStringLiteral("country")).toString(), QStringLiteral("Germany"));
    QCOMPARE(box->get(QStringLiteral("nodeid")).toString(), QStringLiteral("43"));
  }

  // 61 rewrites of one key in a box of 25 keys compact the file: one frame per key, byte for
  // byte as before, in file order, and the superseded count back at 0.
  void compactionAfter61Rewrites() {
    QVERIFY(writeFile(boxPath(), twentyFiveKeys()));
    Box *box = open();
    // Each rewrite of key3 supersedes one frame, giving 60 in all.
    for (int i = 1; i <= 60; ++i) {
      wait(box->put(QStringLiteral("key3"), QStringLiteral("v%1").arg(i)));
    }
    QCOMPARE(box->supersededFrames(), 60);  // 60 is not more than 60
    // Before compaction the file on disk ends exactly at fileEnd, so every put has reached it.
    QCOMPARE(readFile(boxPath()).size(), box->fileEnd());

    // The frames the compacted file must hold: every key's frame but key3's, then key3's new one.
    const QByteArray file = readFile(boxPath());
    QByteArray expected;
    for (int i = 0; i < 25; ++i) {
      if (i == 3) {
        continue;
      }
      // frameOf gives each live frame's place in the current file, so expected copies those bytes
      // unchanged; key order is file order here because the box was written key0 to key24.
      const auto [offset, length] = box->frameOf(QStringLiteral("key%1").arg(i));
      expected += file.mid(offset, length);
    }
    expected += frame(QStringLiteral("key3"), QStringLiteral("v61"));

    // This 61st rewrite pushes the count past 60, and the compaction runs as part of this put.
    wait(box->put(QStringLiteral("key3"), QStringLiteral("v61")));
    QCOMPARE(box->supersededFrames(), 0);
    QCOMPARE(readFile(boxPath()), expected);
    QCOMPARE(box->fileEnd(), expected.size());
    QVERIFY(!QFile::exists(compactionPath()));
    // frameOf now gives offsets in the compacted file.
    QCOMPARE(box->frameOf(QStringLiteral("key3")).first,
             expected.size() - frame(QStringLiteral("key3"), QStringLiteral("v61")).size());

    // Writing goes on after the compacted frames, and everything reads back.
    wait(box->put(QStringLiteral("key0"), QStringLiteral("after")));
    box = reopen();
    QCOMPARE(box->size(), 25);
    QCOMPARE(box->get(QStringLiteral("key3")).toString(), QStringLiteral("v61"));
    QCOMPARE(box->get(QStringLiteral("key0")).toString(), QStringLiteral("after"));
    QCOMPARE(box->get(QStringLiteral("key24")).toString(), QStringLiteral("value 24"));
    // The single overwrite of key0 after compaction is counted again from the file when it is
    // replayed.
    QCOMPARE(box->supersededFrames(), 1);
  }

  void compactionNeedsTheRatio() {
    // 500 keys: 61 superseded frames are a ratio of 0.12, not enough.
    QByteArray data;
    for (int i = 0; i < 500; ++i) {
      data += frame(QStringLiteral("k%1").arg(i), i);
    }
    QVERIFY(writeFile(boxPath(), data));
    Box *box = open();
    // 75 rewrites exceed 60, but their ratio to 500 keys is exactly 0.15, so no compaction yet.
    for (int i = 0; i < 75; ++i) {
      wait(box->put(QStringLiteral("k0"), i));
    }
    QCOMPARE(box->supersededFrames(), 75);  // 75 / 500 = 0.15, not more
    // 76 > 60 and 76 / 500 = 0.152 > 0.15, so this put compacts.
    wait(box->put(QStringLiteral("k0"), 75));
    QCOMPARE(box->supersededFrames(), 0);  // 76 / 500 > 0.15
  }

  void deletionsCountAsSuperseded() {
    Box *box = open();
    for (int i = 0; i < 61; ++i) {
      wait(box->put(QStringLiteral("k%1").arg(i), i));
    }
    for (int i = 0; i < 60; ++i) {
      wait(box->remove(QStringLiteral("k%1").arg(i)));
    }
    // 60 removals leave one key, k60; a count of 60 is not more than 60.
    QCOMPARE(box->supersededFrames(), 60);
    wait(box->remove(QStringLiteral("k60")));  // 61 superseded, no keys left
    QCOMPARE(box->supersededFrames(), 0);
    // Compacting a box with no keys leaves an empty file.
    QCOMPARE(readFile(boxPath()).size(), 0);
  }

  void forcedCompaction() {
    QVERIFY(writeFile(boxPath(), frame(QStringLiteral("a"), 1) + frame(QStringLiteral("a"), 2) +
                                     frame(QStringLiteral("b"), 3)));
    Box *box = open();
    // compact runs whatever the count and ratio are.
    wait(box->compact());
    QCOMPARE(readFile(boxPath()), frame(QStringLiteral("a"), 2) + frame(QStringLiteral("b"), 3));
    QCOMPARE(box->supersededFrames(), 0);
  }

  // The box file ends before a live frame's last byte: the compaction fails with the stated
  // text, leaves the box file and the count alone, and is not tried again in this run.
  void compactionFailsAtUnexpectedEof() {
    QVERIFY(writeFile(boxPath(), twentyFiveKeys()));
    Box *box = open();
    for (int i = 1; i <= 60; ++i) {
      wait(box->put(QStringLiteral("key0"), QStringLiteral("v%1").arg(i)));
    }
    // Someone cuts the file behind the box's back.
    {
      QFile f(boxPath());
      // Truncating to 100 bytes cuts into live frames whose offsets the box still holds.
      QVERIFY(f.resize(100));
    }
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("could not compact: Unexpected EOF")));
    try {
      wait(box->put(QStringLiteral("key0"), QStringLiteral("v61")));
      QFAIL("the compaction did not fail");
    } catch (const BoxError &e) {
      // The put itself throws, carrying this text.
      QCOMPARE(e.message(), QStringLiteral("Could not compact box: Unexpected EOF."));
    }
    // The put itself was written.
    QCOMPARE(box->get(QStringLiteral("key0")).toString(), QStringLiteral("v61"));
    const QByteArray file = readFile(boxPath());
    QVERIFY(file.endsWith(frame(QStringLiteral("key0"), QStringLiteral("v61"))));
    // The new frame was appended at the truncated end, 100 bytes in.
    QCOMPARE(file.size(), 100 + frame(QStringLiteral("key0"), QStringLiteral("v61")).size());
    // After this failure the compaction file is not deleted.
    QVERIFY(QFile::exists(compactionPath()));  // closed and left behind
    QCOMPARE(box->supersededFrames(), 61);
    // Once set, compactionFailed stops further compaction attempts for the rest of this run.
    QVERIFY(box->compactionFailed());
    // No further compaction in this run.
    wait(box->put(QStringLiteral("key0"), QStringLiteral("v62")));
    QCOMPARE(box->supersededFrames(), 62);
  }

  // The disk fills up while the compaction copies: the box file stays as it was, the value
  // that triggered it stays written, and the next opening deletes the partial copy.
  void compactionFailsWhenItsWriteFails() {
    QVERIFY(writeFile(boxPath(), twentyFiveKeys()));
    Box *box = open();
    for (int i = 1; i <= 60; ++i) {
      wait(box->put(QStringLiteral("key0"), QStringLiteral("v%1").arg(i)));
    }
    const QByteArray last = frame(QStringLiteral("key0"), QStringLiteral("v61"));
    const QByteArray expected = readFile(boxPath()) + last;
    // Frame appends pass; the compaction's one big write gets half through.
    BoxIo::setWriteFault([&last](qint64 n) { return n > last.size() ? n / 2 : n; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not compact")));
    QVERIFY_THROWS_EXCEPTION(BoxError,
                             wait(box->put(QStringLiteral("key0"), QStringLiteral("v61"))));
    BoxIo::setWriteFault({});
    // The box file holds the old frames plus the appended v61 frame, untouched by the failed copy.
    QCOMPARE(readFile(boxPath()), expected);
    QCOMPARE(box->get(QStringLiteral("key0")).toString(), QStringLiteral("v61"));
    QCOMPARE(box->supersededFrames(), 61);
    QVERIFY(box->compactionFailed());
    QVERIFY(QFile::exists(compactionPath()));
    box = reopen();
    // The next opening discards the partial copy because the box file exists, as
    // leftoverCompactionFileIsDeleted shows.
    QVERIFY(!QFile::exists(compactionPath()));
    QCOMPARE(box->get(QStringLiteral("key0")).toString(), QStringLiteral("v61"));
    QCOMPARE(box->size(), 25);
  }

  void closedBoxRefusesWrites() {
    Box *box = open();
    // The old pointer stays usable after close: isOpen reports false and put refuses.
    m_store->close(QStringLiteral("data"));
    QVERIFY(!box->isOpen());
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(box->put(QStringLiteral("k"), 1)));
    // The lock is released: the box opens again.
    Box *again = open();
    QVERIFY(again->isOpen());
    // Opening after close yields a new Box object.
    QVERIFY(again != box);
  }

  // A second opening (another store in this process, like another process) fails at the lock.
  void secondOpeningFailsAtTheLock() {
    Box *box = open();
    wait(box->put(QStringLiteral("a"), 1));
    BoxStore other;
    other.prepare(dir());
    try {
      // The second store fails at the lock held by the first, and the box file is left as it was.
      wait(other.open(QStringLiteral("data")));
      QFAIL("opened a locked box");
    } catch (const BoxError &e) {
      QVERIFY2(e.message().contains(QStringLiteral("lock")), qPrintable(e.message()));
    }
    QCOMPARE(readFile(boxPath()), frame(QStringLiteral("a"), 1));
    // Once the first store closes the box, the other store opens it and reads the stored value.
    m_store->close(QStringLiteral("data"));
    QCOMPARE(wait(other.open(QStringLiteral("data")))->get(QStringLiteral("a")).value<qint64>(), 1);
  }

  // A second process failing at the lock must not touch our compaction file either.
  void lockIsTakenBeforeTheFilesAreSettled() {
    Box *box = open();
    wait(box->put(QStringLiteral("a"), 1));
    QVERIFY(writeFile(compactionPath(), "in progress"));
    BoxStore other;
    other.prepare(dir());
    // The failed opening leaves the compaction file's content untouched, so the lock is taken
    // before leftover files are handled.
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(other.open(QStringLiteral("data"))));
    QCOMPARE(readFile(compactionPath()), QByteArray("in progress"));
  }

  void noStoreFolder() {
    BoxStore store;
    // A store that was never prepared has no folder, so opening throws.
    QVERIFY_THROWS_EXCEPTION(BoxError, wait(store.open(QStringLiteral("data"))));
  }
};

QTEST_GUILESS_MAIN(TestBox)
#include "tst_box.moc"

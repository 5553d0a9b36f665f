// Keys and the value kinds of a box that have no ready-made Qt type.
//
// Values travel as QVariant:
//   type 0  absent                 QVariant() (invalid)
//   type 1  integer                qint64
//   type 2  floating-point         double
//   type 3  truth value            bool
//   type 4  text                   QString
//   type 5  byte list              QByteArray
//   type 6  integer list           QList<qint64>
//   type 7  floating-point list    QList<double>
//   type 8  truth-value list       QList<bool>
//   type 9  text list              QStringList
//   type 10 mixed list             QVariantList
//   type 11 map                    QVariantMap when every key is a distinct text, else BoxMap
//   type 12 reference list         BoxRefList (read only)
//   type 16 date-time, no zone     QDateTime (local time)
//   type 17 big integer            BoxBigInt (read only)
//   type 18 date-time              QDateTime (UTC or local time)
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <compare>
#include <utility>

// A box key: an unsigned 32-bit integer or a text of at most 255 UTF-8 bytes.
class BoxKey {
 public:
  BoxKey() = default;
  BoxKey(const QString &text) : m_text(text) {}  // NOLINT(google-explicit-constructor)
  BoxKey(const char *text) : m_text(QString::fromUtf8(text)) {}  // NOLINT
  static BoxKey fromInt(quint32 v) {
    BoxKey k;
    k.m_isInt = true;
    k.m_int = v;
    return k;
  }

  bool isInt() const { return m_isInt; }
  quint32 toInt() const { return m_int; }
  const QString &text() const { return m_text; }
  // For messages: the text, or the integer in decimal.
  QString toDisplayString() const { return m_isInt ? QString::number(m_int) : m_text; }

  // Integer keys before text keys; integers ascending, texts by UTF-16 code units.
  friend bool operator<(const BoxKey &a, const BoxKey &b) {
    if (a.m_isInt != b.m_isInt) {
      return a.m_isInt;
    }
    if (a.m_isInt) {
      return a.m_int < b.m_int;
    }
    return QString::compare(a.m_text, b.m_text, Qt::CaseSensitive) < 0;
  }
  friend bool operator==(const BoxKey &a, const BoxKey &b) {
    return a.m_isInt == b.m_isInt && (a.m_isInt ? a.m_int == b.m_int : a.m_text == b.m_text);
  }

 private:
  bool m_isInt = false;
  quint32 m_int = 0;
  QString m_text;
};

// A map whose keys are not all distinct texts, in file order.
struct BoxMap {
  QList<std::pair<QVariant, QVariant>> entries;
  friend bool operator==(const BoxMap &a, const BoxMap &b) { return a.entries == b.entries; }
};

// An arbitrarily large integer, kept as its decimal ASCII form (an optional '-', then digits).
struct BoxBigInt {
  QByteArray decimal;
  friend bool operator==(const BoxBigInt &a, const BoxBigInt &b) { return a.decimal == b.decimal; }
};

// A list of references into another box (type 12): the box name and the keys (quint32 or
// QString in a QVariantList). Readable, never written by the program.
struct BoxRefList {
  QString boxName;
  QVariantList keys;
  friend bool operator==(const BoxRefList &a, const BoxRefList &b) {
    return a.boxName == b.boxName && a.keys == b.keys;
  }
};

Q_DECLARE_METATYPE(BoxKey)
Q_DECLARE_METATYPE(BoxMap)
Q_DECLARE_METATYPE(BoxBigInt)
Q_DECLARE_METATYPE(BoxRefList)

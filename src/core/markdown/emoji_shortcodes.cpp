/*
 * Replaces :name: short codes in text with emoji from a generated name table, which is built into
 * a hash on first use. The scan moves left to right and copies the text between replaced codes, so
 * unknown names stay as written.
 */
#include "markdown/emoji_shortcodes.h"

#include <QHash>
#include <QRegularExpression>

namespace {
struct EmojiName {
  const char *name;
  const char8_t *emoji;
};

constexpr EmojiName kEmojiNames[] = {
#include "markdown/emoji_names.inc"
};

const QHash<QString, QString> &emojiByName() {
  // The function-local static builds the hash once, on the first call.
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> t;
    t.reserve(int(std::size(kEmojiNames)));
    for (const EmojiName &e : kEmojiNames)
      t.insert(QString::fromLatin1(e.name),
               QString::fromUtf8(reinterpret_cast<const char *>(e.emoji)));
    return t;
  }();
  return table;
}
}  // namespace

QString replaceEmojiShortcodes(const QString &text) {
  static const QRegularExpression pattern(QStringLiteral(":([a-z0-9_+-]+):"));
  QString out;
  out.reserve(text.size());
  qsizetype from = 0;
  // A colon that closed an unknown name may open the next one (":x:rocket:").
  qsizetype searchAt = 0;
  while (true) {
    const QRegularExpressionMatch m = pattern.match(text, searchAt);
    if (!m.hasMatch()) break;
    const auto found = emojiByName().constFind(m.captured(1));
    if (found == emojiByName().cend()) {
      // The search restarts at the closing colon so that colon can open the next name. In
      // ":x:rocket:", ":x:" is unknown, the search resumes at the second colon, and ":rocket:" is
      // found.
      searchAt = m.capturedEnd() - 1;
      continue;
    }
    // Copies the text since the last replacement, including any unknown codes skipped on the way.
    out += QStringView(text).mid(from, m.capturedStart() - from);
    out += *found;
    from = searchAt = m.capturedEnd();
  }
  // Adds the tail after the last replacement, or all of text when nothing was replaced.
  out += QStringView(text).mid(from);
  return out;
}

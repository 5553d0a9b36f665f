#include "log_escape.h"

namespace {
QtMessageHandler g_next = nullptr;

bool needsEscape(QChar c) {
  switch (c.category()) {
    case QChar::Other_Control:  // C0, DEL, C1
    case QChar::Other_Format:   // bidirectional overrides that reorder what is shown
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:  // unpaired
      return true;
    default:
      return false;
  }
}

void escapingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  g_next(type, context, escapeControlCharacters(message));
}
}  // namespace

QString escapeControlCharacters(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
    } else if (c == u'\\') {
      out += QStringLiteral("\\\\");  // so that an escape in the text cannot pass for ours
    } else if (!needsEscape(c)) {
      out += c;
    } else if (c.unicode() < 0x100) {
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

void installEscapingMessageHandler() {
  QtMessageHandler previous = qInstallMessageHandler(escapingHandler);
  g_next = previous;
}

// Every line the helper logs passes through one message handler that escapes control
// characters, so that text from a client or a configuration (a name, a key, an error) can
// never end a line early and pass off what follows as a line of the helper's own.
#pragma once

#include <QString>

// "\n" -> "\x0a", "\\" -> "\\\\", U+2028 -> "\u2028"; printable text unchanged.
QString escapeControlCharacters(const QString &text);

// Installs the handler in front of Qt's own (stderr or the journal).
void installEscapingMessageHandler();

// Emoji short codes (":rocket:") in Markdown text, named as GitHub names them.
#pragma once

#include <QString>

// `text` with every ":name:" of a known emoji replaced by the emoji; unknown names stay.
QString replaceEmojiShortcodes(const QString &text);

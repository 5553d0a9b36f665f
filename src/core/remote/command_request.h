// One command as it travels from the command line to whoever runs it (itself or the window),
// and its checks: a request read from the socket is untrusted text of a bounded size.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

struct CommandRequest {
  // Longest request line, terminator included; a longer line is refused unread.
  static constexpr qsizetype kMaxLineBytes = 8192;
  // Longest text option (a country name, a node id, an API key).
  static constexpr qsizetype kMaxTextLength = 256;

  QString command;  // "status", "connect", "disconnect", "countries", "account", "login", "logout"
  QJsonObject options;  // only the options the command knows, of their type

  // One line of compact JSON ending in "\n".
  QByteArray encode() const;
  // The request in `line`, or nothing when it is not exactly a known command with known,
  // well-typed, bounded options.
  static std::optional<CommandRequest> decode(const QByteArray &line);

  QString text(const char *option) const { return options.value(QLatin1String(option)).toString(); }
  bool flag(const char *option) const { return options.value(QLatin1String(option)).toBool(); }
};

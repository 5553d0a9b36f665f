/*
 * Writes a reply as one line of compact JSON and reads such a line back. Decoding refuses anything
 * that is not an object with an in-range numeric exit code, an object `data` and a boolean
 * `final`.
 */
#include "remote/command_reply.h"

#include <QJsonDocument>

QByteArray CommandReply::encode() const {
  QJsonObject object{{QStringLiteral("exit"), exitValue(exit)},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("final"), final}};
  // The key is left out when empty; decode reads a missing error as an empty string.
  if (!error.isEmpty()) {
    object.insert(QStringLiteral("error"), error);
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<CommandReply> CommandReply::decode(const QByteArray &line) {
  if (line.size() > kMaxLineBytes) {
    return std::nullopt;
  }
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = doc.object();
  const QJsonValue exit = object.value(QLatin1String("exit"));
  if (!exit.isDouble() || !object.value(QLatin1String("data")).isObject() ||
      !object.value(QLatin1String("final")).isBool()) {
    return std::nullopt;
  }
  // toInt returns the default for a value that is not a whole number, so 2.5 becomes -1 and fails
  // the range check; codes above Busy's value are refused as well.
  const int code = exit.toInt(-1);
  if (code < 0 || code > exitValue(ExitCode::Busy)) {
    return std::nullopt;
  }
  CommandReply reply;
  reply.exit = static_cast<ExitCode>(code);
  reply.data = object.value(QLatin1String("data")).toObject();
  // The text is capped at 1000 characters and its newlines become spaces, so it stays one
  // printable line.
  reply.error = object.value(QLatin1String("error")).toString().left(1000);
  reply.error.replace(QLatin1Char('\n'), QLatin1Char(' '));
  reply.final = object.value(QLatin1String("final")).toBool();
  return reply;
}

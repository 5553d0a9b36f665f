/*
 * Encodes a request as one JSON line and checks an incoming line against a fixed table of commands
 * and their options. Each option must be listed for its command and match its kind: a flag must be
 * a JSON boolean, and a text must be a bounded string with no control or format characters. Any
 * failed check returns nothing.
 */
#include "remote/command_request.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

namespace {

// Text options must be JSON strings and Flag options JSON booleans.
enum class Kind { Text, Flag };
struct Option {
  const char *name;
  Kind kind;
};

// The options each command takes; anything else makes the request invalid.
const QHash<QString, QList<Option>> &known() {
  // Built on the first call and shared by every later one.
  static const QHash<QString, QList<Option>> table{
      {QStringLiteral("status"), {{"watch", Kind::Flag}}},
      {QStringLiteral("connect"),
       {{"country", Kind::Text}, {"node", Kind::Text}, {"auto", Kind::Flag}, {"wait", Kind::Flag}}},
      {QStringLiteral("disconnect"), {{"wait", Kind::Flag}}},
      {QStringLiteral("countries"), {{"nodes", Kind::Text}}},
      {QStringLiteral("account"), {}},
      {QStringLiteral("login"), {{"key", Kind::Text}}},
      {QStringLiteral("logout"), {}},
  };
  return table;
}

bool fits(const QJsonValue &value, Kind kind) {
  if (kind == Kind::Flag) {
    return value.isBool();
  }
  if (!value.isString()) {
    return false;
  }
  const QString text = value.toString();
  // Length counts QString UTF-16 units, so a 257-unit country name is refused.
  if (text.size() > CommandRequest::kMaxTextLength) {
    return false;
  }
  for (const QChar c : text) {
    // Control and format categories cover characters such as a newline or a zero-width mark, so an
    // accepted text holds neither.
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
      return false;
    }
  }
  return true;
}

}  // namespace

QByteArray CommandRequest::encode() const {
  QJsonObject object{{QStringLiteral("command"), command}, {QStringLiteral("options"), options}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<CommandRequest> CommandRequest::decode(const QByteArray &line) {
  // Unlike a reply, a request needs its newline; the size limit counts it.
  if (line.size() > kMaxLineBytes || !line.endsWith('\n')) {
    return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = doc.object();
  // Exactly two keys: an object with any extra field is refused even when both expected fields are
  // valid.
  if (object.size() != 2 || !object.value(QLatin1String("command")).isString() ||
      !object.value(QLatin1String("options")).isObject()) {
    return std::nullopt;
  }
  CommandRequest request{object.value(QLatin1String("command")).toString(),
                         object.value(QLatin1String("options")).toObject()};
  const auto entry = known().constFind(request.command);
  if (entry == known().constEnd()) {
    return std::nullopt;
  }
  // An empty options object passes this loop for every command; {"watch":"yes"} for status fails
  // because a flag needs a boolean.
  for (auto it = request.options.constBegin(); it != request.options.constEnd(); ++it) {
    bool allowed = false;
    for (const Option &option : *entry) {
      // An option passes when some entry matches both its name and its kind.
      if (it.key() == QLatin1String(option.name) && fits(it.value(), option.kind)) {
        allowed = true;
      }
    }
    if (!allowed) {
      return std::nullopt;
    }
  }
  return request;
}

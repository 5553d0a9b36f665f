/*
 * Holds an ordered list of test rules parsed from JSON. match hands the first rule that fits to
 * the caller and counts down its remaining uses. Each rule either carries a full reply or, with no
 * reply, means the normal answer delayed. set and add change the list only when every given rule
 * parses.
 */
#include "scripted_rules.h"

#include <QJsonDocument>
#include <QStringEncoder>

namespace {

QRegularExpression pathPattern(const QString &glob) {
  QString re;
  for (qsizetype i = 0; i < glob.size(); ++i) {
    if (glob[i] == QLatin1Char('*')) {
      const bool any = i + 1 < glob.size() && glob[i + 1] == QLatin1Char('*');
      re += any ? QStringLiteral(".*") : QStringLiteral("[^/]*");
      if (any) ++i;
    } else {
      re += QRegularExpression::escape(QString(glob[i]));
    }
  }
  return QRegularExpression(QStringLiteral("^") + re + QStringLiteral("$"));
}

}  // namespace

std::optional<Rule> ScriptedRules::parse(const QJsonObject &o, QString *error) {
  auto fail = [error](const QString &why) {
    if (error) *error = why;
    return std::nullopt;
  };
  Rule rule;
  rule.source = o;
  // The method is upper-cased; a missing method or "*" leaves it empty, which matches any method.
  rule.method = o.value(QLatin1String("method")).toString().toUpper().toLatin1();
  if (rule.method == "*") rule.method.clear();
  const QString path = o.value(QLatin1String("path")).toString();
  if (path.isEmpty()) return fail(QStringLiteral("a rule needs a \"path\""));
  rule.path = pathPattern(path);
  rule.delayMs = o.value(QLatin1String("delayMs")).toInt(0);
  rule.timesLeft = o.value(QLatin1String("times")).toInt(-1);
  const bool never = o.value(QLatin1String("never")).toBool(false);
  // A reply is built only when the rule says never or gives a status or body; otherwise only the
  // delay applies.
  if (!never && !o.contains(QLatin1String("status")) && !o.contains(QLatin1String("body")) &&
      !o.contains(QLatin1String("bodyBase64")))
    return rule;  // the normal answer, only delayed

  Reply reply;
  reply.never = never;
  reply.delayMs = rule.delayMs;
  reply.status = o.value(QLatin1String("status")).toInt(200);
  if (reply.status < 100 || reply.status > 999) return fail(QStringLiteral("bad \"status\""));
  const QString charset = o.value(QLatin1String("charset")).toString();
  reply.contentType = o.contains(QLatin1String("contentType"))
                          ? o.value(QLatin1String("contentType")).toString().toLatin1()
                          : QByteArray("application/json");
  // A charset is appended unless the content type already names one.
  if (!charset.isEmpty() && !reply.contentType.toLower().contains("charset="))
    reply.contentType += "; charset=" + charset.toLatin1();
  // bodyBase64 wins over body, and its bytes are used as decoded, without charset conversion.
  if (o.contains(QLatin1String("bodyBase64"))) {
    reply.body = QByteArray::fromBase64(o.value(QLatin1String("bodyBase64")).toString().toLatin1());
  } else {
    const QJsonValue body = o.value(QLatin1String("body"));
    QString text;
    if (body.isString())
      text = body.toString();
    else if (body.isObject())
      text = QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    else if (body.isArray())
      text = QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    else if (!body.isUndefined() && !body.isNull())
      text = QString::fromUtf8(QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact))
                 .mid(1)
                 .chopped(1);
    // An unknown charset name gives an invalid encoder, and the text then falls back to UTF-8.
    QStringEncoder encoder(charset.isEmpty() ? "UTF-8" : charset.toLatin1().constData());
    reply.body = encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toUtf8();
  }
  const int repeat = o.value(QLatin1String("repeat")).toInt(1);
  // The product is computed in 64 bits so a large repeat cannot overflow before the 64 MiB check.
  if (repeat < 1 || qint64(repeat) * reply.body.size() > 64LL * 1024 * 1024)
    return fail(QStringLiteral("\"repeat\" out of range (body at most 64 MiB)"));
  reply.body = reply.body.repeated(repeat);
  const QJsonObject headers = o.value(QLatin1String("headers")).toObject();
  // Header values that are not JSON strings become empty.
  for (auto it = headers.begin(); it != headers.end(); ++it)
    reply.headers.append({it.key().toLatin1(), it.value().toString().toLatin1()});
  rule.reply = reply;
  return rule;
}

// Parses into a separate list so that a bad rule leaves the current rules untouched; `error` holds
// the first failure.
bool ScriptedRules::set(const QJsonArray &rules, QString *error) {
  QList<Rule> parsed;
  for (const QJsonValue &v : rules) {
    auto rule = parse(v.toObject(), error);
    if (!rule) return false;
    parsed << *rule;
  }
  rules_ = parsed;
  return true;
}

bool ScriptedRules::add(const QJsonArray &rules, QString *error) {
  QList<Rule> kept = rules_;
  // set replaces rules_ only on success. The saved rules are then put in front, so the new rules
  // come after the existing ones.
  if (!set(rules, error)) return false;
  rules_ = kept + rules_;
  return true;
}

QJsonArray ScriptedRules::list() const {
  QJsonArray out;
  for (const Rule &r : rules_) {
    QJsonObject o = r.source;
    // Reports the live remaining count next to the rule as it was given.
    o.insert(QStringLiteral("timesLeft"), r.timesLeft);
    out.append(o);
  }
  return out;
}

std::optional<Rule> ScriptedRules::match(const QByteArray &method, const QByteArray &rawPath) {
  const QString path = QString::fromLatin1(rawPath);
  for (qsizetype i = 0; i < rules_.size(); ++i) {
    Rule &r = rules_[i];
    // The request method is compared as sent, against the upper-cased rule method.
    if (!r.method.isEmpty() && r.method != method) continue;
    if (!r.path.match(path).hasMatch()) continue;
    // The copy is taken before the count drops, so the caller sees the count before this use. A
    // rule with -1 is never counted down; one reaching 0 is removed.
    Rule used = r;
    if (r.timesLeft > 0 && --r.timesLeft == 0) rules_.removeAt(i);
    return used;
  }
  return std::nullopt;
}

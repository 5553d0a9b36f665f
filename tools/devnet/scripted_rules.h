// Scripted answers for tests: per method and raw path, answer this status, body and
// charset, after a delay, or never; each rule for a number of requests or for ever.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <optional>

struct Reply {
  int status = 200;
  QByteArray contentType = "application/json";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  int delayMs = 0;
  bool never = false;
};

struct Rule {
  QByteArray method;           // empty: any
  QRegularExpression path;     // "*" matches within one segment, "**" anything
  QJsonObject source;          // as given, for listing
  std::optional<Reply> reply;  // none: the normal answer, delayed by `delayMs`
  int delayMs = 0;
  int timesLeft = -1;  // -1: for ever
};

class ScriptedRules {
 public:
  // Replaces / appends rules from a JSON array of rule objects. False + why on bad input.
  bool set(const QJsonArray &rules, QString *error);
  bool add(const QJsonArray &rules, QString *error);
  void clear() { rules_.clear(); }
  QJsonArray list() const;

  // The first rule that matches (and uses one of its times), if any.
  std::optional<Rule> match(const QByteArray &method, const QByteArray &rawPath);

 private:
  static std::optional<Rule> parse(const QJsonObject &o, QString *error);
  QList<Rule> rules_;
};

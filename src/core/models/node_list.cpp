/*
 * Parses the JSON node list into countries. element checks each array element and converts its
 * fields into a Node plus a country name and code; load then groups the elements by exact country
 * name, using a hash from name to list position, and sorts the result. Any element that fails
 * makes the whole text give an empty list. Rates go through SpeedConversion and prices through
 * priceText, so each Node already holds its shown text.
 */
#include "models/node_list.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <optional>

#include "helpers/speed_conversion.h"

namespace {

// C0 and C1 controls and the two Unicode line breaks.
bool hasControlCharacters(const QString &text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    // Below 0x20 covers tab and newline too, so a name with a tab or any line break is rejected.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
  });
}

std::optional<QString> boundedText(const QJsonValue &value, qsizetype maxLength) {
  if (!value.isString()) return std::nullopt;
  QString text = value.toString();
  // Over-long or control-bearing text is refused rather than trimmed, which in turn drops the
  // whole list in load.
  if (text.size() > maxLength || hasControlCharacters(text)) return std::nullopt;
  return text;
}

// A rate: a JSON text as written, a number as its value (its shortest decimal text reads
// back as the same number).
std::optional<QString> rate(const QJsonValue &value) {
  QString shown;
  if (value.isString()) {
    const QString text = value.toString();
    // The length is checked before parsing, so an oversized numeric string is never converted.
    if (text.size() > NodeList::kMaxRateLength) return std::nullopt;
    shown = SpeedConversion::getDownload(text);
  } else if (value.isDouble()) {
    shown = SpeedConversion::fromNumber(value.toDouble());
  }
  // Any other JSON type, or a text or number that SpeedConversion gives empty for, yields nullopt.
  return shown.isEmpty() ? std::nullopt : std::optional(shown);
}

struct Element {
  QString country;
  QString iso;
  Node node;
};

std::optional<Element> element(const QJsonValue &value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  auto country = boundedText(o.value(QLatin1String("country")), NodeList::kMaxNameLength);
  auto iso = boundedText(o.value(QLatin1String("country_iso")), NodeList::kMaxCodeLength);
  if (!country || !iso) return std::nullopt;

  const QJsonValue id = o.value(QLatin1String("node_id"));
  constexpr qint64 kNoId = std::numeric_limits<qint64>::min();
  // toInteger returns the fallback for a non-integral or out-of-range double, so 1.5 or 1e30 give
  // kNoId. An id equal to qint64's minimum is refused as well.
  const qint64 nodeId = id.isDouble() ? id.toInteger(kNoId) : kNoId;
  if (nodeId == kNoId) return std::nullopt;

  // A negative price would pass every balance check; a huge one has no sensible text.
  const QJsonValue price = o.value(QLatin1String("traffic_price"));
  if (!price.isDouble()) return std::nullopt;
  const double traffic = price.toDouble();
  // The test is written as !(in range) so that NaN, which fails every comparison, is also
  // rejected.
  if (!(traffic >= 0 && traffic <= NodeList::kMaxTrafficPrice)) return std::nullopt;

  auto down = rate(o.value(QLatin1String("net_down_mbs")));
  auto up = rate(o.value(QLatin1String("net_up_mbs")));
  if (!down || !up) return std::nullopt;
  // The ISO code is lower-cased here, while the country name is kept exactly as given.
  return Element{*std::move(country), iso->toLower(),
                 Node{nodeId, NodeList::priceText(traffic), *std::move(down), *std::move(up)}};
}

}  // namespace

QString NodeList::priceText(double trafficPrice) {
  // Whole prices, the usual case, need no floating-point formatting.
  if (trafficPrice >= 0 && trafficPrice < 1e15 && trafficPrice == std::floor(trafficPrice)) {
    const auto cents = qint64(trafficPrice);
    const qint64 fraction = cents % 100;
    return QString::number(cents / 100) +
           (fraction < 10 ? QStringLiteral(".0") : QStringLiteral(".")) + QString::number(fraction);
  }
  // Fractional prices take the floating-point path: 250.7 / 100 is 2.507, which prints as "2.51".
  return QString::number(trafficPrice / 100.0, 'f', 2);
}

QList<Country> NodeList::load(const QByteArray &json) {
  // Empty or oversized input, a document that is no array, or too many elements each give an empty
  // list before any element is read.
  if (json.isEmpty() || json.size() > kMaxBytes) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isArray()) return {};
  const QJsonArray array = doc.array();
  if (array.size() > kMaxElements) return {};

  QList<Country> countries;
  QHash<QString, qsizetype> byName;
  for (const QJsonValue &value : array) {
    std::optional<Element> e = element(value);
    // One bad element discards every country built so far.
    if (!e) return {};
    const auto found = byName.constFind(e->country);
    if (found == byName.cend()) {
      // The hash stores positions in countries. They stay valid because the sort runs only after
      // grouping ends.
      byName.insert(e->country, countries.size());
      // A new country takes its ISO code from its first node; the codes of later nodes are never
      // compared.
      countries.append(Country{e->country, e->iso, 1, {std::move(e->node)}});
    } else {
      Country &c = countries[*found];
      c.nodes.append(std::move(e->node));
      ++c.nodeCount;
    }
  }
  // QString's operator< compares UTF-16 code units: ordinal, capitals before small letters.
  std::sort(countries.begin(), countries.end(),
            [](const Country &a, const Country &b) { return a.countryName < b.countryName; });
  return countries;
}

// A node list as the account service sends it: `nodes` nodes spread over `countries`
// countries, with the fields the service gives beyond the ones the list reads.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "helpers/translate_country.h"

inline QByteArray benchNodeList(int nodes, int countries) {
  const QStringList codes = countryCodes().mid(0, countries);
  QRandomGenerator rng(42);
  QJsonArray list;
  for (int i = 0; i < nodes; ++i) {
    const QString code = codes[i % codes.size()];
    const qint64 down = (20 + rng.bounded(980)) * 1000000LL + rng.bounded(1000000);
    list.append(QJsonObject{
        {"node_id", 100000 + i},
        {"moniker", QStringLiteral("koru-%1-%2").arg(code).arg(i)},
        {"country", translateCountry(u"en", code, code)},
        {"country_iso", code.toUpper()},
        {"city", "Somewhere"},
        {"ip", QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256)},
        {"port", 51820},
        {"traffic_price", 5 + rng.bounded(146)},
        {"net_down_mbs", down},
        {"net_up_mbs", down / (2 + rng.bounded(4))},
        {"kind", "vpn"},
        {"subkind", "wg"},
        {"status", "active"},
        {"peers", rng.bounded(250)},
        {"uptime_pct", 95.0 + rng.bounded(500) / 100.0},
        {"version", "0.9.3"},
    });
  }
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

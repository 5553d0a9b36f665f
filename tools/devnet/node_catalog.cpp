/*
 * Builds a fixed-size node list as JSON objects from a table of countries and cities. All variable
 * fields come from a QRandomGenerator seeded by the caller, so equal seeds and arguments give
 * equal lists. Lookups by id or by index read those objects back, and setAddress rewrites one
 * entry in place.
 */
#include "node_catalog.h"

#include <QJsonObject>
#include <QRandomGenerator>

namespace {

// One country: its upper-case ISO code, display name and exactly three city slots, where "Unknown"
// fills the slots a country lacks.
struct Place {
  const char *iso;
  const char *name;
  const char *cities[3];
};

constexpr Place kPlaces[] = {
    {"DE", "Germany", {"Frankfurt", "Berlin", "Munich"}},
    {"NL", "Netherlands", {"Amsterdam", "Rotterdam", "Unknown"}},
    {"FR", "France", {"Paris", "Marseille", "Lyon"}},
    {"GB", "United Kingdom", {"London", "Manchester", "Unknown"}},
    {"US", "United States", {"New York", "Dallas", "San Jose"}},
    {"CA", "Canada", {"Toronto", "Montreal", "Vancouver"}},
    {"SE", "Sweden", {"Stockholm", "Gothenburg", "Unknown"}},
    {"CH", "Switzerland", {"Zurich", "Geneva", "Unknown"}},
    {"ES", "Spain", {"Madrid", "Barcelona", "Valencia"}},
    {"IT", "Italy", {"Milan", "Rome", "Unknown"}},
    {"PL", "Poland", {"Warsaw", "Krakow", "Unknown"}},
    {"FI", "Finland", {"Helsinki", "Unknown", "Unknown"}},
    {"JP", "Japan", {"Tokyo", "Osaka", "Unknown"}},
    {"SG", "Singapore", {"Singapore", "Unknown", "Unknown"}},
    {"KR", "South Korea", {"Seoul", "Unknown", "Unknown"}},
    {"IN", "India", {"Mumbai", "Bangalore", "Unknown"}},
    {"AU", "Australia", {"Sydney", "Melbourne", "Unknown"}},
    {"BR", "Brazil", {"Sao Paulo", "Unknown", "Unknown"}},
    {"ZA", "South Africa", {"Johannesburg", "Cape Town", "Unknown"}},
    {"AE", "United Arab Emirates", {"Dubai", "Unknown", "Unknown"}},
    {"TR", "Turkey", {"Istanbul", "Unknown", "Unknown"}},
    {"RO", "Romania", {"Bucharest", "Unknown", "Unknown"}},
    {"UA", "Ukraine", {"Kyiv", "Unknown", "Unknown"}},
    {"HK", "Hong Kong", {"Hong Kong", "Unknown", "Unknown"}},
};

// Documentation address ranges (RFC 5737): realistic, and routed nowhere.
const char *const kNets[] = {"192.0.2.", "198.51.100.", "203.0.113."};

}  // namespace

QStringList NodeCatalog::knownCountries() {
  QStringList codes;
  for (const Place &p : kPlaces) codes << QString::fromLatin1(p.iso);
  return codes;
}

NodeCatalog::NodeCatalog(int count, const QStringList &countries, quint32 seed) {
  QList<const Place *> places;
  for (const Place &p : kPlaces)
    if (countries.isEmpty() || countries.contains(QLatin1String(p.iso), Qt::CaseInsensitive))
      places << &p;
  // No matching country leaves the list empty whatever `count` is.
  if (places.isEmpty()) return;
  QRandomGenerator rng(seed);
  // Ids start in 1000..9999 and rise by 1..40 per node, so they are unique and ascending within
  // one catalogue.
  qint64 nodeId = 1000 + rng.bounded(9000);
  for (int i = 0; i < count; ++i) {
    // The first nodes take each selected country once, in table order; the rest draw countries at
    // random. For example, with countries {"DE","FR"} and count 4, nodes 0 and 1 are DE and FR,
    // and nodes 2 and 3 are random picks.
    const Place &place = *places[i < places.size() ? i : rng.bounded(places.size())];
    const char *city = place.cities[rng.bounded(3)];
    // An "Unknown" draw is kept only half the time; otherwise it falls back to the country's first
    // city, which is never "Unknown".
    if (QLatin1String(city) == QLatin1String("Unknown") && rng.bounded(2)) city = place.cities[0];
    nodeId += 1 + rng.bounded(40);
    const QString ip = QString::fromLatin1(kNets[i % 3]) + QString::number(1 + (i / 3) % 254);
    // Down is 20..999 million plus under one million more; up is down divided by 2..5.
    const qint64 down = (20 + rng.bounded(980)) * 1000000LL + rng.bounded(1000000);
    const qint64 up = down / (2 + rng.bounded(4));
    // The moniker is the lower-case ISO code plus the 1-based index padded to two digits, so index
    // 0 in DE ends in "-de-01".
    const QString moniker = QStringLiteral("koru-%1-%2")
                                .arg(QString::fromLatin1(place.iso).toLower())
                                .arg(i + 1, 2, 10, QLatin1Char('0'));
    list_.append(QJsonObject{
        {QStringLiteral("node_id"), nodeId},
        {QStringLiteral("moniker"), moniker},
        {QStringLiteral("country"), QString::fromLatin1(place.name)},
        {QStringLiteral("country_iso"), QString::fromLatin1(place.iso)},
        {QStringLiteral("city"), QString::fromLatin1(city)},
        {QStringLiteral("ip"), ip},
        {QStringLiteral("port"), 51820},
        {QStringLiteral("traffic_price"), 5 + rng.bounded(146)},
        {QStringLiteral("net_down_mbs"), down},
        {QStringLiteral("net_up_mbs"), up},
        {QStringLiteral("kind"), QStringLiteral("vpn")},
        {QStringLiteral("subkind"), QStringLiteral("wg")},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("peers"), rng.bounded(250)},
        {QStringLiteral("uptime_pct"), 95.0 + rng.bounded(500) / 100.0},
        {QStringLiteral("version"), QStringLiteral("0.9.%1").arg(rng.bounded(6))},
    });
  }
}

// A linear scan that returns the first object whose node_id equals `nodeId`, or nothing.
std::optional<NodeInfo> NodeCatalog::find(qint64 nodeId) const {
  for (const QJsonValue &v : list_) {
    const QJsonObject o = v.toObject();
    if (o.value(QLatin1String("node_id")).toInteger() != nodeId) continue;
    return NodeInfo{nodeId, o.value(QLatin1String("country")).toString(),
                    o.value(QLatin1String("country_iso")).toString(),
                    o.value(QLatin1String("city")).toString(),
                    o.value(QLatin1String("ip")).toString()};
  }
  return std::nullopt;
}

// `index` must be within 0..size()-1.
qint64 NodeCatalog::nodeIdAt(int index) const {
  return list_.at(index).toObject().value(QLatin1String("node_id")).toInteger();
}

void NodeCatalog::setAddress(int index, const QString &ip) {
  // QJsonArray elements cannot be edited in place, so the object is copied, changed and written
  // back at the same index.
  QJsonObject o = list_.at(index).toObject();
  o.insert(QStringLiteral("ip"), ip);
  list_.replace(index, o);
}

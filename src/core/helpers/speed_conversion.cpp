#include "helpers/speed_conversion.h"

#include <array>
#include <cmath>

namespace {
struct Unit {
  int maxDigits;
  double divisor;
  const char *name;
};
constexpr std::array<Unit, 5> kUnits{{{3, 1.0, " Bps"},
                                      {6, 1e3, " Kbps"},
                                      {9, 1e6, " Mbps"},
                                      {12, 1e9, " Gbps"},
                                      {15, 1e12, " Tbps"}}};
}  // namespace

QString SpeedConversion::getDownload(const QString &rate) {
  bool ok = false;
  const double value = rate.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return {};
  const double whole = std::floor(value);
  // Past 15 digits the table answers "0 Bps"; this also keeps the cast below in range.
  if (std::fabs(whole) >= 1e15) return QStringLiteral("0 Bps");
  const qint64 n = qint64(whole);
  const QString digits = QString::number(n);  // a minus sign counts as a digit
  for (const Unit &unit : kUnits) {
    if (digits.size() > unit.maxDigits) continue;
    if (unit.divisor == 1.0) return digits + QLatin1String(unit.name);
    // std::round: an exact half goes away from zero.
    return QString::number(qint64(std::round(double(n) / unit.divisor))) + QLatin1String(unit.name);
  }
  return QStringLiteral("0 Bps");
}

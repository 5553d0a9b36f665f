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
  return ok ? fromNumber(value) : QString();
}

QString SpeedConversion::fromNumber(double rate) {
  if (!std::isfinite(rate)) return {};
  const double whole = std::floor(rate);
  // Past 15 digits the table answers "0 Bps"; this also keeps the cast below in range.
  if (std::fabs(whole) >= 1e15) return QStringLiteral("0 Bps");
  const qint64 n = qint64(whole);
  int length = n < 0 ? 2 : 1;  // a minus sign counts as a digit
  for (qint64 rest = n / 10; rest != 0; rest /= 10) ++length;
  for (const Unit &unit : kUnits) {
    if (length > unit.maxDigits) continue;
    // std::round: an exact half goes away from zero.
    const qint64 shown = unit.divisor == 1.0 ? n : qint64(std::round(double(n) / unit.divisor));
    return QString::number(shown) + QLatin1String(unit.name);
  }
  return QStringLiteral("0 Bps");
}

// Network rates as the node lists show them ("12 Bps", "3 Kbps", "1 Mbps").
#pragma once

#include <QString>

class SpeedConversion {
 public:
  // `rate` is a number in text, bytes per second. Units step by 1000 and are chosen from the
  // digit count of the whole part before rounding, so 999999 reads "1000 Kbps"; 16 or more
  // digits read "0 Bps". Empty when `rate` is no finite number.
  static QString getDownload(const QString &rate);
  // The same for a number; empty when it is not finite.
  static QString fromNumber(double rate);
};

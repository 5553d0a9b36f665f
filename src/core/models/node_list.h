// The stored node list ("services") read into countries. The text comes from the network:
// every element is checked, and one that does not fit drops the whole list, so a
// half-read list is never shown or chosen from.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "models/country.h"

namespace NodeList {

// Bounds on the text and its fields; past them the list counts as unreadable.
inline constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;
inline constexpr qsizetype kMaxElements = 200'000;
inline constexpr qsizetype kMaxNameLength = 120;
inline constexpr qsizetype kMaxCodeLength = 16;
inline constexpr qsizetype kMaxRateLength = 64;
// In hundredths of a coin, as the list gives prices.
inline constexpr double kMaxTrafficPrice = 1e12;

// "traffic_price" / 100 with exactly two decimals: 5 gives "0.05", 150 gives "1.50".
QString priceText(double trafficPrice);

// Countries grouped by exact name, in the nodes' list order, sorted by name code unit by
// code unit. Empty when the text is no JSON array or any element does not fit.
QList<Country> load(const QByteArray &json);

}  // namespace NodeList

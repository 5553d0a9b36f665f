// The nodes that carry one country name in the node list.
#pragma once

#include <QList>
#include <QString>

#include "models/node.h"

struct Country {
  QString countryName;  // exactly as the node list gives it
  QString isoCode;      // of the first node, lower-cased
  qint64 nodeCount = 0;
  QList<Node> nodes;  // in list order; never empty
};

// Which node a choice connects to: a country's shown price is its first node's, and a
// choice picks uniformly among the nodes whose price text equals it.
#pragma once

#include <QList>
#include <QRandomGenerator>
#include <optional>

#include "models/country.h"

namespace NodePick {

// The positions in `country.nodes` whose price text equals the first node's.
QList<qsizetype> candidates(const Country &country);
// One of the candidates, uniformly; none for a country without nodes.
std::optional<Node> pickNode(const Country &country, QRandomGenerator &rng);

struct AutoChoice {
  qsizetype country;  // position in the list
  Node node;
};
// A country uniformly, then a node as above; none for an empty list.
std::optional<AutoChoice> pickAuto(const QList<Country> &countries, QRandomGenerator &rng);

}  // namespace NodePick

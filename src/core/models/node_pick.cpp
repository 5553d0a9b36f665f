/*
 * Picks nodes at random among those with the same price text as a country's first node. For auto
 * mode it picks a random country first. The caller supplies the generator, so tests can fix the
 * sequence.
 */
#include "models/node_pick.h"

QList<qsizetype> NodePick::candidates(const Country &country) {
  QList<qsizetype> out;
  if (country.nodes.isEmpty()) return out;
  const QString &shown = country.nodes.first().price;
  for (qsizetype i = 0; i < country.nodes.size(); ++i)
    if (country.nodes[i].price == shown) out.append(i);
  return out;
}

std::optional<Node> NodePick::pickNode(const Country &country, QRandomGenerator &rng) {
  const QList<qsizetype> at = candidates(country);
  if (at.isEmpty()) return std::nullopt;
  // bounded(n) gives 0 to n-1. Position 0 is always a candidate, so n here is at least one.
  return country.nodes[at[qsizetype(rng.bounded(quint32(at.size())))]];
}

std::optional<NodePick::AutoChoice> NodePick::pickAuto(const QList<Country> &countries,
                                                       QRandomGenerator &rng) {
  if (countries.isEmpty()) return std::nullopt;
  const auto index = qsizetype(rng.bounded(quint32(countries.size())));
  std::optional<Node> node = pickNode(countries[index], rng);
  // A country with no nodes yields no choice at all; no other country is tried instead.
  if (!node) return std::nullopt;
  return AutoChoice{index, *std::move(node)};
}

/*
 * Writes a chosen country and node into the preferences one key at a time; commit sets the
 * watcher's flag only after every node key is written.
 */
#include "models/node_choice.h"

#include "helpers/pref.h"

void NodeChoice::save(const Country &country, const Node &node, bool autoFlag) {
  Pref::country(country.countryName);
  Pref::countryiso(country.isoCode);
  Pref::nodeid(QString::number(node.nodeId));
  Pref::nodeidprice(node.price);
  Pref::autoSelect(autoFlag);
}

void NodeChoice::commit(const Country &country, const Node &node, bool autoFlag) {
  save(country, node, autoFlag);
  // Written last, so a watcher that sees the flag also finds the node keys already set in memory.
  Pref::isChooseSelected(true);
}

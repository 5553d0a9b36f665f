// A choice handed to the home screen through the preferences. Its watcher reads the flag
// "isChooseSelected" once a second, so the node keys are written first and the flag last.
#pragma once

#include "models/country.h"

namespace NodeChoice {

// "country", "countryiso", "nodeid", "nodeidprice", "auto", in that order.
void save(const Country &country, const Node &node, bool autoFlag);
// save, then "isChooseSelected" = true.
void commit(const Country &country, const Node &node, bool autoFlag);

}  // namespace NodeChoice

// When a change of the machine's connections calls for a fresh address lookup. Remembers the
// two sets before the newest one: a return from {vpn} through {none} is the tunnel's own doing
// and is ignored.
#pragma once

#include "platform/connectivity.h"

class ConnectivityRule {
 public:
  // Takes the next reported set (equal repeats are the caller's to drop); true when the
  // address should be looked up again.
  bool lookupAfter(const ConnectivitySet &kinds);

 private:
  ConnectivitySet twoBack_;
  ConnectivitySet previous_;
};

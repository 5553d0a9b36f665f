// The command line's exit codes. Scripts depend on them: never renumber, only append.
#pragma once

enum class ExitCode : int {
  Done = 0,
  Failed = 1,             // anything not listed below (the error line says what)
  BadArguments = 2,       // unknown command or option, a country or node that is not listed
  NotSignedIn = 3,        // no account on this machine (or its key cannot be read)
  KeyRefused = 4,         // the account service refused the key
  NoNetwork = 5,          // the account service did not answer
  BalanceTooLow = 6,      // not enough balance for any node, or for the chosen node's price
  HelperUnreachable = 7,  // the tunnel helper (pellora-tunneld) did not answer
  Busy = 8,               // another program holds the preferences and does not take commands
};

inline int exitValue(ExitCode code) { return static_cast<int>(code); }

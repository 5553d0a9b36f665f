// One sign-in attempt with an API key, as every front end makes it: the key is stored, then
// the account service is asked, up to three times 2 s apart while it fails.
#pragma once

#include <QCoroTask>
#include <QString>

class ApiServices;

struct SignInOutcome {
  enum Kind {
    Accepted,  // 200: signed in ("isLoggedIn", "depAdr" stored)
    Refused,   // 401: the key is wrong; "token" and the sign-in state are cleared
    Failed,    // three failures (500) in a row
    Other,     // any other status: the attempt ends, nothing is retried
    TimedOut,  // the service did not answer in time
  };
  Kind kind = Failed;
  int status = 0;
};

// Stores `key` unchanged under "token" and asks `api` about it.
QCoro::Task<SignInOutcome> signIn(ApiServices &api, QString key);

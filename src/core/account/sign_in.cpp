/*
 * Stores the key, then asks the account service up to kAttempts times. 200 and 401 end at once, as
 * does a timeout. Only 500 waits kRetryPause and retries; any other status ends as Other. Three
 * 500s in a row end as Failed with status 500.
 */
#include "account/sign_in.h"

#include <chrono>

#include "controls/api_services.h"
#include "helpers/exception.h"
#include "helpers/pref.h"
#include "util/delay.h"

using namespace std::chrono_literals;

namespace {
constexpr int kAttempts = 3;
constexpr auto kRetryPause = 2s;
}  // namespace

QCoro::Task<SignInOutcome> signIn(ApiServices &api, QString key) {
  Pref::token(key);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int status = 0;
    try {
      status = co_await api.initSignIn();
    } catch (const TimeOutException &) {
      co_return SignInOutcome{SignInOutcome::TimedOut, 0};
    }
    if (status == 200) co_return SignInOutcome{SignInOutcome::Accepted, status};
    if (status == 401) co_return SignInOutcome{SignInOutcome::Refused, status};
    // Only a failure is worth asking again; another answer would come back the same.
    if (status != 500) co_return SignInOutcome{SignInOutcome::Other, status};
    co_await Delay::wait(kRetryPause);
  }
  co_return SignInOutcome{SignInOutcome::Failed, 500};
}

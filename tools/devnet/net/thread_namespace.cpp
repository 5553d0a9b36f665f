/*
 * Switches only the calling thread's network namespace with setns. It keeps a descriptor to the
 * namespace the thread started in, so that leave, or the destructor, can switch back.
 */
#include "thread_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ThreadNamespace::~ThreadNamespace() { leave(); }

bool ThreadNamespace::enter(const QString &name, QString *why) {
  // Only the first enter records the origin. After several enters in a row, leave still returns to
  // where the thread began.
  if (original_ < 0) original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const QByteArray path = QStringLiteral("/run/netns/%1").arg(name).toLocal8Bit();
  const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  // Any failure closes the target descriptor but keeps the origin descriptor, so a later leave
  // still restores the thread.
  if (original_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
    if (why)
      *why = QStringLiteral("cannot enter %1: %2")
                 .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    if (target >= 0) ::close(target);
    return false;
  }
  ::close(target);
  return true;
}

void ThreadNamespace::leave() {
  if (original_ < 0) return;
  ::setns(original_, CLONE_NEWNET);
  ::close(original_);
  original_ = -1;
}

// Moves the calling thread into a named network namespace and back. Sockets the thread makes
// meanwhile live there; threads it starts meanwhile start there. Other threads stay put.
#pragma once

#include <QString>

class ThreadNamespace {
 public:
  ThreadNamespace() = default;
  ~ThreadNamespace();  // back to where the thread was
  ThreadNamespace(const ThreadNamespace &) = delete;
  ThreadNamespace &operator=(const ThreadNamespace &) = delete;

  // Enters /run/netns/<name>. False + why.
  bool enter(const QString &name, QString *why);
  void leave();

 private:
  int original_ = -1;
};

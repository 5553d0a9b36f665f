// pellora-restart PID EXECUTABLE LOCKFILE
// Ends the running copy PID from outside, waits until it is gone and its box lock is free,
// then starts EXECUTABLE again in its place. Every wait is bounded.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;

// A zombie has ended; only its parent's reaping is outstanding.
bool zombie(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE *f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const std::string stat(buf, n);
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool alive(pid_t pid) { return (kill(pid, 0) == 0 || errno == EPERM) && !zombie(pid); }

bool waitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool waitLockFree(const char *path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // no lock file: nothing holds the box
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);  // releases our probe lock too
    if (free) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pellora-restart PID EXECUTABLE LOCKFILE\n");
    return 2;
  }
  char *endp = nullptr;
  const long pidValue = std::strtol(argv[1], &endp, 10);
  if (*endp != '\0' || pidValue <= 1) {
    std::fprintf(stderr, "pellora-restart: bad pid %s\n", argv[1]);
    return 2;
  }
  const auto pid = static_cast<pid_t>(pidValue);
  const char *exe = argv[2];
  const char *lockFile = argv[3];

  setsid();  // outlive the copy we are about to end
  if (alive(pid)) {
    kill(pid, SIGTERM);
    if (!waitGone(pid, 10s)) {
      kill(pid, SIGKILL);
      if (!waitGone(pid, 5s)) {
        std::fprintf(stderr, "pellora-restart: process %ld does not end\n", pidValue);
        return 1;
      }
    }
  }
  if (!waitLockFree(lockFile, 10s)) {
    std::fprintf(stderr, "pellora-restart: %s is still locked\n", lockFile);
    return 1;
  }
  execl(exe, exe, static_cast<char *>(nullptr));
  std::perror("pellora-restart: exec");
  return 1;
}

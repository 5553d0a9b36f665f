// Who may talk to the helper: root, or a process whose effective or supplementary groups
// include the helper's group (read from the socket with SO_PEERCRED / SO_PEERGROUPS).
#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

class PeerAccess {
 public:
  // `group` nullopt: the group does not exist, and only root is let in.
  explicit PeerAccess(std::optional<gid_t> group) : group_(group) {}

  // The gid of `name`, if the group exists.
  static std::optional<gid_t> lookUpGroup(const QString &name);

  // The peer's user id when it may talk to the helper.
  std::optional<uid_t> admit(int socketFd) const;

 private:
  std::optional<gid_t> group_;
};

/*
 * Decides from the kernel's credentials for a Unix socket's peer whether it may use the helper.
 * Root always passes; anyone else passes only when the helper's group exists and matches the
 * peer's primary gid or one of its supplementary gids.
 */
#include "peer_access.h"

#include <grp.h>
#include <sys/socket.h>

#include <vector>

std::optional<gid_t> PeerAccess::lookUpGroup(const QString &name) {
  const group *entry = ::getgrnam(name.toLocal8Bit().constData());
  if (!entry) return std::nullopt;
  return entry->gr_gid;
}

std::optional<uid_t> PeerAccess::admit(int socketFd) const {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
  if (cred.uid == 0) return cred.uid;
  if (!group_) return std::nullopt;
  if (cred.gid == *group_) return cred.uid;
  // Room for 64 groups first; on ERANGE the kernel has set length to the size it needs, so the
  // list is grown to that and asked again.
  std::vector<gid_t> groups(64);
  length = socklen_t(groups.size() * sizeof(gid_t));
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0) {
    if (errno != ERANGE) return std::nullopt;
    groups.resize(length / sizeof(gid_t));
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) != 0)
      return std::nullopt;
  }
  // Shrinks the list to the gids actually returned, so unused zero slots never match.
  groups.resize(length / sizeof(gid_t));
  for (gid_t gid : groups) {
    if (gid == *group_) return cred.uid;
  }
  return std::nullopt;
}

// The three connection states and the exact texts that name them.
#pragma once

#include <QString>

enum class ConnectionStatus { Disconnected, Connecting, Connected };

inline QString connectionStatusText(ConnectionStatus s) {
  switch (s) {
    case ConnectionStatus::Connected:
      return QStringLiteral("Connected");
    case ConnectionStatus::Connecting:
      return QStringLiteral("Connecting");
    case ConnectionStatus::Disconnected:
      break;
  }
  return QStringLiteral("Disconnected");
}

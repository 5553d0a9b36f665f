// Key material the simulator makes at start: a throw-away CA with a loopback server
// certificate, and WireGuard (Curve25519) key pairs.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

struct TlsMaterial {
  QByteArray caPem;             // what a client that should trust the simulator needs
  QSslCertificate certificate;  // for 127.0.0.1, ::1 and localhost, signed by the CA
  QSslKey privateKey;
};

// `extraNames`: more subject alternative names of the server, e.g. "IP:10.77.0.1",
// "DNS:api.pellora.test".
std::optional<TlsMaterial> makeTlsMaterial(QString *error, const QStringList &extraNames = {});

struct WireGuardKeys {
  QByteArray privateKey;  // base64 of 32 bytes
  QByteArray publicKey;
};

WireGuardKeys makeWireGuardKeys();

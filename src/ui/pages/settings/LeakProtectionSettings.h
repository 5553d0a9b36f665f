// The two switches of leak protection on the settings screen: each is a preference of its
// own, handed to the tunnel helper as soon as it changes (so turning protection off lifts a
// block at once).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

class LeakProtectionSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool blockOutsideVpn READ blockOutsideVpn WRITE setBlockOutsideVpn NOTIFY changed)
  Q_PROPERTY(
      bool allowLocalNetwork READ allowLocalNetwork WRITE setAllowLocalNetwork NOTIFY changed)

 public:
  using QObject::QObject;

  bool blockOutsideVpn() const;
  void setBlockOutsideVpn(bool on);
  bool allowLocalNetwork() const;
  void setAllowLocalNetwork(bool on);

 signals:
  void changed();
};

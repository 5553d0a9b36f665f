// The settings switch for desktop notifications: the preference "notifications" (off by
// default), read when the switch is built and written at each flip.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

class NotificationsSetting : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool on READ on WRITE setOn NOTIFY onChanged)

 public:
  using QObject::QObject;
  bool on() const;
  void setOn(bool on);

 signals:
  void onChanged();
};

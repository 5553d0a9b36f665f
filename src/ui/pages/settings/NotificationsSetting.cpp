/*
 * Exposes the notifications preference as a property, notifying only when a set value differs.
 */
#include "pages/settings/NotificationsSetting.h"

#include "helpers/pref.h"

bool NotificationsSetting::on() const { return Pref::notifications(); }

void NotificationsSetting::setOn(bool on) {
  if (on == Pref::notifications()) return;
  Pref::notifications(on);
  emit onChanged();
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pellora

// The settings entry that turns desktop notifications on and off.
SettingsEntry {
    id: entry
    objectName: "notificationsEntry"
    iconSource: "qrc:/assets/img/bell.png"
    title: L10n.texts.desktopNotifications
    pressable: false

    NotificationsSetting {
        id: setting
    }

    Switch {
        id: toggle
        objectName: "notificationsSwitch"
        anchors.verticalCenter: parent.verticalCenter
        Material.accent: "#CC1B99"
        checked: setting.on
        Accessible.name: L10n.texts.desktopNotifications
        Accessible.onPressAction: entry.flip()
        Accessible.onToggleAction: entry.flip()
        onToggled: {
            setting.on = checked
            checked = Qt.binding(() => setting.on)
        }
    }

    function flip() {
        setting.on = !setting.on
        toggle.checked = Qt.binding(() => setting.on)
    }
}

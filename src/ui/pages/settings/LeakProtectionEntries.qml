import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pellora

// The settings entries of leak protection: block what would leave outside the VPN, and
// whether the local network is let through meanwhile.
Column {
    id: entries
    width: parent ? parent.width : 0
    spacing: 16

    LeakProtectionSettings {
        id: protection
    }

    Repeater {
        model: [
            { "name": "blockOutsideVpn", "icon": "qrc:/assets/img/power.png" },
            { "name": "allowLocalNetwork", "icon": "qrc:/assets/img/globe.png" }
        ]
        SettingsEntry {
            id: entry
            objectName: modelData.name + "Entry"
            iconSource: modelData.icon
            title: L10n.texts[modelData.name]
            pressable: false
            enabled: modelData.name !== "allowLocalNetwork" || protection.blockOutsideVpn
            opacity: enabled ? 1 : 0.5
            function flip() {
                protection[modelData.name] = !protection[modelData.name]
                toggle.checked = Qt.binding(() => protection[modelData.name])
            }
            Switch {
                id: toggle
                objectName: modelData.name + "Switch"
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: "#CC1B99"
                checked: protection[modelData.name]
                Accessible.name: L10n.texts[modelData.name]
                Accessible.focusable: true
                Accessible.onPressAction: entry.flip()
                Accessible.onToggleAction: entry.flip()
                onToggled: {
                    protection[modelData.name] = checked
                    checked = Qt.binding(() => protection[modelData.name])
                }
            }
        }
    }
}

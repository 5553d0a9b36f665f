import QtQuick
import Qt.labs.platform as Platform
import Pellora

// The status icon and its menu; made by TrayHost only once a tray host is on the bus.
QtObject {
    id: tray
    property QtObject window
    // Off and on again makes the item register with a tray host that came back.
    property bool shown: true
    property bool available: trayIcon.available

    property TrayState model: TrayState {
        window: tray.window
    }

    property Platform.SystemTrayIcon trayIcon: Platform.SystemTrayIcon {
        visible: tray.shown
        icon.source: tray.model.iconSource
        tooltip: tray.model.tooltip
        onActivated: reason => {
            if (reason === Platform.SystemTrayIcon.Trigger)
                tray.model.toggleWindow()
        }
        menu: Platform.Menu {
            Platform.MenuItem {
                text: tray.model.statusLine
                enabled: false
            }
            Platform.MenuSeparator {}
            Platform.MenuItem {
                text: tray.model.connectText
                enabled: tray.model.canConnect
                onTriggered: tray.model.connectPressed()
            }
            Platform.MenuItem {
                text: tray.model.windowText
                onTriggered: tray.model.toggleWindow()
            }
            Platform.MenuSeparator {}
            Platform.MenuItem {
                text: L10n.texts.trayQuit
                onTriggered: tray.model.quit()
            }
        }
    }
}

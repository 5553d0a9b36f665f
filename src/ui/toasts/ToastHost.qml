import QtQuick
import QtQuick.Controls
import Pellora

// Draws the toasts of Toasts at the bottom right of the window, newest at the bottom.
Item {
    id: host
    anchors.fill: parent

    readonly property var accents: ["#4CAF50", "#FFB300", "#FF5252"]
    readonly property var marks: ["\u2713", "!", "\u2715"]

    Column {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8

        Repeater {
            model: Toasts
            delegate: Rectangle {
                id: toast
                objectName: "toast"
                required property int toastId
                required property int kind
                required property string text

                anchors.right: parent ? parent.right : undefined
                width: Math.min(host.width - 32, line.implicitWidth + 78)
                height: 40
                radius: 8
                color: "#F0141020"
                border.color: host.accents[kind]
                border.width: 1
                // Read out as it comes, like a notice of the system's own.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: toast.text

                Row {
                    id: row
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 10

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: host.marks[toast.kind]
                        color: host.accents[toast.kind]
                        font.pixelSize: 14
                        font.bold: true
                        Accessible.ignored: true
                    }
                    Text {
                        id: line
                        objectName: "toastText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, toast.width - 78)
                        text: toast.text
                        color: "white"
                        font.family: AppTheme.baseFont.family
                        font.pixelSize: 13
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    AbstractButton {
                        objectName: "toastClose"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        onClicked: Toasts.close(toast.toastId)
                        Accessible.role: Accessible.Button
                        Accessible.name: L10n.texts.close
                        Accessible.onPressAction: Toasts.close(toast.toastId)
                        contentItem: Text {
                            text: "\u2715"
                            color: "#B3FFFFFF"
                            font.pixelSize: 12
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Item {}
                    }
                }
            }
        }
    }
}

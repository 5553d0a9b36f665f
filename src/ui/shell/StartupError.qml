import QtQuick
import QtQuick.Controls

// The plain message shown when the program cannot start.
ApplicationWindow {
    id: root
    required property string message

    title: "Pellora"
    width: 420
    height: 200
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2

    Column {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Label {
            width: parent.width
            wrapMode: Text.Wrap
            font.bold: true
            text: "Pellora could not start."
            Accessible.name: text
        }
        Label {
            width: parent.width
            height: 60
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            text: root.message
            Accessible.name: text
        }
        Button {
            anchors.right: parent.right
            text: "OK"
            Accessible.name: text
            // Qt 6.4 ignores a screen reader's press on a Button unless this is set.
            Accessible.onPressAction: root.close()
            onClicked: root.close()
        }
    }
}

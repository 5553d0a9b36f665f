import QtQuick
import Pellora

// The white cross that closes a dialog; named "Close" for screen readers.
Item {
    id: cross
    signal activated()

    width: 40
    height: 40
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: L10n.texts.close
    Accessible.focusable: true
    Accessible.onPressAction: cross.activated()
    Keys.onSpacePressed: cross.activated()
    Keys.onReturnPressed: cross.activated()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: area.pressed ? "#33FFFFFF" : "transparent"
    }
    Repeater {
        model: [45, -45]
        Rectangle {
            anchors.centerIn: parent
            width: 20
            height: 2.5
            radius: 1
            color: "white"
            rotation: modelData
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: cross.activated()
    }
}

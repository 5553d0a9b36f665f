import QtQuick
import Pellora

// A circular button with a white icon and no visible text, named for screen readers.
Rectangle {
    id: button
    property url iconSource
    property string name
    property color fill: "#8B68FF"
    property real iconSize: width / 2
    signal clicked()

    implicitWidth: 56
    implicitHeight: 56
    radius: width / 2
    color: area.pressed ? Qt.darker(fill, 1.15) : fill
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()
    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()

    Image {
        anchors.centerIn: parent
        width: button.iconSize
        height: button.iconSize
        sourceSize: Qt.size(96, 96)
        source: button.iconSource
        Accessible.ignored: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}

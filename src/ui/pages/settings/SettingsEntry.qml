import QtQuick
import Pellora

// One settings entry: a bordered row with a white icon, its title (and a second line), and
// room at the right end for controls of its own.
Rectangle {
    id: entry
    property url iconSource
    property string title
    property string subtitle
    property var titleStyle: AppTheme.fieldTextStyle
    property bool pressable: true
    default property alias trailing: trailingBox.data
    signal clicked()

    width: parent ? parent.width : 0
    height: 64
    radius: 12
    color: area.pressed ? "#1AFFFFFF" : "transparent"
    border.width: 3
    border.color: "#9E9E9E"
    activeFocusOnTab: pressable
    Accessible.role: pressable ? Accessible.Button : Accessible.StaticText
    Accessible.name: subtitle ? title.trim() + " " + subtitle : title.trim()
    Accessible.focusable: pressable
    Accessible.onPressAction: if (pressable) entry.clicked()
    Keys.onSpacePressed: if (pressable) entry.clicked()
    Keys.onReturnPressed: if (pressable) entry.clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: entry.pressable
        onClicked: entry.clicked()
    }
    Image {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        sourceSize: Qt.size(96, 96)
        source: entry.iconSource
        Accessible.ignored: true
    }
    Column {
        anchors.left: icon.right
        anchors.leftMargin: 16
        anchors.right: trailingBox.left
        anchors.verticalCenter: parent.verticalCenter
        StyledText {
            width: parent.width
            elide: Text.ElideRight
            textStyle: entry.titleStyle
            text: entry.title
            Accessible.ignored: true
        }
        StyledText {
            visible: entry.subtitle !== ""
            textStyle: AppTheme.fieldSubTextStyle
            text: entry.subtitle
            Accessible.ignored: true
        }
    }
    Item {
        id: trailingBox
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: parent.height
    }
}

import QtQuick
import Qt5Compat.GraphicalEffects as GE
import Pellora

// One pressable row of the country and node lists: a divider above, an optional flag or
// icon, a title and a subtitle, and a pill-shaped caption on the right. The whole row is one
// control for a screen reader, named by `accessibleName`.
Item {
    id: tile
    property string title
    property string subtitle
    property QtObject subtitleStyle: AppTheme.selectCountryPriceTextStyle
    property string imageSource
    // Rows that may show an image keep its place when they have none, so titles line up.
    property bool imageSlot: false
    property bool roundedImage: true
    property string buttonText
    property string accessibleName: title + ", " + subtitle
    signal activated()

    implicitHeight: 1 + Math.max(64, texts.implicitHeight + 20)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tile.accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: tile.activated()
    Keys.onSpacePressed: tile.activated()
    Keys.onReturnPressed: tile.activated()

    Rectangle {
        id: divider
        width: parent.width
        height: 1
        color: "#26FFFFFF"
    }
    Rectangle {
        anchors.fill: body
        color: area.pressed ? "#1AFFFFFF" : (tile.activeFocus ? "#0FFFFFFF" : "transparent")
    }
    Item {
        id: body
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Image {
            id: image
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: tile.imageSlot ? 44 : 0
            height: 33
            visible: tile.imageSource !== ""
            source: tile.imageSource
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            Accessible.ignored: true
            // Rounded corners need shaders; the software renderer shows square flags.
            layer.enabled: tile.roundedImage && GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: GE.OpacityMask {
                maskSource: Rectangle {
                    width: image.width
                    height: image.height
                    radius: 10
                }
            }
        }
        Column {
            id: texts
            anchors.left: image.right
            anchors.leftMargin: tile.imageSlot ? 14 : 16
            anchors.right: pill.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            StyledText {
                width: parent.width
                elide: Text.ElideRight
                textStyle: AppTheme.selectCountryTextStyle
                text: tile.title
                Accessible.ignored: true
            }
            StyledText {
                width: parent.width
                elide: Text.ElideRight
                lineHeight: 1.1
                textStyle: tile.subtitleStyle
                text: tile.subtitle
                Accessible.ignored: true
            }
        }
        Rectangle {
            id: pill
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: caption.implicitWidth + 28
            height: 34
            radius: 17
            color: area.pressed ? Qt.darker("#8B68FF", 1.15) : "#8B68FF"
            StyledText {
                id: caption
                anchors.centerIn: parent
                textStyle: AppTheme.buttonTextStyle
                text: tile.buttonText
                Accessible.ignored: true
            }
        }
    }
    MouseArea {
        id: area
        anchors.fill: body
        onClicked: tile.activated()
    }
}

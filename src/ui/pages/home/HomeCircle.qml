import QtQuick
import Pellora

// A value under a round cyan-rimmed icon, with a small label below: the node and the cost.
Column {
    id: circle
    property string value
    property string label
    property url iconSource
    property string iconText

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 60
        height: 60
        radius: 30
        color: "black"
        border.width: 2
        border.color: "cyan"
        Accessible.ignored: true
        Image {
            anchors.centerIn: parent
            visible: circle.iconText === ""
            source: circle.iconSource
            width: 28
            height: 28
            sourceSize: Qt.size(56, 56)
        }
        Text {
            anchors.centerIn: parent
            visible: circle.iconText !== ""
            text: circle.iconText
            color: "cyan"
            font.pixelSize: 24
            font.bold: true
        }
    }
    StyledText {
        objectName: circle.objectName + "Value"
        width: circle.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.homeCircleTextStyle
        text: circle.value
        Accessible.ignored: true
    }
    StyledText {
        width: circle.width
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.homeCircleSubTextStyle
        text: circle.label
        Accessible.ignored: true
    }
}

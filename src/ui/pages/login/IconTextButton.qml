import QtQuick
import QtQuick.Controls
import Pellora

// An image and a text side by side, pressable: the form's "Paste" and "Video Guide".
Button {
    id: button
    property url iconSource

    flat: true
    Accessible.name: text.trim()
    Accessible.onPressAction: button.clicked()
    contentItem: Row {
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 35
            height: 35
            sourceSize: Qt.size(70, 70)
            source: button.iconSource
            Accessible.ignored: true
        }
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            textStyle: AppTheme.buttonTextStyle
            text: button.text
            Accessible.ignored: true
        }
    }
    background: Rectangle {
        implicitHeight: 48
        radius: 14
        color: button.down ? "#33FFFFFF" : "#1AFFFFFF"
    }
}

import QtQuick
import QtQuick.Controls
import Pellora

// The logout dialog's violet buttons (radius 8, the title text style).
Button {
    id: button
    property bool busy: false

    width: parent ? parent.width : implicitWidth
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    contentItem: StyledText {
        textStyle: AppTheme.fieldTitleTextStyle
        inheritedColor: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: button.busy ? "\u2026" : button.text
        Accessible.ignored: true
    }
    background: Rectangle {
        implicitHeight: 44
        radius: 8
        color: button.down ? Qt.darker("#8B68FF", 1.15) : "#8B68FF"
        opacity: button.enabled ? 1 : 0.6
    }
}

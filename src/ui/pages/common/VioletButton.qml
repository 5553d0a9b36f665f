import QtQuick
import QtQuick.Controls
import Pellora

// The violet button of the no-network screen and the error dialog: rounded (radius 18),
// label in the button text style.
Button {
    id: button
    property real radius: 18
    leftPadding: 24
    rightPadding: 24
    topPadding: 10
    bottomPadding: 10
    // Qt 6.4 ignores a screen reader's press on a Button unless this is set.
    Accessible.onPressAction: button.clicked()
    contentItem: StyledText {
        Accessible.ignored: true
        text: button.text
        textStyle: AppTheme.buttonTextStyle
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 40
        radius: button.radius
        color: button.down ? Qt.darker("#8B68FF", 1.15) : "#8B68FF"
    }
}

import QtQuick
import Pellora

// The full-window background of the start-up screens: the theme gradient over backColor.
Item {
    Rectangle {
        anchors.fill: parent
        color: AppTheme.backColor
    }
    GradientFill {
        anchors.fill: parent
        gradient: AppTheme.backgroundGradient
    }
}

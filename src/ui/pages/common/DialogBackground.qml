import QtQuick
import Pellora

// The rounded, dark gradient behind the country and node dialogs.
Item {
    property real radius: 20

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "#0B0714"
    }
    GradientFill {
        anchors.fill: parent
        topRadius: parent.radius
        bottomRadius: parent.radius
        opacity: 0.55
        gradient: AppTheme.backgroundGradient
    }
}

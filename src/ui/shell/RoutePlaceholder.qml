import QtQuick
import Pellora

// Stands in for a screen that is not built yet: the background and the route's name.
Item {
    id: root
    property string routeName

    Rectangle {
        anchors.fill: parent
        color: AppTheme.backColor
    }
    GradientFill {
        anchors.fill: parent
        gradient: AppTheme.backgroundGradient
    }
    StyledText {
        anchors.centerIn: parent
        textStyle: AppTheme.fieldTitleTextStyle
        text: root.routeName
    }
}

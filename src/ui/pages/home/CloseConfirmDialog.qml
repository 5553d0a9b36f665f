import QtQuick
import Pellora

// Asked when the window is closed while connected: closing disconnects first.
Item {
    id: dialog
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 48
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.disconnectWarning

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: AppTheme.withOpacity(AppTheme.backColor, 0.9)
    }
    GradientFill {
        anchors.fill: parent
        anchors.margins: 2
        topRadius: 14
        bottomRadius: 14
        opacity: 0.85
        gradient: AppTheme.backgroundGradient
    }
    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        StyledText {
            objectName: "closeTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: AppTheme.fieldTitleTextStyle
            text: L10n.texts.disconnectWarning
        }
        VioletButton {
            objectName: "closeYes"
            width: parent.width
            text: L10n.texts.appCloseYES
            onClicked: Navigator.pop(true)
        }
        VioletButton {
            objectName: "closeNo"
            width: parent.width
            text: L10n.texts.appCloseNO
            onClicked: Navigator.pop(false)
        }
    }
}

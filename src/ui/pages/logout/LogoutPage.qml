import QtQuick
import QtQuick.Controls
import Pellora

// The logout confirmation: title, "Are you sure?", "No, Cancel" and "Yes, Logout".
Item {
    id: dialog
    implicitWidth: 400
    implicitHeight: column.implicitHeight + 48
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.aboutToLogout

    LogoutPageState {
        id: logout
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: AppTheme.withOpacity(AppTheme.backColor, 0.9)
    }
    GradientFill {
        anchors.fill: parent
        anchors.margins: 3
        topRadius: 13
        bottomRadius: 13
        opacity: 0.85
        gradient: AppTheme.backgroundGradient
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 3
        border.color: "#5E2750"
    }
    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16

        StyledText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: AppTheme.fieldTitleTextStyle
            text: L10n.texts.aboutToLogout
        }
        StyledText {
            anchors.horizontalCenter: parent.horizontalCenter
            textStyle: AppTheme.logoutTextStyle
            text: L10n.texts.areYouSure
        }
        LogoutButton {
            objectName: "noCancel"
            text: L10n.texts.noCancel
            enabled: !logout.signingOut
            onClicked: logout.cancel()
        }
        LogoutButton {
            objectName: "yesLogout"
            text: L10n.texts.yesLogout
            busy: logout.signingOut
            onClicked: logout.signOut()
        }
    }
}

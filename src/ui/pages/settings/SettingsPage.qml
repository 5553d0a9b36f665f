import QtQuick
import QtQuick.Controls
import Pellora

// The settings: language, terms, version, community links, logout and the footer, over a
// pane over the window's blurred backdrop.
Item {
    id: page
    implicitWidth: 400
    implicitHeight: 576
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.settings

    SettingsPageState {
        id: settings
    }

    // The window's blurred backdrop lies behind (see Shell.qml); this pane keeps the entries
    // readable over it, and over the gradient when the settings are a page of their own.
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: "#99140A24"
    }

    Flickable {
        id: list
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        flickDeceleration: 3000
        Behavior on contentY { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        Column {
            id: column
            width: list.width
            spacing: 16

            Item {
                width: parent.width
                height: 40
                StyledText {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: AppTheme.appBarTextStyle
                    text: L10n.texts.settings
                }
                RoundIconButton {
                    objectName: "closeSettings"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    iconSize: 22
                    fill: "transparent"
                    iconSource: "qrc:/assets/img/cross.png"
                    name: "Close"
                    onClicked: settings.close()
                }
            }
            SettingsEntry {
                objectName: "languageEntry"
                iconSource: "qrc:/assets/img/globe.png"
                title: L10n.texts.changeAppLanguage
                onClicked: settings.openLanguageSheet()
            }
            SettingsEntry {
                objectName: "termsEntry"
                iconSource: "qrc:/assets/img/article.png"
                title: L10n.texts.termsOfService
                onClicked: settings.openTerms()
            }
            LeakProtectionEntries {
                objectName: "leakProtection"
            }
            NotificationsEntry {}
            SettingsEntry {
                objectName: "versionEntry"
                iconSource: "qrc:/assets/img/badge.png"
                title: L10n.texts.appVersion
                subtitle: "0.0.9"
                pressable: false
            }
            SettingsEntry {
                objectName: "communityEntry"
                iconSource: "qrc:/assets/img/support.png"
                title: L10n.texts.joinUsOn
                pressable: false
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 100
                    spacing: 8
                    RoundIconButton {
                        objectName: "discord"
                        width: 44
                        height: 44
                        iconSize: 30
                        fill: "transparent"
                        iconSource: "qrc:/assets/img/discord.png"
                        name: "Discord"
                        onClicked: settings.openDiscord()
                    }
                    RoundIconButton {
                        objectName: "telegram"
                        width: 44
                        height: 44
                        iconSize: 30
                        fill: "transparent"
                        iconSource: "qrc:/assets/img/telegram.png"
                        name: "Telegram"
                        onClicked: settings.openTelegram()
                    }
                }
            }
            SettingsEntry {
                objectName: "logoutEntry"
                iconSource: "qrc:/assets/img/logout.png"
                title: L10n.texts.logout
                titleStyle: AppTheme.logoutTextStyle
                onClicked: settings.openLogout()
            }
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: AppTheme.fieldSubTextStyle
                text: L10n.texts.designedBy
                bottomPadding: 20
            }
        }
    }
}

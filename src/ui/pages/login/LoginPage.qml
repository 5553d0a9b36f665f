import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects as GE
import Pellora

// The login screen: where to get the key, the portal button, the instructions, and the
// button at the foot that opens the API-key form.
Item {
    id: page

    LoginPageState {
        id: login
    }

    ScreenBackground {
        anchors.fill: parent
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: page.width
            spacing: 14
            topPadding: 36
            bottomPadding: 24

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: logo.width
                height: logo.height
                GE.DropShadow {
                    anchors.fill: logo
                    source: logo
                    radius: 10
                    samples: 21
                    verticalOffset: 8
                    color: "#66000000"
                }
                Image {
                    id: logo
                    width: 96
                    height: 96
                    fillMode: Image.PreserveAspectFit
                    source: "qrc:/assets/img/koru.png"
                    mipmap: true
                    Accessible.ignored: true
                }
            }
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: AppTheme.pelloraStyle
                text: "Pellora"
            }
            Image {
                width: page.width
                height: 130
                source: "qrc:/assets/img/wave.png"
                Accessible.ignored: true
            }
            StyledText {
                objectName: "heading"
                width: page.width - 48
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: "white"
                font.family: AppTheme.fontFamily
                font.bold: true
                font.pixelSize: 19
                text: L10n.texts.grabKeyHeading
            }
            VioletButton {
                objectName: "openPortal"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.texts.openPortal
                onClicked: login.openPortal()
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: page.width - 70
                height: card.height + 28
                radius: 16
                color: "#26FFFFFF"
                border.color: "#33FFFFFF"
                Column {
                    id: card
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 6
                    Repeater {
                        model: [
                            { "text": L10n.texts.instructions, "title": true },
                            { "text": L10n.texts.openCorvanePortal, "title": false },
                            { "text": L10n.texts.signInWithGoogle, "title": false },
                            { "text": L10n.texts.copyApiKey, "title": false }
                        ]
                        StyledText {
                            width: card.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            textStyle: modelData.title ? AppTheme.fieldTextStyle : AppTheme.fieldSubWhiteTextStyle
                            text: modelData.text
                        }
                    }
                }
            }
            Item { width: 1; height: 8 }
            // The check-mark button: opens the API-key form.
            Rectangle {
                id: formButton
                objectName: "formButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 16
                color: formArea.pressed ? Qt.darker("#8B68FF", 1.15) : "#8B68FF"
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: L10n.texts.signIn.trim()
                Accessible.focusable: true
                Accessible.onPressAction: login.openForm()
                Keys.onSpacePressed: login.openForm()
                Keys.onReturnPressed: login.openForm()
                Text {
                    anchors.centerIn: parent
                    text: "\u2713"
                    color: "white"
                    font.pixelSize: 34
                    font.bold: true
                    Accessible.ignored: true
                }
                MouseArea {
                    id: formArea
                    anchors.fill: parent
                    onClicked: login.openForm()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Pellora

// The API-key form in its sheet: paste, video guide, the masked key field with its count,
// and the sign-in button (disabled, ready, busy).
Item {
    id: form
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.authenticate.trim()

    LoginFormState {
        id: keyForm
    }

    // Anchored at the bottom, so the field and the button stay in view in a short sheet.
    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        contentY: Math.max(0, contentHeight - height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: form.width
            spacing: 14
            bottomPadding: 16

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Image {
                    width: 40
                    height: 40
                    sourceSize: Qt.size(80, 80)
                    source: "qrc:/assets/img/fingerprint.png"
                    Accessible.ignored: true
                }
                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    font.family: AppTheme.fontFamily
                    font.bold: true
                    font.pixelSize: 20
                    text: L10n.texts.authenticate
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                IconTextButton {
                    objectName: "paste"
                    iconSource: "qrc:/assets/img/clipboard.png"
                    text: L10n.texts.paste
                    onClicked: keyForm.paste()
                }
                IconTextButton {
                    objectName: "videoGuide"
                    iconSource: "qrc:/assets/img/youtube.png"
                    text: L10n.texts.videoGuide
                    onClicked: keyForm.openVideoGuide()
                }
            }
            TextField {
                id: keyField
                objectName: "keyField"
                anchors.horizontalCenter: parent.horizontalCenter
                width: form.width - 48
                leftPadding: 16
                rightPadding: 16
                verticalAlignment: TextInput.AlignVCenter
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                maximumLength: 64
                placeholderText: L10n.texts.enterApiKey
                placeholderTextColor: "#99FFFFFF"
                color: "white"
                font: AppTheme.fieldSubWhiteBoldTextStyle.font
                text: keyForm.key
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onTextEdited: keyForm.key = text
                // Only the button signs in.
                Keys.onReturnPressed: (event) => event.accepted = true
                Keys.onEnterPressed: (event) => event.accepted = true
                Accessible.name: L10n.texts.enterApiKey
                Accessible.description: L10n.texts.enterApiKey
                background: Rectangle {
                    implicitHeight: 48
                    radius: 15
                    color: "transparent"
                    border.width: keyField.activeFocus ? 2 : 1
                    border.color: keyField.activeFocus ? "hotpink" : "#99FFFFFF"
                }
            }
            StyledText {
                objectName: "keyCount"
                anchors.right: keyField.right
                textStyle: AppTheme.fieldSubTextStyle
                text: keyForm.key.length + "/64"
            }
            Button {
                id: signInButton
                objectName: "signInButton"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !keyForm.signInDisabled
                text: keyForm.signingIn ? L10n.texts.pleaseWait : L10n.texts.signIn
                Accessible.name: text.trim()
                Accessible.onPressAction: keyForm.signIn()
                onClicked: keyForm.signIn()
                leftPadding: 24
                rightPadding: 24
                contentItem: Row {
                    spacing: 8
                    Image {
                        visible: !keyForm.signingIn
                        anchors.verticalCenter: parent.verticalCenter
                        width: 35
                        height: 35
                        sourceSize: Qt.size(70, 70)
                        source: "qrc:/assets/img/login.png"
                        opacity: signInButton.enabled ? 1 : 0.4
                        Accessible.ignored: true
                    }
                    Image {
                        id: ring
                        visible: keyForm.signingIn
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        sourceSize: Qt.size(40, 40)
                        source: "qrc:/assets/img/spinner.png"
                        Accessible.ignored: true
                        RotationAnimation on rotation {
                            running: ring.visible
                            from: 0
                            to: 360
                            duration: 1000
                            loops: Animation.Infinite
                        }
                    }
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        color: signInButton.enabled ? "white" : "grey"
                        font.family: AppTheme.fontFamily
                        font.bold: true
                        font.pixelSize: 20
                        text: signInButton.text
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    implicitHeight: 52
                    radius: 18
                    color: signInButton.down ? "#33FFFFFF" : "#1AFFFFFF"
                    border.color: "#66FFFFFF"
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Pellora

// The language picker inside its sheet: one row per language with its flag and the tick,
// then "Apply Language", enabled when the pick differs from the stored choice.
Item {
    id: picker
    implicitWidth: 480
    implicitHeight: 288
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.changeAppLanguage

    LanguageSelectionState {
        id: language
    }
    Component.onCompleted: language.start()

    // The translucent violet tint over the sheet's gradient.
    Rectangle {
        anchors.fill: parent
        color: "#1A8B68FF"
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8

        Repeater {
            model: language.languages
            Rectangle {
                id: row
                required property var modelData
                readonly property bool ticked: modelData.code === language.selectedLanguage
                objectName: "language_" + modelData.code
                width: parent.width
                height: 48
                radius: 10
                color: rowArea.pressed ? "#1AFFFFFF" : "transparent"
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.name
                Accessible.checkable: true
                Accessible.checked: ticked
                Accessible.focusable: true
                Accessible.onPressAction: language.select(modelData.code)
                Keys.onSpacePressed: language.select(modelData.code)

                Image {
                    id: flag
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth / 1.5
                    height: implicitHeight / 1.5
                    source: "qrc:/assets/flags/" + row.modelData.flag + ".png"
                    Accessible.ignored: true
                }
                StyledText {
                    anchors.centerIn: parent
                    font.family: AppTheme.fontFamily
                    font.bold: true
                    font.pixelSize: 15
                    color: "white"
                    text: row.modelData.name
                    Accessible.ignored: true
                }
                Image {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    sourceSize: Qt.size(96, 96)
                    source: "qrc:/assets/img/check.png"
                    visible: row.ticked
                    Accessible.ignored: true
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    onClicked: language.select(row.modelData.code)
                }
            }
        }

        Button {
            id: applyButton
            objectName: "applyLanguage"
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: language.applyEnabled
            text: L10n.texts.applyLanguage
            leftPadding: 24
            rightPadding: 24
            Accessible.name: text
            Accessible.onPressAction: applyButton.clicked()
            onClicked: language.apply()
            contentItem: StyledText {
                Accessible.ignored: true
                text: applyButton.text
                textStyle: AppTheme.buttonTextStyle
                color: applyButton.enabled ? "white" : "#B3FFFFFF"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                color: !applyButton.enabled ? "#4DFFFFFF"
                     : applyButton.down ? Qt.darker("#8B68FF", 1.15) : "#8B68FF"
            }
        }
    }
}

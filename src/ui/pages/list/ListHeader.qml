import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pellora

// The first item of the country list: close control, advanced-mode switch, explanation,
// Auto Connect and the search field.
Column {
    id: header
    required property ListPageState listState

    Item {
        width: parent.width
        height: 48
        CloseCross {
            objectName: "listClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onActivated: header.listState.close()
        }
    }
    Rectangle {
        width: parent.width - 24
        anchors.horizontalCenter: parent.horizontalCenter
        height: 56
        radius: 12
        color: AppTheme.switchColor
        StyledText {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: modeSwitch.left
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textStyle: AppTheme.selectCountryTextStyle
            text: L10n.texts.advancedMode
            Accessible.ignored: true
        }
        Switch {
            id: modeSwitch
            objectName: "advancedSwitch"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Material.accent: "#CC1B99"
            checked: header.listState.showNodes
            Accessible.name: L10n.texts.advancedMode
            Accessible.onPressAction: header.flip()
            Accessible.onToggleAction: header.flip()
            onToggled: {
                header.listState.showNodes = checked
                checked = Qt.binding(() => header.listState.showNodes)
            }
        }
    }
    function flip() {
        listState.showNodes = !listState.showNodes
        modeSwitch.checked = Qt.binding(() => header.listState.showNodes)
    }
    Item { width: 1; height: 8 }
    Rectangle { width: parent.width; height: 1; color: "#26FFFFFF" }
    StyledText {
        objectName: "explanation"
        width: parent.width - 32
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 12
        bottomPadding: 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textStyle: AppTheme.greenTitleStyle
        text: header.listState.explanation
    }
    Rectangle { width: parent.width; height: 1; color: "#26FFFFFF" }
    Item {
        id: autoTile
        objectName: "autoConnect"
        width: parent.width
        height: 72
        Image {
            id: storm
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            sourceSize: Qt.size(72, 72)
            source: "qrc:/assets/img/storm.png"
            Accessible.ignored: true
        }
        Column {
            anchors.left: storm.right
            anchors.leftMargin: 14
            anchors.right: autoButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            StyledText {
                width: parent.width
                elide: Text.ElideRight
                textStyle: AppTheme.selectCountryTextStyle
                text: L10n.texts.autoConnect
            }
            StyledText {
                width: parent.width
                elide: Text.ElideRight
                textStyle: AppTheme.selectCountryTextStyleBlink
                text: L10n.texts.randomCountry
            }
        }
        VioletButton {
            id: autoButton
            objectName: "autoConnectButton"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 14
            rightPadding: 14
            text: L10n.texts.connect
            Accessible.name: L10n.texts.autoConnect + ": " + L10n.texts.connect
            onClicked: header.listState.autoConnect()
        }
    }
    Item {
        width: parent.width
        height: 56
        TextField {
            id: searchField
            objectName: "searchField"
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.bottomMargin: 8
            maximumLength: 64
            text: header.listState.search
            placeholderText: L10n.texts.searchCountry
            placeholderTextColor: "#99FFFFFF"
            color: "white"
            font: AppTheme.selectCountryPriceTextStyle.font
            Material.accent: "#CC1B99"
            inputMethodHints: Qt.ImhNoPredictiveText
            Accessible.name: L10n.texts.searchCountry
            onTextEdited: header.listState.search = text
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects as GE
import Pellora

// The home screen: header, the connect circle, the address and region, the country button
// and the node and cost circles, over the starry background.
Item {
    id: page

    HomePageState {
        id: home
    }
    Component.onCompleted: home.start()

    ScreenBackground {
        anchors.fill: parent
    }
    Image {
        anchors.centerIn: parent
        height: parent.height
        fillMode: Image.PreserveAspectFit
        source: "qrc:/assets/img/stars.png"
        opacity: 0.8
        Accessible.ignored: true
    }

    Item {
        id: header
        width: parent.width
        height: 64

        Rectangle {
            id: settingsButton
            objectName: "settingsButton"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 10
            color: settingsArea.pressed ? "#55FFFFFF" : "#33FFFFFF"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: L10n.texts.settings
            Accessible.focusable: true
            Accessible.onPressAction: home.openSettings()
            Keys.onSpacePressed: home.openSettings()
            Keys.onReturnPressed: home.openSettings()
            Image {
                anchors.centerIn: parent
                width: 24
                height: 24
                sourceSize: Qt.size(48, 48)
                source: "qrc:/assets/img/settings.png"
            }
            MouseArea {
                id: settingsArea
                anchors.fill: parent
                onClicked: home.openSettings()
            }
        }
        StyledText {
            anchors.centerIn: parent
            textStyle: AppTheme.pelloraStyle
            text: "Pellora"
        }
        StyledText {
            objectName: "balance"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            textStyle: AppTheme.fieldSubWhiteBoldTextStyle
            text: home.balanceText
        }
    }

    Item {
        id: connectCircle
        objectName: "connectCircle"
        readonly property real diameter: page.height * 0.14
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: header.bottom
        anchors.topMargin: 24
        width: diameter + 64
        height: width
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: home.connectActionName
        Accessible.description: home.status
        Accessible.focusable: true
        Accessible.onPressAction: home.connectPressed()
        Keys.onSpacePressed: home.connectPressed()
        Keys.onReturnPressed: home.connectPressed()

        Repeater {
            model: [{ "grow": 64, "alpha": 0.1 }, { "grow": 32, "alpha": 0.3 }, { "grow": 0, "alpha": 1 }]
            Rectangle {
                anchors.centerIn: parent
                width: connectCircle.diameter + modelData.grow
                height: width
                radius: width / 2
                color: home.buttonColor
                opacity: modelData.alpha
            }
        }
        Image {
            id: power
            anchors.centerIn: parent
            width: 50
            height: 50
            sourceSize: Qt.size(100, 100)
            source: "qrc:/assets/img/power.png"
            visible: false
        }
        GE.ColorOverlay {
            anchors.fill: power
            source: power
            color: home.status === "Connected" ? Material.color(Material.Red, Material.ShadeA200) : "white"
        }
        // The white spinner over the icon while neither connected nor disconnected.
        Image {
            anchors.centerIn: parent
            width: 50
            height: 50
            sourceSize: Qt.size(100, 100)
            source: "qrc:/assets/img/spinner.png"
            visible: home.busy
            Accessible.ignored: true
            RotationAnimation on rotation {
                running: home.busy
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
        MouseArea {
            anchors.centerIn: parent
            width: connectCircle.diameter
            height: width
            onClicked: home.connectPressed()
        }
    }

    Flickable {
        anchors.top: connectCircle.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width

            // Leak protection holds everything back: say so, and offer the way out.
            Row {
                objectName: "blockedLine"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: home.blocked
                spacing: 8
                bottomPadding: 8
                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: AppTheme.fieldSubWhiteTextStyle
                    text: L10n.texts.trafficBlocked
                }
                Rectangle {
                    id: unblockButton
                    objectName: "unblockButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: unblockText.implicitWidth + 20
                    height: unblockText.implicitHeight + 8
                    radius: height / 2
                    color: unblockArea.pressed ? "#33FFFFFF" : "#1AFFFFFF"
                    border.width: 1
                    border.color: "#9E9E9E"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: L10n.texts.unblock
                    Accessible.focusable: true
                    Accessible.onPressAction: home.unblockPressed()
                    Keys.onSpacePressed: home.unblockPressed()
                    Keys.onReturnPressed: home.unblockPressed()
                    StyledText {
                        id: unblockText
                        anchors.centerIn: parent
                        textStyle: AppTheme.fieldSubWhiteTextStyle
                        text: L10n.texts.unblock
                        Accessible.ignored: true
                    }
                    MouseArea {
                        id: unblockArea
                        anchors.fill: parent
                        onClicked: home.unblockPressed()
                    }
                }
            }
            StyledText {
                objectName: "ipLine"
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: AppTheme.ipTextStyle
                text: home.ipLine
            }
            StyledText {
                objectName: "region"
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                textStyle: AppTheme.fieldSubWhiteTextStyle
                text: home.region
            }
            Item { width: 1; height: 14 }
            Button {
                id: countryButton
                objectName: "countryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                leftPadding: 18
                rightPadding: 18
                text: home.countryButtonText
                Accessible.onPressAction: home.openList()
                onClicked: home.openList()
                contentItem: Row {
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        sourceSize: Qt.size(32, 32)
                        source: "qrc:/assets/img/pen.png"
                    }
                    StyledText {
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: AppTheme.selectCountryTextStyle
                        text: countryButton.text
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: countryButton.down ? "#22FFFFFF" : "transparent"
                    border.width: 1
                    border.color: "#99FFFFFF"
                }
            }
            Item { width: 1; height: 14 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                HomeCircle {
                    objectName: "nodeCircle"
                    width: page.width * 0.35
                    iconSource: "qrc:/assets/img/server.png"
                    value: home.nodeValue
                    label: L10n.texts.node
                }
                HomeCircle {
                    objectName: "costCircle"
                    width: page.width * 0.35
                    iconText: "Ø"
                    value: home.costValue
                    label: L10n.texts.costPerGb
                }
            }
            Item { width: 1; height: 100 }
        }
    }
}

import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects as GE
import Pellora

// The first screen of a new user: what the service offers, the KORU warning, the language
// sheet behind the globe, and "Continue" to the terms.
Item {
    id: page

    OnBoardingPageState {
        id: onboarding
    }

    ScreenBackground {
        anchors.fill: parent
    }

    Flickable {
        id: flick
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: continueButton.top
        anchors.bottomMargin: 8
        contentHeight: Math.max(column.height, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: page.width
            y: Math.max(0, (flick.height - height) / 2)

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
                    width: implicitWidth / 0.6
                    height: implicitHeight / 0.6
                    source: "qrc:/assets/img/koru.png"
                    mipmap: true
                    Accessible.ignored: true
                }
            }
            Item { width: 1; height: 16 }
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                textStyle: AppTheme.pelloraStyle
                color: "white"
                text: "Pellora"
            }
            Item { width: 1; height: 64 }
            Repeater {
                model: [L10n.texts.noHiddenLogs, L10n.texts.affordable,
                        L10n.texts.decentralized, L10n.texts.runsOnKoru]
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    StyledText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        textStyle: AppTheme.onBoardingTextStyle
                        text: modelData
                    }
                    Item { width: 1; height: 16 }
                }
            }
            StyledText {
                objectName: "koruWarning"
                width: page.width - 32
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: AppTheme.withOpacity("#FF5252", 0.8)
                font.family: AppTheme.fontFamily
                font.bold: true
                font.pixelSize: 19
                font.letterSpacing: 0.5
                text: L10n.texts.koruRequired
            }
        }
    }

    // The top bar: the globe at its right end opens the language sheet.
    Item {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        RoundIconButton {
            objectName: "languageButton"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            iconSize: 30
            fill: "transparent"
            iconSource: "qrc:/assets/img/globe.png"
            name: L10n.texts.changeAppLanguage
            onClicked: onboarding.openLanguageSheet()
        }
    }

    VioletButton {
        id: continueButton
        objectName: "continueButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        radius: 8
        text: L10n.texts.continueButton
        onClicked: onboarding.continueToTerms()
    }
}

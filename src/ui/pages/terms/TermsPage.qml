import QtQuick
import QtQuick.Controls
import Pellora

// The terms of service: the rendered document in a bordered box, a spinner (and after 7 s
// the slow-loading line) while there is none, and accept (first run) or close below.
Item {
    id: page
    implicitWidth: 480
    implicitHeight: 720
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.texts.termsOfService

    TermsPageState {
        id: terms
    }
    Component.onCompleted: terms.start()

    ScreenBackground {
        anchors.fill: parent
    }

    Column {
        anchors.fill: parent
        anchors.topMargin: 16
        spacing: 12

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: page.height * 0.075
                height: width
                sourceSize: Qt.size(96, 96)
                source: "qrc:/assets/img/article.png"
                Accessible.ignored: true
            }
            StyledText {
                objectName: "termsTitle"
                anchors.verticalCenter: parent.verticalCenter
                textStyle: AppTheme.fieldTitleTextStyle
                text: L10n.texts.termsOfService
            }
        }

        Rectangle {
            objectName: "termsBox"
            width: page.width
            height: page.height * 0.7
            radius: 12
            color: "transparent"
            border.width: 3
            border.color: "#9E9E9E"

            Column {
                anchors.centerIn: parent
                spacing: 16
                visible: terms.termsText === ""
                Image {
                    objectName: "termsSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 44
                    height: 44
                    sourceSize: Qt.size(100, 100)
                    source: "qrc:/assets/img/spinner.png"
                    Accessible.ignored: true
                    RotationAnimation on rotation {
                        running: terms.termsText === ""
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                    }
                }
                StyledText {
                    objectName: "slowLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: terms.showSlowMessage
                    textStyle: AppTheme.ipTextStyle
                    text: L10n.texts.slowLoading
                }
            }

            ScrollView {
                id: scroller
                anchors.fill: parent
                anchors.margins: 10
                visible: terms.termsText !== ""
                clip: true
                contentWidth: availableWidth

                TextEdit {
                    objectName: "termsText"
                    width: scroller.availableWidth
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.RichText
                    color: "white"
                    selectionColor: "#8B68FF"
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13
                    // Links are shown only: nothing follows them.
                    text: terms.termsRichText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.texts.termsOfService
                    Accessible.description: terms.termsText
                }
            }
        }

        RoundIconButton {
            objectName: terms.agreed ? "closeTerms" : "acceptTerms"
            anchors.horizontalCenter: parent.horizontalCenter
            fill: terms.agreed ? "#FF5252" : "#8B68FF"
            iconSource: terms.agreed ? "qrc:/assets/img/cross.png" : "qrc:/assets/img/chevron.png"
            name: terms.agreed ? "Close" : "Accept"
            onClicked: terms.agreed ? terms.close() : terms.accept()
        }
    }
}

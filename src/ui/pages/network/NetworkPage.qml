import QtQuick
import Qt.labs.lottieqt
import Pellora

// The no-network screen: title, animation, and "Close" and "Retry" spaced evenly.
Item {
    id: page

    NetworkPageState {
        id: state
    }
    Component.onCompleted: state.start()

    ScreenBackground {
        anchors.fill: parent
    }

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 24

        StyledText {
            objectName: "title"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: AppTheme.fieldNetworkErrorTextStyle
            text: L10n.texts.checkYourNetwork
        }
        LottieAnimation {
            anchors.horizontalCenter: parent.horizontalCenter
            width: page.width / 2
            height: width
            source: "qrc:/assets/lottie/neterr.json"
            loops: LottieAnimation.Infinite
            autoPlay: true
        }
        // Equal gaps before, between and after the two buttons.
        Item {
            id: buttons
            width: parent.width
            height: Math.max(closeButton.height, retryButton.height)
            readonly property real gap: (width - closeButton.width - retryButton.width) / 3

            VioletButton {
                id: closeButton
                objectName: "closeButton"
                x: buttons.gap
                text: L10n.texts.close
                onClicked: state.close()
            }
            VioletButton {
                id: retryButton
                objectName: "retryButton"
                x: 2 * buttons.gap + closeButton.width
                text: L10n.texts.retry
                onClicked: state.retry()
            }
        }
    }
}

import QtQuick
import Qt.labs.lottieqt
import Pellora

// The error dialog's content: animation, the line for the kind of error, close button.
// The frame around it (blurred backdrop) is the dialog host's.
Item {
    id: page
    property string type
    property string message

    implicitWidth: 400
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Dialog
    Accessible.name: state.line

    ErrorPageState {
        id: state
        type: page.type
        message: page.message
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: AppTheme.withOpacity(AppTheme.backColor, 0.9)
    }
    GradientFill {
        anchors.fill: parent
        anchors.margins: 2
        topRadius: 14
        bottomRadius: 14
        opacity: 0.85
        gradient: AppTheme.backgroundGradient
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 2
        border.color: AppTheme.withOpacity(AppTheme.backColor, 0.9)
    }

    Column {
        id: column
        width: parent.width
        spacing: 16

        Item { width: 1; height: 8 }
        LottieAnimation {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 140
            height: 140
            source: "qrc:/assets/lottie/servererr.json"
            loops: LottieAnimation.Infinite
            autoPlay: true
        }
        StyledText {
            objectName: "errorLine"
            visible: text !== ""
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: AppTheme.errorTitleStyle
            text: state.line
        }
        VioletButton {
            objectName: "closeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.texts.close
            onClicked: state.close()
        }
        Item { width: 1; height: 8 }
    }
}

import QtQuick
import Pellora

// The look of the loading screen and the first-run wrapper: background, pulsing logo in
// the upper part, "Loading..." near the bottom. No controls.
Item {
    ScreenBackground {
        anchors.fill: parent
    }
    PulsingLogo {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.4 - height / 2
    }
    StyledText {
        objectName: "loadingLine"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        textStyle: AppTheme.fieldSubTextStyle
        text: L10n.texts.loading
    }
}

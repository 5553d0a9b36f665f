import QtQuick
import Pellora

// The first-run wrapper: looks like the loading screen, routes after 3 seconds.
StartupScreen {
    OnBoardingWrapperState {
        id: state
    }
    Component.onCompleted: state.start()
}

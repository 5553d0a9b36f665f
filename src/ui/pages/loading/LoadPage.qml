import QtQuick
import Pellora

// The loading screen: its state reads the account and decides where the run goes on.
StartupScreen {
    LoadPageState {
        id: state
    }
    Component.onCompleted: state.start()
}

import QtQuick
import Pellora

// The program window. It shows at once with its background; the shell (pages, overlays)
// is compiled and built behind that first frame.
Window {
    id: window

    title: "Pellora"
    width: 480
    height: 720
    visible: false
    color: "#040308"

    // The close button asks the screen on top; an allowed close hides the window and lets
    // the program end once no paid service of this run is left running.
    onClosing: function(close) {
        close.accepted = CloseGuard.mayClose()
        if (close.accepted) {
            close.accepted = false
            CloseGuard.windowClosing(window)
        }
    }
    Connections {
        target: CloseGuard
        function onCloseRequested() { window.close() }
    }

    // The content is built once the program has opened its box and chosen its language:
    // at the program's start behind the first frame, after which the navigation begins.
    property bool contentWanted: false
    property bool contentBehindFrame: false

    Loader {
        anchors.fill: parent
        asynchronous: window.contentBehindFrame
        active: window.contentWanted
        source: "Shell.qml"
        onLoaded: if (window.contentBehindFrame) Navigator.start()
    }
}

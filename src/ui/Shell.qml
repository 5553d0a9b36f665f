import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects as GE
import Pellora

// The window's content: the page stack and the modal overlays that Navigator asks for.
Control {
    id: shell

    font: AppTheme.baseFont

    // Open dialogs and sheets by their Navigator id.
    property var overlays: ({})
    // A page request is under way; Navigator hears when the stack has finished it.
    property bool settling: false

    function settleWhenIdle() {
        if (pages.busy) {
            settling = true
            return
        }
        settling = false
        Navigator.pageSettled(pages.currentItem ? pages.currentItem.objectName : "", pages.depth)
    }

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent

        // Generated routes slide in from the right (200 ms) and out to it (300 ms),
        // linearly; table routes fade and zoom.
        onBusyChanged: if (!busy && shell.settling) shell.settleWhenIdle()

        property bool slideIn: false
        property bool slideOut: false
        readonly property int tableDuration: 300
        readonly property int enterDuration: slideIn ? 200 : tableDuration

        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: pages.slideIn ? pages.width : 0; to: 0; duration: pages.enterDuration; easing.type: Easing.Linear }
                NumberAnimation { property: "opacity"; from: pages.slideIn ? 1 : 0; to: 1; duration: pages.enterDuration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "scale"; from: pages.slideIn ? 1 : 0.85; to: 1; duration: pages.enterDuration; easing.type: Easing.OutCubic }
            }
        }
        // The covered page stays opaque, so that nothing behind the window shows through.
        pushExit: Transition {
            NumberAnimation { property: "scale"; from: 1; to: pages.slideIn ? 1 : 1.05; duration: pages.enterDuration; easing.type: Easing.OutCubic }
        }
        replaceEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: pages.slideIn ? pages.width : 0; to: 0; duration: pages.enterDuration; easing.type: Easing.Linear }
                NumberAnimation { property: "opacity"; from: pages.slideIn ? 1 : 0; to: 1; duration: pages.enterDuration; easing.type: Easing.OutCubic }
                NumberAnimation { property: "scale"; from: pages.slideIn ? 1 : 0.85; to: 1; duration: pages.enterDuration; easing.type: Easing.OutCubic }
            }
        }
        // The replaced page stays in place underneath until the new one has arrived.
        replaceExit: Transition {
            PauseAnimation { duration: pages.enterDuration }
        }
        popEnter: Transition {
            ParallelAnimation {
                PropertyAction { property: "x"; value: 0 }
                NumberAnimation { property: "opacity"; to: 1; duration: pages.tableDuration }
                NumberAnimation { property: "scale"; to: 1; duration: pages.tableDuration }
            }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "x"; from: 0; to: pages.slideOut ? pages.width : 0; duration: 300; easing.type: Easing.Linear }
                NumberAnimation { property: "opacity"; from: 1; to: pages.slideOut ? 1 : 0; duration: 300 }
            }
        }
    }

    Connections {
        target: Navigator

        function onPageRequested(operation, component, name, kind) {
            pages.slideIn = kind === 1
            const properties = { objectName: name }
            if (operation === Navigator.Initial) {
                pages.clear()
                pages.push(component, properties, StackView.Immediate)
            } else if (operation === Navigator.Push) {
                pages.push(component, properties)
            } else {
                pages.replace(component, properties)
            }
            shell.settleWhenIdle()
        }
        function onPopRequested(kind) {
            pages.slideOut = kind === 1
            pages.pop()
            shell.settleWhenIdle()
        }
        function onOverlayRequested(id, type, component, screen, properties, options) {
            const frame = type === Navigator.Sheet ? sheetFrame : dialogFrame
            const popup = frame.createObject(shell, { overlayId: id, options: options })
            const content = component.createObject(popup.contentItem, properties)
            if (content === null) {
                console.warn("could not show", screen)
                popup.close()
                return
            }
            content.objectName = screen
            popup.content = content
            shell.overlays[id] = popup
            popup.closed.connect(() => { if (shell) delete shell.overlays[id] })
            popup.open()
        }
        function onCloseOverlayRequested(id, result) {
            const popup = shell.overlays[id]
            if (popup) {
                popup.result = result
                popup.close()
            }
        }
    }

    Component {
        id: dialogFrame
        OverlayFrame {
            readonly property real heightShare: options.heightShare !== undefined ? options.heightShare : 0
            readonly property bool dismissible: options.dismissible !== undefined ? options.dismissible : true
            readonly property real radius: options.radius !== undefined ? options.radius : 0

            anchors.centerIn: Overlay.overlay
            width: options.fullWidth ? shell.width
                   : Math.min(shell.width - 80, content ? content.implicitWidth || shell.width - 80 : 0)
            height: heightShare > 0 ? shell.height * heightShare : (content ? content.implicitHeight : 0)
            closePolicy: dismissible ? Popup.CloseOnPressOutside | Popup.CloseOnEscape : Popup.NoAutoClose
            background: Item {}
            Overlay.modal: options.backdrop === "blur" ? blurredBackdrop : dimmedBackdrop
        }
    }

    Component {
        id: dimmedBackdrop
        Rectangle { color: "#8A000000" }
    }

    // The pages beneath, blurred and slightly darkened. Blur needs shaders: under the
    // software renderer the pages are only darkened, more strongly.
    Component {
        id: blurredBackdrop
        Item {
            readonly property bool canBlur: GraphicsInfo.api !== GraphicsInfo.Software
            ShaderEffectSource {
                id: beneath
                anchors.fill: parent
                sourceItem: pages
                visible: false
                live: false
            }
            GE.GaussianBlur {
                anchors.fill: parent
                visible: parent.canBlur
                source: beneath
                radius: 12
                samples: 25
                deviation: 5
            }
            Rectangle {
                anchors.fill: parent
                color: parent.canBlur ? "#33000000" : "#8A000000"
            }
        }
    }

    // Above pages and overlays: a toast outlives the screen that showed it.
    ToastHost {
        parent: Overlay.overlay
        z: 1000
    }

    Component {
        id: sheetFrame
        OverlayFrame {
            x: 0
            y: shell.height - height
            width: shell.width
            height: shell.height * (options.heightShare !== undefined ? options.heightShare : 0.5)
            topPadding: 30
            closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
            background: GradientFill {
                gradient: AppTheme.sheetGradient
                topRadius: 30
            }
            enter: Transition {
                NumberAnimation { property: "y"; from: shell.height; duration: 250; easing.type: Easing.OutCubic }
            }
            exit: Transition {
                NumberAnimation { property: "y"; to: shell.height; duration: 200; easing.type: Easing.InCubic }
            }
        }
    }
}

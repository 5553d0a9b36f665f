import QtQuick
import QtQuick.Controls
import Pellora

// A modal frame for one dialog or sheet; tells Navigator when it has closed, however.
Popup {
    id: frame
    property int overlayId
    property var options: ({})
    property var result
    property Item content

    modal: true
    padding: 0
    Overlay.modal: Rectangle { color: "#8A000000" }

    onContentChanged: if (content) content.anchors.fill = contentItem
    onClosed: {
        Navigator.overlayClosed(overlayId, result)
        destroy()
    }
}

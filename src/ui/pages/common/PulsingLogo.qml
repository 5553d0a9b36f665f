import QtQuick

// The logo that breathes between 1.5 and 1.7 times its size: scale 1.5 + 0.2 × a value
// running 0 → 1 → 0, one second each way, without end.
Item {
    id: root
    property real controllerValue: 0
    property bool ticked: false
    readonly property real logoScale: ticked ? 1.5 + 0.2 * controllerValue : 1.0

    implicitWidth: logo.implicitWidth
    implicitHeight: logo.implicitHeight
    scale: logoScale

    SequentialAnimation on controllerValue {
        loops: Animation.Infinite
        running: true
        NumberAnimation { from: 0; to: 1; duration: 1000 }
        NumberAnimation { from: 1; to: 0; duration: 1000 }
    }
    onControllerValueChanged: ticked = true

    // Drawn behind the logo: a picture of its shadow, so that the first screen needs no
    // shader built at run time.
    Image {
        anchors.fill: logo
        source: "qrc:/assets/img/koru-shadow.png"
        smooth: true
        mipmap: true
        Accessible.ignored: true
    }
    Image {
        id: logo
        objectName: "logo"
        source: "qrc:/assets/img/koru.png"
        smooth: true
        mipmap: true
    }
}

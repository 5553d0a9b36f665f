import QtQuick
import QtQuick.Controls
import Pellora

// The node dialog of advanced mode: one row per node of a country, with its price and rates.
Item {
    id: page
    property var nodes: []
    implicitWidth: 400
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.node

    NodesPageState {
        id: nodesState
        nodes: page.nodes
    }

    DialogBackground {
        anchors.fill: parent
    }

    ListView {
        id: list
        objectName: "nodeList"
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 12
        clip: true
        model: nodesState.nodes
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 2500
        maximumFlickVelocity: 5000
        header: Item {
            width: list.width
            height: 48
            CloseCross {
                objectName: "nodesClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                onActivated: nodesState.close()
            }
        }
        delegate: ChoiceTile {
            required property int index
            required property var modelData
            width: list.width
            title: modelData.nodeIdText
            subtitle: nodesState.subtitle(modelData)
            subtitleStyle: AppTheme.selectNodesPriceTextStyle
            buttonText: L10n.texts.connect
            accessibleName: title + ", " + subtitle.replace(/\n/g, ", ")
            onActivated: nodesState.choose(index)
        }
        ScrollBar.vertical: ScrollBar {}
    }
}

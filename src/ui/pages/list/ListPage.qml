import QtQuick
import QtQuick.Controls
import Pellora

// The country list dialog: a header, then one row per country of the stored node list,
// built only as they scroll into view.
Item {
    id: page
    // Text to search for from the start (previews); the field shows it.
    property string search
    implicitWidth: 400
    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.texts.selectCountry

    ListPageState {
        id: pageState
    }
    Component.onCompleted: pageState.search = page.search
    // The load starts once the header is on screen, so a long list never delays the dialog.
    Connections {
        target: page.Window.window
        enabled: !pageState.loaded
        function onFrameSwapped() { pageState.initState() }
    }
    Timer {
        interval: 250
        running: true
        onTriggered: pageState.initState()
    }

    DialogBackground {
        anchors.fill: parent
    }

    ListView {
        id: list
        objectName: "countryList"
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 12
        clip: true
        model: pageState.rows
        reuseItems: true
        cacheBuffer: 600
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 2500
        maximumFlickVelocity: 5000
        header: ListHeader {
            width: list.width
            listState: pageState
        }
        delegate: ChoiceTile {
            required property int index
            required property string name
            required property string priceLine
            required property string flag
            required property string spokenName
            width: list.width
            title: name
            subtitle: priceLine
            imageSource: flag
            imageSlot: true
            buttonText: pageState.rowButtonText
            accessibleName: spokenName
            onActivated: pageState.chooseCountry(index)
        }
        footer: Item {
            width: list.width
            height: noMatch.visible ? noMatch.implicitHeight + 24 : 0
            StyledText {
                id: noMatch
                objectName: "noMatch"
                y: 24
                width: parent.width
                visible: pageState.loaded && pageState.rows.count === 0 && pageState.search !== ""
                horizontalAlignment: Text.AlignHCenter
                textStyle: AppTheme.selectCountryPriceTextStyle
                text: L10n.texts.noCountryFound
            }
        }
        ScrollBar.vertical: ScrollBar {}
    }
}

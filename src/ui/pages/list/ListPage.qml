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
        id: listState
    }
    Component.onCompleted: {
        listState.search = page.search
        listState.initState()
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
        model: listState.rows
        reuseItems: true
        cacheBuffer: 600
        boundsBehavior: Flickable.StopAtBounds
        flickDeceleration: 2500
        maximumFlickVelocity: 5000
        header: ListHeader {
            width: list.width
            listState: listState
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
            buttonText: listState.rowButtonText
            accessibleName: spokenName
            onActivated: listState.chooseCountry(index)
        }
        footer: StyledText {
            objectName: "noMatch"
            width: list.width
            visible: listState.loaded && listState.rows.count === 0 && listState.search !== ""
            height: visible ? implicitHeight : 0
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            textStyle: AppTheme.selectCountryPriceTextStyle
            text: L10n.texts.noCountryFound
        }
        ScrollBar.vertical: ScrollBar {}
    }
}

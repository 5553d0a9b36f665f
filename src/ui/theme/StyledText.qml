import QtQuick

// Text in one of the theme's named styles. A style without a colour of its own takes
// `inheritedColor`, the colour of the text around it. Always plain text: some texts (country
// names) come from the network and must never be read as markup.
Text {
    property QtObject textStyle
    property color inheritedColor: "white"

    Accessible.name: text
    textFormat: Text.PlainText

    font: textStyle ? textStyle.font : Qt.font({})
    color: textStyle && textStyle.hasColor ? textStyle.color : inheritedColor
}

// Where the Pellora QML module lives in the resources. Qt 6.4 does not search this
// folder by itself, so every engine that imports Pellora adds it.
#pragma once

namespace QmlModule {
inline constexpr char kImportPath[] = "qrc:/qt/qml";
inline constexpr char kMainUrl[] = "qrc:/qt/qml/Pellora/Main.qml";
inline constexpr char kStartupErrorUrl[] = "qrc:/qt/qml/Pellora/shell/StartupError.qml";
inline constexpr char kTrayUrl[] = "qrc:/qt/qml/Pellora/shell/Tray.qml";
}  // namespace QmlModule

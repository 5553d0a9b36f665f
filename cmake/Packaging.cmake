# A Debian package of the client and its tunnel helper: `cpack -G DEB` in the build folder.
# The maintainer scripts create the `pellora` group, start the helper, and on removal put the
# network back as it was before the package goes.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pellora.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/img/koru.png
        DESTINATION share/icons/hicolor/256x256/apps RENAME pellora.png)

set(CPACK_PACKAGE_NAME pellora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pellora <dev@pellora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop VPN client with a privileged WireGuard helper")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wireguard-go, iproute2, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-shapes, qml6-module-qt-labs-lottieqt, qml6-module-qt5compat-graphicaleffects")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)
include(CPack)

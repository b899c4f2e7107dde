# Installation on a Linux desktop (cmake --install) and the Debian package (cpack -G DEB).
# The desktop entry, the icon and the AppStream metadata are named after the bundle identifier,
# like the per-user directories of the application.
include(GNUInstallDirs)
set(TESSALY_APP_ID com.quillmoor.tessaly)
set(desktop_dir ${PROJECT_SOURCE_DIR}/assets/desktop)
set(icon_svg ${PROJECT_SOURCE_DIR}/assets/icons/tessaly.svg)

# The stand-ins (tessaly-platform-sim, tessaly-print-sim) and the screenshot tool serve the demo
# and the tests from a source tree; an organiser's machine gets the application and its tools.
install(TARGETS tessaly tessaly-print tessaly-badge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/${TESSALY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${TESSALY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${TESSALY_APP_ID}.svg)

# PNG icons for the desktops and menus that do not draw SVG, rendered from the one SVG.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
    set(icon_pngs)
    foreach(size 16 24 32 48 64 128 256 512)
        set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${TESSALY_APP_ID}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio --output ${png} ${icon_svg}
            DEPENDS ${icon_svg} VERBATIM)
        list(APPEND icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(tessaly_icons ALL DEPENDS ${icon_pngs})
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the icon is installed as SVG only")
endif()

# The Debian package. dpkg-shlibdeps finds the libraries the programs link; what is loaded at
# run time is named here: the QML modules the interface imports (QtQuick, Controls, Layouts,
# Shapes, Window, and what they load), the SVG image plugin for the icons, libsecret for the
# credential store and xdg-open for the PDF viewer and the browser.
set(TESSALY_PACKAGE_MAINTAINER "Quillmoor <tessaly@quillmoor.com>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR Quillmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print name badges for the participants of Halvix events")
# Lines of the long description stay below 80 characters, as Debian wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Halvix Tessaly prints name badges at the entrance of an event. Organisers of"
    "events on the Halvix platform sign in, pick an event, search its participants"
    "and print badges on label printers through the QZ Tray print service, or open"
    "them in the PDF viewer. Events and participants are kept for an unreliable"
    "network, and Auto-Print on Scan prints a badge the moment a ticket is scanned.")
set(CPACK_PACKAGE_CONTACT ${TESSALY_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSALY_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://help.halvix.io/tessaly/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, libqt6svg6, libsecret-1-0, xdg-utils")
# A Secret Service for the session's tokens; any provider will do. The Noto fonts draw the
# names in scripts that the badge fonts lack (found through fontconfig, which is linked).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, fonts-noto-core, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

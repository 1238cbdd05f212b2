# `cpack -G DEB` in a build tree makes kestrin_VERSION_ARCH.deb from the install rules.

set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_CONTACT "Quillmere <kestrin@quillmere.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.quillmere.example/kestrin/)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Lintian refuses binaries with their symbols and debug sections.
set(CPACK_STRIP_FILES ON)
# Folders the install makes on its way are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "red-eye remover for photographs
Kestrin turns the red pupils of a photograph dark and natural, leaving skin,
iris and the catch-light as they were. The pupils are framed by hand or by its
red-eye search; every edit can be undone. It saves PNG, JPEG and BMP and keeps
the photograph's EXIF, XMP, IPTC and colour profile. The interface is
Japanese.
.
kestrin-cli applies the same correction without a window, to one photograph
or a whole folder.")
# The libraries the programs link are found by dpkg-shlibdeps; what Qt loads at run time is not:
# the image-format plugins (GIF, TIFF) and the SVG plugin of the icon, the Wayland platform
# plugin, the Japanese translation of Qt's own dialogs, and a font with the Japanese glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, qt6-image-formats-plugins, qt6-wayland, qt6-translations-l10n, fonts-ipafont-gothic")

include(CPack)

# The installed layout (cmake --install) and the Debian package made from it (cpack -G DEB).
include(GNUInstallDirs)

set(BRELLOW_APP_ID "io.github.brellow.brellow")
set(BRELLOW_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
configure_file(${BRELLOW_PACKAGING_DIR}/${BRELLOW_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/${BRELLOW_APP_ID}.metainfo.xml @ONLY)

install(TARGETS brellow brellow-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${BRELLOW_PACKAGING_DIR}/${BRELLOW_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${BRELLOW_PACKAGING_DIR}/${BRELLOW_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${BRELLOW_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${BRELLOW_DOCS_DIR}/brellow.1.gz ${BRELLOW_DOCS_DIR}/brellow-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${BRELLOW_DOCS_DIR}/completions/brellow ${BRELLOW_DOCS_DIR}/completions/brellow-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brellow/samples)

# Debian's documentation files: the copyright notice and the changelog, compressed as the
# policy asks (gzip -9n: no name or time stamp, so the package builds the same each time).
set(BRELLOW_DEB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/brellow)
configure_file(${BRELLOW_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(brellow_package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${BRELLOW_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${BRELLOW_DEB_DOC_DIR})

set(CPACK_PACKAGE_NAME brellow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "brellow developers <brellow@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Describe and split Amazon payments in your finance program")
# Debian wants the long description's lines within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "brellow reads your Amazon order history, finds the transaction that paid\n"
    "for each shipment or refund, and proposes a clear description, a note with\n"
    "the order's details and, for orders of several items, a split into one line\n"
    "per item with a predicted category. A desktop program and a console program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRELLOW_PROJECT_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The browser drives the report fetching and the finance-service login.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, chromium-driver")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

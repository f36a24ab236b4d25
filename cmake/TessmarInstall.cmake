# `make install` and `make package`: the two programs, the man page and the example command
# files; the error-text tables are compiled in and need no files of their own.
include(GNUInstallDirs)
# Installing needs only the programs, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS tessmar tessmar-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The spreadsheet helper is looked up beside the program.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/src/framework/formats/tessmar-calc.py
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tessmar-calc)
install(FILES ${PROJECT_SOURCE_DIR}/doc/tessmar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package's name, not the project's, names the documentation folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessmar/examples)

# A Debian package; the shared libraries' packages come from dpkg-shlibdeps, the programs the
# system drives are named here (scripts/install-deps holds the same list).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessmar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessmar developers <tessmar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "runs command files of the Kelvo point-of-sale system")
set(CPACK_PACKAGE_DESCRIPTION "Tessmar lets other programs, batch jobs and operators drive the \
Kelvo point-of-sale system through command files; tessmar-admin runs with administrator rights.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libcups are opened on first use, so shlibdeps does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "7zip, xdg-utils, libcurl4, libcups2")
# pkexec for tessmar-admin; the image plug-ins for pictures other than Qt's own formats;
# LibreOffice Calc and its Python bridge for the spreadsheet conversions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-image-formats-plugins, pkexec, libreoffice-calc-nogui | libreoffice-calc, python3-uno")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)

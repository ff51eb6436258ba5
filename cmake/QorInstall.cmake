# SPDX-License-Identifier: Apache-2.0
# Installation (cmake --install, make install PREFIX=...) and the Debian package
# (make package). Layout under the prefix:
#   bin/qor, bin/qor-cli, bin/qor-recsim
#   share/qor/locale/<lang>/LC_MESSAGES/QOR.mo   catalogues (found from bin/ by the program)
#   share/qor/manual/                            the user manual (Help, F1)
#   share/applications/qor.desktop, share/icons/hicolor/*/apps/qor.*,
#   share/mime/packages/qor.xml                  desktop entry, icon, NHD/UHD types
#   share/metainfo/org.qorproject.qor.metainfo.xml  AppStream metadata
#   share/man/man1/qor.1.gz, qor-cli.1.gz, qor-recsim.1.gz  made from --help
#   share/bash-completion/completions/qor-cli    bash completion
#   share/doc/qor/copyright, changelog.Debian.gz (the Debian package)
#   lib/python3/dist-packages/qor.*.so           the Python module (with QOR_PYTHON)
# An installed program keeps its settings in ~/.config/qor and its data in
# ~/.local/share/qor (core/paths).
include(GNUInstallDirs)

set(QOR_SHARE ${CMAKE_INSTALL_DATADIR}/qor)
install(TARGETS qor-cli qor-recsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QOR_GUI)
  install(TARGETS qor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(QOR_PYTHON)
  # Debian's python3 finds modules in lib/python3/dist-packages under the prefix.
  install(TARGETS qor_python LIBRARY DESTINATION lib/python3/dist-packages)
endif()
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale/ DESTINATION ${QOR_SHARE}/locale)
install(DIRECTORY ${CMAKE_BINARY_DIR}/manual/ DESTINATION ${QOR_SHARE}/manual)
install(FILES data/qor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/qor-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME qor.xml)
install(FILES data/icons/qor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES data/icons/qor-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qor.png)
endforeach()

install(FILES data/qor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.qorproject.qor.metainfo.xml)
install(FILES data/qor-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME qor-cli)

# The licence of QOR (SPDX), and who answers for the package.
set(QOR_LICENSE "Apache-2.0")
set(QOR_MAINTAINER "QOR Project <maintainers@qorproject.org>" CACHE STRING
    "Maintainer of the Debian package: \"Name <address>\"")

# Manual pages made from each program's own --help at build time.
set(QOR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QOR_MAN_PAGES)
set(qor_summary "data tool for paperless chart recorders (NHD/UHD history files, Modbus)")
set(qor-cli_summary "the record files, data tools and recorder link of QOR without a display")
set(qor-recsim_summary "simulated paperless chart recorders on Modbus TCP and RTU")
set(QOR_MAN_PROGRAMS qor-cli qor-recsim)
if(QOR_GUI)
  list(APPEND QOR_MAN_PROGRAMS qor)
endif()
foreach(prog ${QOR_MAN_PROGRAMS})
  add_custom_command(OUTPUT ${QOR_MAN_DIR}/${prog}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_MAN_DIR}
    COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/make-manpage $<TARGET_FILE:${prog}> ${prog} "${${prog}_summary}"
            ${QOR_MAN_DIR}/${prog}.1
    COMMAND gzip -9nf ${QOR_MAN_DIR}/${prog}.1
    DEPENDS ${prog} ${CMAKE_SOURCE_DIR}/scripts/make-manpage qor_catalogues
    COMMENT "Manual page of ${prog}" VERBATIM)
  list(APPEND QOR_MAN_PAGES ${QOR_MAN_DIR}/${prog}.1.gz)
endforeach()
add_custom_target(qor_man ALL DEPENDS ${QOR_MAN_PAGES})
install(FILES ${QOR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package's copyright file and changelog (compressed as Debian keeps it).
# The package is built from the upstream sources, so its version carries a Debian
# revision (2.2.0-1) and its changelog is changelog.Debian.
set(QOR_DEBIAN_RELEASE 1)
configure_file(data/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian COMMENT "Debian changelog" VERBATIM)
add_custom_target(qor_debian_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package: the libraries the programs link come from dpkg-shlibdeps; what
# they load or run without linking is named here: the Qt platform plugins (no
# window opens without them) and the CJK font of the Chinese interface. The desktop
# and MIME databases are refreshed by the triggers of desktop-file-utils and
# shared-mime-info; xdg-utils opens outside links of the manual in a browser.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VENDOR "QOR Project")
set(CPACK_PACKAGE_CONTACT "${QOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data tool for paperless chart recorders (NHD/UHD files, Modbus)")
set(CPACK_PACKAGE_DESCRIPTION "QOR opens the NHD and UHD history files of industrial paperless chart
recorders and shows them as trend, grid, polar and bar views. It records live
samples over Modbus RTU or Modbus TCP, downloads a recorder's history, and
exports, prints and merges the data. qor-cli does the same from scripts;
qor-recsim simulates recorders.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RPM_PACKAGE_LICENSE "${QOR_LICENSE}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qorproject.org/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QOR_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, shared-mime-info, desktop-file-utils, hicolor-icon-theme, xdg-utils, bash-completion")
if(QOR_PYTHON)
  # The module is an extra for those who analyse in Python: the programs run without
  # Python, so python3 and numpy are recommended, not required; pandas is suggested
  # for File.to_pandas. The module is built for one Python version.
  set(QOR_PY_VERSION "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
  math(EXPR QOR_PY_NEXT_MINOR "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, python3 (>= ${QOR_PY_VERSION}), python3 (<< ${Python_VERSION_MAJOR}.${QOR_PY_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

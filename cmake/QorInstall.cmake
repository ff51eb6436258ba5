# Installation (cmake --install, make install PREFIX=...) and the Debian package
# (make package). Layout under the prefix:
#   bin/qor, bin/qor-cli, bin/qor-recsim
#   share/qor/locale/<lang>/LC_MESSAGES/QOR.mo   catalogues (found from bin/ by the program)
#   share/qor/manual/                            the user manual (Help, F1)
#   share/applications/qor.desktop, share/icons/hicolor/*/apps/qor.*,
#   share/mime/packages/qor.xml                  desktop entry, icon, NHD/UHD types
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

# Debian package: dependencies from the shared libraries the programs link
# (dpkg-shlibdeps); the desktop and MIME databases are refreshed by the triggers of
# desktop-file-utils and shared-mime-info.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VENDOR "QOR developers")
set(CPACK_PACKAGE_CONTACT "QOR developers <qor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Data tool for paperless chart recorders (NHD/UHD history files, Modbus)")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, fonts-wqy-microhei")
if(QOR_PYTHON)
  # The module is an extra for those who analyse in Python: the programs run without
  # Python, so python3 and numpy are recommended, not required; pandas is suggested
  # for File.to_pandas.
  # The module is built for one Python version.
  set(QOR_PY_VERSION "${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}")
  math(EXPR QOR_PY_NEXT_MINOR "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, python3 (>= ${QOR_PY_VERSION}), python3 (<< ${Python_VERSION_MAJOR}.${QOR_PY_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

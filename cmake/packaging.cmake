# Installing the two programs with their manual pages, and the Debian package:
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS TovixCFG TovixRead RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go in compressed, as Debian wants them; -n keeps the gzip
# header free of names and times, so the package is the same on every build.
set(tovix_manual_pages TovixCFG.1 TovixRead.1)
find_program(TOVIX_GZIP gzip)
if(TOVIX_GZIP)
  set(compressed_pages)
  foreach(page IN LISTS tovix_manual_pages)
    set(source ${PROJECT_SOURCE_DIR}/man/${page})
    set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${TOVIX_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed_pages ${compressed})
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
  install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  list(TRANSFORM tovix_manual_pages PREPEND ${PROJECT_SOURCE_DIR}/man/)
  install(FILES ${tovix_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(TOVIX_PACKAGE_MAINTAINER "Tovix developers <tovix@example.org>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME tovix)
set(CPACK_PACKAGE_VENDOR "Tovix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOVIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "set-up kit for USR HST and Dual Standard modems used with TovixHST")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The summary above is the first line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "TovixCFG asks fourteen one-key questions on a full 80 x 25 screen, shows
the modem's DIP-switch chart and writes the modem command fragments to
tovix.cfg in the current directory. TovixRead checks that file and shows
it in words and colour. Both need a terminal of 80 columns and 25 rows.")
# The dependencies come from the libraries the programs link against.
find_program(TOVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TOVIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)

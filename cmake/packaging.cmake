# Installing the two programs with their manual pages, and the Debian package:
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS TovixCFG TovixRead RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) also drops
# the compilers' version notes, which the programs do not need.
if(CMAKE_OBJCOPY)
  foreach(program TovixCFG TovixRead)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section .comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\")
endif()")
  endforeach()
endif()

set(TOVIX_PACKAGE_MAINTAINER "Tovix developers <tovix@example.org>"
  CACHE STRING "Maintainer named in the Debian package")

# The licence and the changelog in the forms Debian reads, written here
# from LICENSE and CHANGELOG.md: the machine-readable copyright file around
# the licence's text, and a Debian changelog of the same entries.
include(${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake)
set(tovix_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/tovix)
tovix_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/doc/copyright)
tovix_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/doc/changelog
  tovix ${PROJECT_VERSION} "${TOVIX_PACKAGE_MAINTAINER}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${tovix_doc_dir})

# Manual pages and the changelog go in compressed, as Debian wants them; -n
# keeps the gzip header free of names and times, so the package is the same
# on every build.
set(tovix_compressed_files
  ${PROJECT_SOURCE_DIR}/man/TovixCFG.1 ${CMAKE_INSTALL_MANDIR}/man1
  ${PROJECT_SOURCE_DIR}/man/TovixRead.1 ${CMAKE_INSTALL_MANDIR}/man1
  ${PROJECT_BINARY_DIR}/doc/changelog ${tovix_doc_dir})
find_program(TOVIX_GZIP gzip)
set(tovix_compressed)
while(tovix_compressed_files)
  list(POP_FRONT tovix_compressed_files source destination)
  get_filename_component(name ${source} NAME)
  if(TOVIX_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/compressed
      COMMAND ${TOVIX_GZIP} -9 -n -c ${source} > ${compressed}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND tovix_compressed ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endwhile()
if(tovix_compressed)
  add_custom_target(compressed_docs ALL DEPENDS ${tovix_compressed})
endif()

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
  # The C++ run-time is linked in: the C library is the only one loaded.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

include(CPack)

# Installing Kervia like any other desktop program, and its Debian package.
#
# The programs, the library and the desktop integration (desktop entry, MIME
# types, icons) are installed by the folders that build them; this file adds
# what belongs to no single target: the udev rule for the machine's USB port,
# the manual pages, and the CPack settings for `cpack -G DEB`.

# The udev rule goes to KERVIA_UDEV_RULES_DIR (cmake/Rpath.cmake).
if(TARGET morvaneusb)
  install(FILES ${CMAKE_SOURCE_DIR}/src/usb/70-morvane.rules DESTINATION ${KERVIA_UDEV_RULES_DIR})
endif()

# Manual pages, compressed as distributions ship them where gzip is at hand.
set(_pages kervia-convert.1)
if(TARGET kervia)
  list(APPEND _pages kervia.1)
endif()
if(TARGET morvane-sim)
  list(APPEND _pages morvane-sim.1)
endif()
find_program(KERVIA_GZIP gzip)
set(_installed_pages)
foreach(_page IN LISTS _pages)
  set(_source ${CMAKE_SOURCE_DIR}/res/man/${_page})
  if(KERVIA_GZIP)
    set(_out ${CMAKE_BINARY_DIR}/man/${_page}.gz)
    add_custom_command(OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DIN=${_source} -DOUT=${_out} -DGZIP=${KERVIA_GZIP}
              -P ${CMAKE_CURRENT_LIST_DIR}/GzipFile.cmake
      DEPENDS ${_source} ${CMAKE_CURRENT_LIST_DIR}/GzipFile.cmake
      COMMENT "Compressing manual page ${_page}" VERBATIM)
    list(APPEND _installed_pages ${_out})
  else()
    list(APPEND _installed_pages ${_source})
  endif()
endforeach()
add_custom_target(kervia_man_pages ALL DEPENDS ${_installed_pages})
install(FILES ${_installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
unset(_pages)
unset(_installed_pages)

# ---------------------------------------------------------------- Debian package
# `cpack -G DEB` in the build folder makes kervia_<version>_<arch>.deb, laid out
# under /usr. The run-time libraries are found by dpkg-shlibdeps where it is
# installed (dpkg-dev); cmake/CPackProject.cmake falls back to a fixed list
# where it is not. What no program links to is named here: the CJK font the
# Chinese texts are drawn with and the GL driver the preview draws through.
set(CPACK_PACKAGE_NAME kervia)
set(CPACK_PACKAGE_VENDOR "Kervia")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(NOT DEFINED CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Kervia developers <kervia@localhost>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts HPGL and G-code drawings into carving machine jobs")
set(CPACK_PACKAGE_DESCRIPTION
    "Kervia converts HPGL plots (*.plt) and G-code programs (*.nc, *.cnc) into\n"
    "the pulse-counted job files of a carving machine, previews the tool path\n"
    "and talks to the machine over USB. The package holds the desktop program,\n"
    "the command-line converter kervia-convert, the MorvaneUsb library with its\n"
    "header, a machine simulator and the udev rule that gives the person at the\n"
    "desktop access to the machine.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME kervia)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
if(TARGET kervia)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, libgl1")
endif()
# Used by cmake/CPackProject.cmake when dpkg-shlibdeps cannot be run.
set(KERVIA_DEB_LINKED_DEPENDS "libc6, libstdc++6, libgcc-s1")
if(TARGET kervia)
  string(APPEND KERVIA_DEB_LINKED_DEPENDS
         ", libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libqt6opengl6 (>= 6.2), libqt6openglwidgets6 (>= 6.2)")
endif()
if(TARGET morvaneusb)
  string(APPEND KERVIA_DEB_LINKED_DEPENDS ", libusb-1.0-0 (>= 2:1.0.16)")
endif()

# The maintainer scripts make udev take up the rule for a machine that is
# already plugged in, and drop it on removal; a dpkg trigger refreshes the
# linker cache for libmorvaneusb. (Given the scripts, CPack writes no
# ldconfig calls of its own.)
set(KERVIA_USB_VENDOR "")
if(TARGET morvaneusb)
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/usb/70-morvane.rules _rule REGEX "idVendor}==\"[0-9a-fA-F]+\"")
  if(_rule MATCHES "idVendor}==\"([0-9a-fA-F]+)\"")
    set(KERVIA_USB_VENDOR ${CMAKE_MATCH_1})
  endif()
  unset(_rule)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
foreach(_script postinst postrm triggers)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/${_script} ${CMAKE_BINARY_DIR}/deb/${_script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/${_script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in ${CMAKE_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProject.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)

# Install locations that must be known before any target or test is made
# (included right after GNUInstallDirs): where the programs look for
# libmorvaneusb, and where the udev rule goes.
#
# The build tree keeps programs in bin/ and libraries in lib/, and so does an
# installed tree (prefix/bin, prefix/lib or prefix/lib/<multiarch>). A run path
# relative to the program ($ORIGIN) finds the library in both, wherever the
# tree is moved or unpacked, without LD_LIBRARY_PATH.

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(CMAKE_INSTALL_RPATH "${CMAKE_INSTALL_LIBDIR}")
else()
  # From the bin folder to the lib folder, both under the same prefix.
  file(RELATIVE_PATH _kervia_bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${_kervia_bin_to_lib}")

  # When the build tree is laid out like the installed one (bin/ beside lib/),
  # programs are linked with the installed run path from the start and need
  # no rewriting at install. A path that is rewritten gets an empty entry at
  # its end in the build tree, which makes the loader search the working
  # directory too.
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY AND CMAKE_LIBRARY_OUTPUT_DIRECTORY)
    file(RELATIVE_PATH _kervia_build_bin_to_lib "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    if(_kervia_build_bin_to_lib STREQUAL _kervia_bin_to_lib)
      set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
    endif()
    unset(_kervia_build_bin_to_lib)
  endif()
  unset(_kervia_bin_to_lib)
endif()

# udev reads its rules from lib/udev/rules.d under /usr (and from /etc); a
# build installed under /usr/local needs -DKERVIA_UDEV_RULES_DIR=/etc/udev/rules.d
# or a copy of the rule there for it to take effect.
set(KERVIA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Folder of udev rules, relative to the install prefix or absolute")

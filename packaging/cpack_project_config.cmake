# Read by cpack for each generator: the Debian package only makes sense with the
# paths the program and its units expect.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_KELMOTRA_PACKAGE_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "kelmotra: the Debian package needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
    "(this build uses ${CPACK_KELMOTRA_PACKAGE_PREFIX})")
endif()

# The library dependencies differ between Debian releases; only dpkg-shlibdeps
# on the release that builds the package names them right.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_KELMOTRA_DPKG_SHLIBDEPS)
  message(FATAL_ERROR
    "kelmotra: the Debian package needs dpkg-shlibdeps to name this release's libraries "
    "(apt-get install dpkg-dev, then configure the build again)")
endif()

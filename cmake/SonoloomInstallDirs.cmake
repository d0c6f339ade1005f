# Where `cmake --install` and the Debian package put things, relative to the prefix.
#
#   bin/                         sonoloom-denoise
#   lib/                         libSonoloomSDK.so, libSonoloomDenoise.so, pkgconfig/,
#                                cmake/SonoloomSDK/, cmake/SonoloomDenoise/
#   lib/sonoloom/plugins/        libSonoloomRNNoise.so, libSonoloomDenoiseVad.so
#   include/sonoloom/            the SDK headers
#   share/man/man1/              sonoloom-denoise.1
#   lib/python3/dist-packages/   the Python package sonoloom (Debian's layout)
include(GNUInstallDirs)

set(SONOLOOM_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/sonoloom/plugins" CACHE STRING
    "Where the plug-in and the tool's voice-activity module go, relative to the prefix")
# Debian's python3 looks here under /usr, for any architecture (not under the multiarch libdir).
set(SONOLOOM_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
    "Where the Python package sonoloom goes, relative to the prefix")
set(SONOLOOM_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/SonoloomSDK" CACHE STRING
    "Where the SonoloomSDK CMake package goes, relative to the prefix")
set(SONOLOOM_INSTALL_DENOISE_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/SonoloomDenoise" CACHE STRING
    "Where the SonoloomDenoise CMake package goes, relative to the prefix")
set(SONOLOOM_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where sonoloom-sdk.pc goes, relative to the prefix")

# The installed tree is relocatable: the tool finds the SDK and the plug-in from its own location,
# through these paths relative to bin/ (any fixed prefix stands in for the real one).
function(sonoloom_relative_install_path variable from to)
  file(RELATIVE_PATH relative "/prefix/${from}" "/prefix/${to}")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  set(${variable} "${relative}" PARENT_SCOPE)
endfunction()
sonoloom_relative_install_path(SONOLOOM_BIN_TO_LIBDIR "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}")
sonoloom_relative_install_path(SONOLOOM_BIN_TO_PLUGINDIR "${CMAKE_INSTALL_BINDIR}"
                               "${SONOLOOM_INSTALL_PLUGINDIR}")

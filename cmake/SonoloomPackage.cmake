# What other projects consume: the SonoloomSDK CMake package, sonoloom-sdk.pc, the man page and
# the Debian package. Install locations are in SonoloomInstallDirs.cmake.
include(CMakePackageConfigHelpers)

set(package_dir "${PROJECT_BINARY_DIR}/package")

# find_package(SonoloomSDK): Sonoloom::SDK (library and headers), Sonoloom::Denoise (the denoising
# library, from the package below) and Sonoloom::RNNoise (the plug-in file, for loading), the same
# names as in a build that adds this project as a subproject.
install(EXPORT SonoloomSDKTargets NAMESPACE Sonoloom:: FILE SonoloomSDKTargets.cmake
        DESTINATION "${SONOLOOM_INSTALL_CMAKEDIR}" COMPONENT development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/SonoloomSDKConfig.cmake.in"
                              "${package_dir}/SonoloomSDKConfig.cmake"
                              INSTALL_DESTINATION "${SONOLOOM_INSTALL_CMAKEDIR}"
                              PATH_VARS SONOLOOM_INSTALL_PLUGINDIR SONOLOOM_INSTALL_DENOISE_CMAKEDIR)
# find_package(SonoloomDenoise): Sonoloom::Denoise, Sonoloom::AudioFile and Sonoloom::DenoiseFile,
# for programs that denoise or read and write audio files and have no business with the SDK (the library finds and
# loads the plug-in itself).
if(TARGET SonoloomDenoise)
  # The file library is a part of the same package.
  if(TARGET SonoloomAudioFile)
    install(EXPORT SonoloomAudioFileTargets NAMESPACE Sonoloom:: FILE SonoloomAudioFileTargets.cmake
            DESTINATION "${SONOLOOM_INSTALL_DENOISE_CMAKEDIR}" COMPONENT development)
  endif()
  install(EXPORT SonoloomDenoiseTargets NAMESPACE Sonoloom:: FILE SonoloomDenoiseTargets.cmake
          DESTINATION "${SONOLOOM_INSTALL_DENOISE_CMAKEDIR}" COMPONENT development)
  # And the file denoiser, on both.
  if(TARGET SonoloomDenoiseFile)
    install(EXPORT SonoloomDenoiseFileTargets NAMESPACE Sonoloom:: FILE SonoloomDenoiseFileTargets.cmake
            DESTINATION "${SONOLOOM_INSTALL_DENOISE_CMAKEDIR}" COMPONENT development)
  endif()
  configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/SonoloomDenoiseConfig.cmake.in"
                                "${package_dir}/SonoloomDenoiseConfig.cmake"
                                INSTALL_DESTINATION "${SONOLOOM_INSTALL_DENOISE_CMAKEDIR}")
  write_basic_package_version_file("${package_dir}/SonoloomDenoiseConfigVersion.cmake"
                                   VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
  install(FILES "${package_dir}/SonoloomDenoiseConfig.cmake"
                "${package_dir}/SonoloomDenoiseConfigVersion.cmake"
          DESTINATION "${SONOLOOM_INSTALL_DENOISE_CMAKEDIR}" COMPONENT development)
endif()
# 0.x releases make no promise across minor versions.
write_basic_package_version_file("${package_dir}/SonoloomSDKConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${package_dir}/SonoloomSDKConfig.cmake" "${package_dir}/SonoloomSDKConfigVersion.cmake"
        DESTINATION "${SONOLOOM_INSTALL_CMAKEDIR}" COMPONENT development)

# pkg-config, relocatable like the rest: the prefix is found from the .pc file's own place.
sonoloom_relative_install_path(SONOLOOM_PKGCONFIG_TO_PREFIX "${SONOLOOM_INSTALL_PKGCONFIGDIR}" "")
string(REGEX REPLACE "/$" "" SONOLOOM_PKGCONFIG_TO_PREFIX "${SONOLOOM_PKGCONFIG_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/sonoloom-sdk.pc.in" "${package_dir}/sonoloom-sdk.pc"
               @ONLY)
install(FILES "${package_dir}/sonoloom-sdk.pc" DESTINATION "${SONOLOOM_INSTALL_PKGCONFIGDIR}"
        COMPONENT development)
if(TARGET SonoloomDenoise)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/sonoloom-denoise.pc.in"
                 "${package_dir}/sonoloom-denoise.pc" @ONLY)
  install(FILES "${package_dir}/sonoloom-denoise.pc" DESTINATION "${SONOLOOM_INSTALL_PKGCONFIGDIR}"
          COMPONENT development)
endif()

if(TARGET sonoloom-denoise)
  # Written at build time (tools/CMakeLists.txt), from the option table.
  install(FILES "${SONOLOOM_DENOISE_MAN_PAGE}"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT runtime)
endif()

# `cpack -G DEB` in the build tree: one package with everything above (the Python package too),
# installed under /usr.
set(CPACK_PACKAGE_NAME "sonoloom-rnnoise")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Sonoloom RNNoise developers")
set(CPACK_PACKAGE_CONTACT "Sonoloom RNNoise developers <sonoloom-rnnoise@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "RNNoise voice noise filter plug-in for the Sonoloom SDK, and sonoloom-denoise")
set(CPACK_PACKAGE_DESCRIPTION
    "libSonoloomRNNoise.so registers the RNNoise extension with the Sonoloom host SDK. The package \
also holds the SDK stand-in libSonoloomSDK.so with its headers, CMake package and pkg-config file, \
libSonoloomDenoise.so, which denoises audio streams for other programs, sonoloom-denoise, \
which removes background noise from speech recordings, and the Python package sonoloom when \
it was built.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
# The libraries the tool, the SDK and the plug-in are linked against; RNNoise comes from the
# distribution (librnnoise0), as scripts/setup installs it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librnnoise0, libsndfile1, libmpg123-0, libsoxr0, libavformat59, libavcodec59, libavutil57, libswresample4, libc6, libstdc++6, libgcc-s1")
# The Python package's _core is built for this one Python minor version; NumPy is loaded at run
# time, any version of Debian's.
if(TARGET SonoloomPython)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3 (>= ${SONOLOOM_PYTHON_VERSION}~), "
         "python3 (<< ${SONOLOOM_PYTHON_NEXT_VERSION}), python3-numpy")
endif()
# libSonoloomSDK.so has no soversion (hosts load it by its plain name), so there is no shlibs file
# to generate; the trigger keeps the loader cache current.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/deb/triggers"
    "${PROJECT_SOURCE_DIR}/packaging/deb/prerm")
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/;/\\\\.cache/")
include(CPack)

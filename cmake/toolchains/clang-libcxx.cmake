# clang with LLVM's C++ runtime (libc++, libc++abi) instead of libstdc++: on Android the plug-in
# shares libc++ with its host, so the libcxx tree builds everything on it here on Linux. The runtime
# is the toolchain's choice, like the NDK's ANDROID_STL, so it goes into every compile and link.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-stdlib=libc++")
endforeach()

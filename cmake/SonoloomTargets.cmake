# Per-target build settings shared by every target of the project.

# C++17, warnings (errors when SONOLOOM_WARNINGS_AS_ERRORS), and the sanitizer of this build tree.
function(sonoloom_configure_target target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                                             -Wno-sign-conversion -Wnon-virtual-dtor)
    if(SONOLOOM_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  sonoloom_apply_sanitizer(${target})
endfunction()

function(sonoloom_apply_sanitizer target)
  if(SONOLOOM_SANITIZE STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  elseif(SONOLOOM_SANITIZE STREQUAL "thread")
    set(flags -fsanitize=thread -fno-omit-frame-pointer)
  elseif(SONOLOOM_SANITIZE STREQUAL "")
    return()
  else()
    message(FATAL_ERROR "SONOLOOM_SANITIZE must be empty, 'address' or 'thread'")
  endif()
  target_compile_options(${target} PRIVATE ${flags})
  target_link_options(${target} PRIVATE ${flags})
  # clang links its sanitizer runtime into executables only, so a shared library's references to
  # it stay undefined until then; this lifts an earlier --no-undefined for such libraries.
  get_target_property(type ${target} TYPE)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:-z,undefs")
  endif()
endfunction()

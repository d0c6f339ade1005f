# The installed tree as others meet it (label "install"): tests/consumer/check-install installs
# this build into a temporary prefix, builds tests/consumer against it with find_package and as a
# subproject, and runs the installed sonoloom-denoise; the .deb check installs the Debian package
# system-wide and removes it again, so it runs alone and only as root (skipped otherwise).
if(NOT TARGET sonoloom-denoise)
  return()
endif()

set(check_install "${PROJECT_SOURCE_DIR}/tests/consumer/check-install")
set(compilers "${CMAKE_C_COMPILER}" "${CMAKE_CXX_COMPILER}")
add_test(NAME install.prefix
         COMMAND bash "${check_install}" prefix "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}" ${compilers})
add_test(NAME install.deb
         COMMAND bash "${check_install}" deb "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}" ${compilers})
set_tests_properties(install.prefix install.deb PROPERTIES LABELS install TIMEOUT 900)
# Alone: install.prefix builds a project of its own, which would slow the timed tests beside it,
# and install.deb changes the system.
set_tests_properties(install.prefix install.deb PROPERTIES RUN_SERIAL TRUE)
set_tests_properties(install.deb PROPERTIES SKIP_RETURN_CODE 77)

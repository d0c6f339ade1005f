# SONOLOOM_PYTHON_DEFAULT: build the Python package by default when this is the top project, not a
# sanitizer tree (the interpreter would have to preload the sanitizer's runtime), and pybind11 and
# Python's headers are there. Debian's own interpreter unless the caller names one: the package
# is for /usr/bin/python3 and its python3-numpy, whatever else is first on PATH.
set(SONOLOOM_PYTHON_DEFAULT OFF)
if(NOT SONOLOOM_MASTER_PROJECT OR ANDROID OR NOT SONOLOOM_SANITIZE STREQUAL "")
  return()
endif()
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the package is built for")
endif()
find_package(Python3 3.11 QUIET COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 2.10 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(SONOLOOM_PYTHON_DEFAULT ON)
endif()

# What makes two builds of the same commit give the same bytes, wherever the source lies and
# whenever it is built. Included by the top CMakeLists.txt before any target is made.
#
# FLASHER_SOURCE_DATE_EPOCH is the one time that the packages carry: SOURCE_DATE_EPOCH from the
# environment when it is set (dpkg-buildpackage sets it, scripts/package-deb.sh to the last
# commit's time), otherwise the last commit's time from git. Without either (a source tree
# that is not a git checkout, with no SOURCE_DATE_EPOCH) it stays empty, and the packages carry
# the times of the build.
#
# Where that time ends up:
# - the PE header of every Windows executable and DLL that strip writes (binutils takes the
#   time from SOURCE_DATE_EPOCH, and takes the clock otherwise): the MinGW runtime DLLs
#   stripped at configure time (package-windows.cmake), and the program and the launcher that
#   CPack strips while it installs them (cmake/cpack/project-config.cmake sets the variable for
#   CPack);
# - the file times in the .zip, the .tar.gz and the installer, and the bill of materials'
#   creation time (cmake/sbom.cmake).
# The linker itself writes no time into the build's own executables (--no-insert-timestamp).
#
# Paths: __FILE__ names a file relative to the source folder (-fmacro-prefix-map), and the
# debugging information of a release build names no build or source folder. The program's
# other builds keep their full paths in the debugging information, for the debugger.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(FLASHER_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(FLASHER_SOURCE_DATE_EPOCH "")
    find_package(Git QUIET)
    if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                        OUTPUT_VARIABLE FLASHER_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
endif()
if(NOT FLASHER_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(STATUS "Package time: none (no SOURCE_DATE_EPOCH, no git): the packages carry the "
                   "times of the build")
    set(FLASHER_SOURCE_DATE_EPOCH "")
else()
    # For what configure itself runs (strip, package-windows.cmake).
    set(ENV{SOURCE_DATE_EPOCH} "${FLASHER_SOURCE_DATE_EPOCH}")
    string(TIMESTAMP package_time "%Y-%m-%dT%H:%M:%SZ" UTC)
    message(STATUS "Package time (SOURCE_DATE_EPOCH): ${FLASHER_SOURCE_DATE_EPOCH}, ${package_time}")
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
                        "$<$<CONFIG:Release,MinSizeRel>:-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                        "$<$<CONFIG:Release,MinSizeRel>:-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()
if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
endif()

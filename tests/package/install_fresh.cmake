# cmake -DBUILD_DIR=<build dir> -DPREFIX=<folder> -P install_fresh.cmake
# Installs the build into an emptied PREFIX, so that no file of an earlier install lingers.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

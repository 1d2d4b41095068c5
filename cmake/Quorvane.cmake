# Shared target helpers. Every subsystem library globs its own folder, so adding a
# unit never means editing a CMakeLists.txt.

option(QV_UNITY "Unity builds of the libraries and test programs" ON)
# clang gains much from precompiled headers; g++ spends longer making them than it saves.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(qv_pch_default ON)
else()
  set(qv_pch_default OFF)
endif()
option(QV_PCH "Precompiled Qt and standard headers" ${qv_pch_default})

# The headers nearly every unit includes; precompiled once per target.
set(QV_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <cstdint> <functional> <limits> <map>
    <memory> <mutex> <optional> <string> <vector>
    <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QString> <QStringList>)

# Test programs are built for speed of building: unoptimised, with line tables only
# (enough for a backtrace). The libraries they test keep the build type's flags.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QV_TEST_FLAGS -O0 -gline-tables-only)
else()
  # In a unity batch g++ takes each test file for a header and warns of its fixtures
  # in anonymous namespaces.
  set(QV_TEST_FLAGS -O0 -g1 -Wno-subobject-linkage)
endif()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# qv_build_cost(<target> [UNITY] [PCH <extra headers...>]): precompiled headers, and
# unity batches where asked. A file whose file-local names clash with a neighbour's in
# its batch opts out with the source property SKIP_UNITY_BUILD_INCLUSION.
function(qv_build_cost target)
  cmake_parse_arguments(ARG "UNITY" "" "PCH" ${ARGN})
  if(QV_PCH)
    target_precompile_headers(${target} PRIVATE ${QV_PCH_HEADERS} ${ARG_PCH})
  endif()
  if(QV_UNITY AND ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# qv_add_library(<target> <folder> [DEPS <targets...>]). A layer whose folder holds no
# unit yet makes no target, so its first unit needs no CMake edit.
function(qv_add_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  qv_warnings(${target})
  qv_build_cost(${target} UNITY)
endfunction()

# qv_add_test(<subsystem-folder> [MAIN <target>] [DEPS <targets...>]): one test program
# per subsystem, registered with CTest one test per suite, labelled by subsystem. MAIN
# names an object library whose main() replaces the core's (the widget tests').
function(qv_add_test subsystem)
  cmake_parse_arguments(ARG "" "MAIN" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${subsystem}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.h")
  if(NOT sources)
    return()
  endif()
  set(target "test_${name}")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_MAIN} qv_testmain ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}")
  qv_warnings(${target})
  target_compile_options(${target} PRIVATE ${QV_TEST_FLAGS})
  # Test files are batched under g++ only, where a precompiled header does not pay:
  # clang still builds each file alone, so a file that leans on its neighbours in a
  # batch (their includes, helpers or using-directives) fails there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    qv_build_cost(${target} UNITY PCH <gtest/gtest.h>)
  else()
    qv_build_cost(${target} PCH <gtest/gtest.h>)
  endif()
  # The suites are listed when ctest starts (QvTestSuites.cmake), not at build time,
  # so building never runs a test program.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QV_PROGRAM \"$<TARGET_FILE:${target}>\")
set(QV_PREFIX \"${name}.\")
set(QV_LABEL \"${name}\")
set(QV_TIMEOUT 600)
set(QV_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/QvTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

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

# lld links several times faster than the system's linker, above all the programs with
# debug information; where it is missing the build links as before.
option(QV_LLD "Link with lld where it is installed" ON)
find_program(QV_LLD_PROGRAM ld.lld)
if(QV_LLD AND QV_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# __FILE__ and the debug information name files relative to the checkout, so ccache
# (whose base_dir is the checkout) serves a clone at another path from the same entries:
# the unity batches include their files by absolute path.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# One precompiled header per kind of target, made once and reused by every target of
# that kind: "lib" for the libraries and the fuzz targets (the build's own flags),
# "test" for the test programs (QV_TEST_FLAGS, GoogleTest). Clang accepts it for a
# target with more definitions than its maker, only not with a differing one.
function(qv_pch_maker kind)
  set(maker "qv_pch_${kind}")
  if(TARGET ${maker})
    return()
  endif()
  set(source "${PROJECT_BINARY_DIR}/${maker}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The unit that makes the shared precompiled header.\n")
  add_library(${maker} OBJECT "${source}")
  set_target_properties(${maker} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${maker} PRIVATE Qt6::Core)
  if(kind STREQUAL "test")
    target_link_libraries(${maker} PRIVATE GTest::gtest)
    target_compile_options(${maker} PRIVATE ${QV_TEST_FLAGS})
    target_precompile_headers(${maker} PRIVATE ${QV_PCH_HEADERS} <gtest/gtest.h>)
  else()
    target_precompile_headers(${maker} PRIVATE ${QV_PCH_HEADERS})
  endif()
endfunction()

# qv_build_cost(<target> [UNITY] [PCH_FROM lib|test] [PCH <extra headers...>]):
# precompiled headers (shared by kind with PCH_FROM, the target's own with PCH), and
# unity batches where asked. A file whose file-local names clash with a neighbour's in
# its batch opts out with the source property SKIP_UNITY_BUILD_INCLUSION.
function(qv_build_cost target)
  cmake_parse_arguments(ARG "UNITY" "PCH_FROM" "PCH" ${ARGN})
  if(QV_PCH AND ARG_PCH_FROM)
    qv_pch_maker(${ARG_PCH_FROM})
    target_precompile_headers(${target} REUSE_FROM qv_pch_${ARG_PCH_FROM})
  elseif(QV_PCH)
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
  qv_build_cost(${target} UNITY PCH_FROM lib)
endfunction()

# qv_add_test(<subsystem-folder> [MAIN <target>] [COST <seconds>] [DEPS <targets...>]):
# one test program per subsystem, registered with CTest one test per suite, labelled by
# subsystem. MAIN names an object library whose main() replaces the core's (the widget
# tests'). COST: the seconds each of its suites takes at least under the sanitizers, so
# ctest starts them early (see QvTestSuites.cmake).
function(qv_add_test subsystem)
  cmake_parse_arguments(ARG "" "MAIN;COST" "DEPS" ${ARGN})
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  string(REPLACE "/" "_" name "${subsystem}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.h")
  # The folder's test kit is a library of its own (qv_add_testkit).
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/support/")
  if(NOT sources)
    return()
  endif()
  set(target "test_${name}")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_MAIN} qv_testmain ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}")
  qv_warnings(${target})
  target_compile_options(${target} PRIVATE ${QV_TEST_FLAGS})
  # Test files are batched as the libraries are: a batch parses the project's headers
  # and instantiates GoogleTest's templates once for its eight files, which halves the
  # sanitizer build's compile time of the tests.
  qv_build_cost(${target} UNITY PCH_FROM test)
  # The suites are listed when ctest starts (QvTestSuites.cmake), not at build time,
  # so building never runs a test program.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QV_PROGRAM \"$<TARGET_FILE:${target}>\")
set(QV_PREFIX \"${name}.\")
set(QV_LABEL \"${name}\")
set(QV_TIMEOUT 600)
set(QV_COST ${ARG_COST})
set(QV_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/QvTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# qv_add_testkit(<layer> [SOURCES <more...>] [INCLUDES <more folders...>] [DEPS <targets...>]):
# tests/<layer>/support as the layer's test kit qv_<layer>_testkit (header-only kits are
# interface libraries), the folder a PUBLIC include directory. A test program or tool
# links the kits it needs; none compiles another folder's support units.
function(qv_add_testkit layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEPS" ${ARGN})
  set(target "qv_${layer}_testkit")
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${layer}/support")
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
  list(APPEND sources ${ARG_SOURCES})
  set(units ${sources})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  if(units)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${folder}" ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    qv_warnings(${target})
  else()
    add_library(${target} INTERFACE ${sources})
    target_include_directories(${target} INTERFACE "${folder}" ${ARG_INCLUDES})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# A folder of stand-ins for every Qt Widgets header, each an #error, searched before
# all others by the widget-free libraries: a unit of one that includes a widget header
# fails to build with a message that says why, also once a dependency brings the real
# headers within reach. Made once per build folder from the Qt in use.
function(qv_widget_fence out_dir)
  set(fence "${PROJECT_BINARY_DIR}/qv_widget_fence")
  # <QWidget> and <QtWidgets> from the first, <QtWidgets/QWidget> from the second.
  set(${out_dir} "${fence}/flat" "${fence}/nested" PARENT_SCOPE)
  if(EXISTS "${fence}/.made-${Qt6_VERSION}")
    return()
  endif()
  get_target_property(widget_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(headers "")
  foreach(dir IN LISTS widget_dirs)
    get_filename_component(name "${dir}" NAME)
    if(name STREQUAL "QtWidgets")
      file(GLOB dir_headers RELATIVE "${dir}" "${dir}/*")
      list(APPEND headers ${dir_headers})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  if(NOT headers)
    message(FATAL_ERROR "No Qt Widgets headers found to fence the widget-free libraries off from")
  endif()
  foreach(header IN LISTS headers)
    set(text "#error \"<${header}> is a Qt Widgets header: a widget-free (_core) library includes none; the window belongs in the area's window library\"\n")
    file(WRITE "${fence}/flat/${header}" "${text}")
    file(WRITE "${fence}/nested/QtWidgets/${header}" "${text}")
  endforeach()
  file(WRITE "${fence}/.made-${Qt6_VERSION}" "")
endfunction()

# qv_add_view_area(<area> [DEPS <targets...>]): the libraries of one views area, each
# made when its folder holds a unit.
#   src/views/<area>_core -> qv_views_<area>_core: no Qt Widgets (fenced, see above);
#   src/views/<area>      -> qv_views_<area>: the windows, over the core and qv_ui.
# Both link DEPS; units include each other by path from src/ ("views/<area>/X.h").
# Their tests (tests/views/<area>_core, tests/views/<area>) are made from the list of
# areas this keeps (QV_VIEW_AREAS).
function(qv_add_view_area area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(core "qv_views_${area}_core")
  set(windows "qv_views_${area}")
  qv_add_library(${core} views/${area}_core DEPS ${ARG_DEPS})
  if(TARGET ${core})
    qv_widget_fence(fence)
    target_include_directories(${core} BEFORE PRIVATE ${fence})
    target_include_directories(${core} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  endif()
  qv_add_library(${windows} views/${area} DEPS $<TARGET_NAME_IF_EXISTS:${core}> qv_ui ${ARG_DEPS})
  if(TARGET ${windows})
    target_include_directories(${windows} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_VIEW_AREAS ${area})
endfunction()

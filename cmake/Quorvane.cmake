# Shared target helpers. Every subsystem library globs its own folder, so adding a
# unit never means editing a CMakeLists.txt.

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
endfunction()

# qv_add_test(<subsystem-folder> [DEPS <targets...>]): one test executable per subsystem.
function(qv_add_test subsystem)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${subsystem}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.h")
  if(NOT sources)
    return()
  endif()
  set(target "test_${name}")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE qv_testmain ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}")
  qv_warnings(${target})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    LABELS "${name}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_SHARED_DIR=${QV_SHARED_DIR}"
    TIMEOUT 600)
endfunction()

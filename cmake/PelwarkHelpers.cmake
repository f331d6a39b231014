# Shared build helpers for every area of the tree.

# add_subdirectory() for each child of <parent> that has a CMakeLists.txt, in name order.
function(pelwark_add_subdirectories parent)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${parent}
       ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# Sources of a directory for this target platform: every *.cpp, where files ending in
# _win.cpp build only for Windows and files ending in _posix.cpp only elsewhere.
function(pelwark_platform_sources out dir)
  file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(picked)
  foreach(f ${all})
    if(f MATCHES "_win\\.cpp$")
      if(WIN32)
        list(APPEND picked ${f})
      endif()
    elseif(f MATCHES "_posix\\.cpp$")
      if(NOT WIN32)
        list(APPEND picked ${f})
      endif()
    else()
      list(APPEND picked ${f})
    endif()
  endforeach()
  list(SORT picked)
  set(${out} ${picked} PARENT_SCOPE)
endfunction()

# Under cross compilation every Windows test runs through Wine, in a prefix inside the build tree.
macro(pelwark_setup_wine_emulator)
  find_program(PELWARK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT PELWARK_WINE)
    find_program(PELWARK_WINE NAMES wine64 wine)
  endif()
  if(NOT PELWARK_WINE)
    message(WARNING "Wine not found: Windows tests cannot run")
    set(PELWARK_WINE wine)
  endif()
  set(PELWARK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(PELWARK_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELWARK_WINE_RUN})
endmacro()

macro(pelwark_setup_googletest)
  set(PELWARK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  if(EXISTS ${PELWARK_GTEST_SOURCE}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${PELWARK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    include(GoogleTest)
  else()
    message(FATAL_ERROR "GoogleTest source not found at ${PELWARK_GTEST_SOURCE} (Debian package googletest)")
  endif()
endmacro()

# pelwark_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# One GoogleTest executable whose cases become separate CTest tests (under Wine when cross built).
function(pelwark_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# A test that the Windows binary of <target> imports nothing but system DLLs.
function(pelwark_check_imports target)
  if(WIN32 AND CMAKE_CROSSCOMPILING AND PELWARK_BUILD_TESTS)
    add_test(NAME ${target}.imports_only_system_dlls
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-imports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}>)
    set_tests_properties(${target}.imports_only_system_dlls PROPERTIES CROSSCOMPILING_EMULATOR "")
  endif()
endfunction()

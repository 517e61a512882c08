# Shared build rules. Every source directory is one static PIC library of module code made
# from its *.cpp files, plus one unit-test binary made from its *_test.cpp files.

# -fno-plt: calls into the C library and libm go through the GOT directly, not a PLT stub.
set(XMD_MODULE_CODE_FLAGS -fno-exceptions -fno-rtti -fvisibility=hidden -fno-plt)

# xmd_code_library(NAME DEPS...): module code of the current directory. A module's own
# identity and registration (module.cpp) go into the module itself, not the library.
function(xmd_code_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|/module)\\.cpp$")
  if(NOT srcs)
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// no sources yet\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${XMD_MODULE_CODE_FLAGS})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# How test binaries are compiled. Their own code is the costly part of a fresh build (assertion
# macros, tables of cases, the Boost oracles) and is not what the numbers come from: it is
# compiled at -O1 (no contraction or fast math either way, so the same IEEE results) with line
# tables only (enough for the sanitizers' stack traces), and linked as a fixed-address
# executable, so that the several hundred test processes a run starts skip relocating
# themselves. Unless a compiler launcher such as ccache is in use (it would refuse to cache
# them), every test binary reuses one precompiled header of GoogleTest and the standard headers
# every test includes, built once by xmd_test_pch.
# A file of a unity group is not the main file of its translation unit, so GCC would warn about
# every fixture in its anonymous namespace; the group shares that namespace by design.
set(XMD_TEST_COMPILE_FLAGS -O1 -g1 -Wno-subobject-linkage)
# The dynamic-type check (vptr) finds nothing in test code, whose only classes are GoogleTest's
# fixtures and Boost's, and is a fifth of its sanitizer build; module code has no virtual
# functions, and it and the host keep every check.
if(XMD_SANITIZE)
  list(APPEND XMD_TEST_COMPILE_FLAGS -fno-sanitize=vptr)
endif()
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  file(WRITE ${CMAKE_BINARY_DIR}/xmd_test_pch.cpp "// the precompiled header of the test binaries\n")
  add_library(xmd_test_pch OBJECT ${CMAKE_BINARY_DIR}/xmd_test_pch.cpp)
  set_target_properties(xmd_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(xmd_test_pch PRIVATE ${XMD_TEST_COMPILE_FLAGS})
  target_include_directories(xmd_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(xmd_test_pch PRIVATE GTest::gtest)
  target_compile_definitions(xmd_test_pch PRIVATE
    XMD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" XMD_MODULE_DIR="${CMAKE_BINARY_DIR}/bin")
  target_precompile_headers(xmd_test_pch PRIVATE <gtest/gtest.h> <cmath> <cstdint> <limits>
                            <string> <vector>)
endif()

# xmd_test_build(NAME): a test binary compiled and linked as above.
function(xmd_test_build name)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE ${XMD_TEST_COMPILE_FLAGS})
  target_link_options(${name} PRIVATE -no-pie)
  if(TARGET xmd_test_pch)
    target_precompile_headers(${name} REUSE_FROM xmd_test_pch)
  endif()
endfunction()

# xmd_unity_groups(NAME GROUP...): each GROUP, a space-separated list of test files of the
# current directory, is compiled as one translation unit, so that the headers and the Boost
# and GoogleTest templates its files share are compiled once. Files of a group share one
# anonymous namespace: a group holds only files whose file-local names do not clash. A test
# file in no group is compiled on its own.
function(xmd_unity_groups name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(index 0)
  foreach(group IN LISTS ARGN)
    math(EXPR index "${index} + 1")
    separate_arguments(files UNIX_COMMAND "${group}")
    foreach(file IN LISTS files)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${name}_${index})
      endif()
    endforeach()
  endforeach()
endfunction()

# xmd_unit_tests(NAME LIBS...): the *_test.cpp files of the current directory, run by ctest.
function(xmd_unit_tests name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  xmd_test_build(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    XMD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" XMD_MODULE_DIR="${CMAKE_BINARY_DIR}/bin")
  # The substitute host's exception hook must be visible to modules through dlsym.
  target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=xmd_raise_exception)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# xmd_module(NAME SOURCE LIBS...): a host-loaded module exporting exactly xmd_main and qzdescr1,
# needing nothing at run time but the C library, libm and what LIBS bring.
function(xmd_module name source)
  add_library(${name} MODULE ${source})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  target_compile_options(${name} PRIVATE ${XMD_MODULE_CODE_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARGN} m)
  target_link_options(${name} PRIVATE
    -Wl,-z,defs -static-libstdc++ -static-libgcc
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
endfunction()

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

# xmd_test_build(NAME): how test binaries are compiled. Their own code is the costly part of a
# fresh build (assertion macros, tables of cases) and is not what the numbers come from: it is
# compiled at -O1 (no contraction or fast math either way, so the same IEEE results), and,
# unless a compiler launcher such as ccache is in use (it would refuse to cache them), with a
# precompiled header of GoogleTest and the standard headers every test includes.
function(xmd_test_build name)
  target_compile_options(${name} PRIVATE -O1)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <cmath> <cstdint> <limits>
                              <string> <vector>)
  endif()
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

# Build helpers: effect modules, tests and discovery of effect folders.

# Adds every folder matching PATTERN (relative to this source dir) that holds a CMakeLists.txt.
function(vfx_add_subdirectories pattern)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern}/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file ${lists})
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# add_vfx_module(NAME KERNEL src... [MODULE src...] [ICON src...] [LIBS lib...])
#   KERNEL: the pure kernel sources, built as library NAME_kernel for tests and benchmarks.
#   MODULE: the plug-in's texts, table and render; with it the module NAME.vfx is built.
#   ICON:   the picture recipe that draws the module's icons with its own kernel.
function(add_vfx_module name)
  cmake_parse_arguments(M "" "" "KERNEL;MODULE;ICON;LIBS" ${ARGN})
  add_library(${name}_kernel STATIC ${M_KERNEL})
  target_include_directories(${name}_kernel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_kernel PUBLIC vfx_headers)
  set_property(GLOBAL APPEND PROPERTY VFX_KERNELS ${name}_kernel)
  if(M_MODULE AND COMMAND vfx_module_target)
    vfx_module_target(${name} MODULE ${M_MODULE} ICON ${M_ICON} LIBS ${M_LIBS})
  endif()
endfunction()

# vfx_add_test(NAME SOURCES src... [LIBS lib...]): a GoogleTest program run by ctest
# (under Wine in the win32 build).
function(vfx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/tests/reference)
  target_link_libraries(${name} PRIVATE ${T_LIBS} vfx_gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VFX_PLUGIN_DIR=${VFX_PLUGIN_DIR};VFX_HOST_DIR=${VFX_HOST_DIR};VFX_SOURCE_DIR=${PROJECT_SOURCE_DIR};VFX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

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

# add_vfx_module(NAME KERNEL src... [LANES src...] EFFECT src... MODULE src...
#                ICON src... [LIBS lib...] [FREI0R plugin...])
#   KERNEL: the pure kernel sources, built as library NAME_kernel for tests and benchmarks.
#   LANES:  the kernel's vector texts, compiled into NAME_kernel once per
#           instruction set (vfx_kernel_paths).
#   EFFECT: the effect's texts, parameter table and values-to-kernel call (kEffect),
#           built as library NAME_effect: what every protocol links.
#   MODULE: the .vfx module's curve sampling and descriptor; with the frame and
#           the effect they make NAME.vfx in the plug-in folder.
#   ICON:   the recipe that draws the module's icons with its own kernel; a
#           native build-time tool turns them into the module's bitmap resources.
#   LIBS:   further libraries of the module (vfx_callback_import for the static import).
#   FREI0R: the frei0r plug-in names, one per sub-effect (default vfx_NAME).
function(add_vfx_module name)
  cmake_parse_arguments(M "" "" "KERNEL;LANES;EFFECT;MODULE;ICON;LIBS;FREI0R" ${ARGN})
  add_library(${name}_kernel STATIC ${M_KERNEL})
  target_include_directories(${name}_kernel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_kernel PUBLIC vfx_headers)
  vfx_kernel_paths(${name}_kernel ${M_LANES})
  set_target_properties(${name}_kernel PROPERTIES VFX_LANES "${M_LANES}")
  set_property(GLOBAL APPEND PROPERTY VFX_KERNELS ${name}_kernel)
  if(NOT M_MODULE)
    return()
  endif()
  if(NOT VFX_TOOLS_ONLY)
    add_library(${name}_effect STATIC ${M_EFFECT})
    target_link_libraries(${name}_effect PUBLIC ${name}_kernel)
    target_compile_definitions(${name}_effect PRIVATE VFX_EFFECT_NAMESPACE=${name})
    set_target_properties(${name}_effect PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY VFX_EFFECTS ${name})
    set_property(GLOBAL APPEND PROPERTY VFX_EFFECT_FOLDERS ${folder})
  endif()
  if(NOT M_FREI0R)
    set(M_FREI0R vfx_${name})
  endif()
  if(VFX_FUZZ)
    # The fuzz build drives kernels through their effects and the frei0r
    # entry points only: each plug-in as EFFECT:SUB_EFFECT:PLUGIN.
    set(index 0)
    foreach(plugin ${M_FREI0R})
      math(EXPR index "${index} + 1")
      set_property(GLOBAL APPEND PROPERTY VFX_FREI0R_FUZZ_PLUGINS "${name}:${index}:${plugin}")
    endforeach()
    return()
  endif()

  set(gen ${CMAKE_CURRENT_BINARY_DIR}/icons)
  file(MAKE_DIRECTORY ${gen})
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(${name}_icon_tool ${PROJECT_SOURCE_DIR}/tools/icon_tool.cpp ${M_ICON})
    target_link_libraries(${name}_icon_tool PRIVATE ${name}_kernel vfx_pictures)
    set_target_properties(${name}_icon_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/icon-tools)
    if(VFX_TOOLS_ONLY)
      return()
    endif()
    set(icon_tool $<TARGET_FILE:${name}_icon_tool>)
    set(icon_depends ${name}_icon_tool)
  else()
    # The icon tool must run on the build machine: it comes from the native
    # tools build of the same sources (vfx_host_tools).
    set(icon_tool ${VFX_HOST_TOOLS_DIR}/icon-tools/${name}_icon_tool)
    set(icon_depends vfx_host_tools ${M_ICON} ${M_KERNEL} ${M_LANES})
  endif()
  add_custom_command(
    OUTPUT ${gen}/${name}_resources.cpp ${gen}/${name}.rc
    COMMAND ${icon_tool} ${name} ${gen}
    DEPENDS ${icon_depends}
    COMMENT "Drawing the icons of ${name}"
    VERBATIM)
  if(WIN32)
    set(resources ${gen}/${name}.rc)
  else()
    set(resources ${gen}/${name}_resources.cpp)
  endif()
  vfx_module_library(${name} ${name} ${VFX_PLUGIN_DIR} SOURCES ${M_MODULE} ${resources} LIBS ${M_LIBS})
  if(COMMAND vfx_add_frei0r_plugins)
    vfx_add_frei0r_plugins(${name} ${M_FREI0R})
  endif()
endfunction()

# vfx_link_effect(TARGET EFFECT): TARGET is a program built around one effect
# (a frei0r plug-in, a fuzz target): it links the effect and calls it kEffect.
function(vfx_link_effect target effect)
  target_link_libraries(${target} PRIVATE ${effect}_effect)
  target_compile_definitions(${target} PRIVATE VFX_EFFECT_NAMESPACE=${effect})
endfunction()

# vfx_add_effect_table(): the library vfx_effect_table, every effect added so
# far in one table (frame/effect_table.h). Called once all effect folders are in.
function(vfx_add_effect_table)
  get_property(effects GLOBAL PROPERTY VFX_EFFECTS)
  get_property(folders GLOBAL PROPERTY VFX_EFFECT_FOLDERS)
  set(VFX_EFFECT_DECLARATIONS "")
  set(VFX_EFFECT_ROWS "")
  set(libraries "")
  foreach(effect folder IN ZIP_LISTS effects folders)
    string(APPEND VFX_EFFECT_DECLARATIONS "namespace effects::${effect} {\nextern const EffectDescriptor kEffect;\n}\n")
    string(APPEND VFX_EFFECT_ROWS "    {\"${effect}\", \"${folder}\", &effects::${effect}::kEffect},\n")
    list(APPEND libraries ${effect}_effect)
  endforeach()
  set(list_source ${CMAKE_BINARY_DIR}/generated/effect_list.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/frame/effect_list.cpp.in ${list_source} @ONLY)
  add_library(vfx_effect_table STATIC ${PROJECT_SOURCE_DIR}/frame/effect_table.cpp ${list_source})
  target_link_libraries(vfx_effect_table PUBLIC vfx_headers ${libraries})
endfunction()

# The instruction sets a kernel's vector text is compiled for, beside its plain
# code, with each set's compiler flags; only on x86, where kernel_paths.h
# offers those paths.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  set(VFX_VECTOR_PATHS sse2 avx2)
endif()
# The AVX2 texts may also use fused multiply-adds where they say so (the box
# blur does, and checks the processor for them); nothing else contracts into
# them, as -ffp-contract=off holds everywhere.
set(VFX_PATH_FLAGS_sse2 -msse2)
set(VFX_PATH_FLAGS_avx2 -mavx2 -mfma)

# vfx_kernel_paths(TARGET TEXT...): compiles each vector TEXT once per set of
# VFX_VECTOR_PATHS into TARGET, with the set's flags, VFX_LANES_PATH defined as
# the set's name (the namespace of frame/lanes.h), and TARGET's own include
# folders, definitions and options. No source file names an instruction set.
function(vfx_kernel_paths target)
  foreach(text ${ARGN})
    get_filename_component(stem ${text} NAME_WE)
    foreach(path ${VFX_VECTOR_PATHS})
      set(objects ${target}_${stem}_${path})
      add_library(${objects} OBJECT ${text})
      target_link_libraries(${objects} PRIVATE vfx_headers)
      target_include_directories(${objects} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                                 "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
      target_compile_definitions(${objects} PRIVATE VFX_LANES_PATH=${path}
                                 "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
      target_compile_options(${objects} PRIVATE ${VFX_PATH_FLAGS_${path}} "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
      set_property(GLOBAL APPEND PROPERTY VFX_PATH_OBJECTS ${path}=${objects})
    endforeach()
  endforeach()
endfunction()

# vfx_compile_kernels_into(TARGET KERNEL...): compiles the sources of each
# named kernel (add_vfx_module's KERNEL and LANES) into TARGET itself, with
# TARGET's options: a test that runs kernels under the sanitizers.
function(vfx_compile_kernels_into target)
  foreach(kernel ${ARGN})
    get_target_property(dir ${kernel}_kernel SOURCE_DIR)
    get_target_property(sources ${kernel}_kernel SOURCES)
    foreach(source ${sources})
      if(NOT source MATCHES "^\\$<")  # the vector texts' objects, compiled below
        target_sources(${target} PRIVATE ${dir}/${source})
      endif()
    endforeach()
    get_target_property(lanes ${kernel}_kernel VFX_LANES)
    set(texts "")
    foreach(text ${lanes})
      list(APPEND texts ${dir}/${text})
    endforeach()
    vfx_kernel_paths(${target} ${texts})
    target_include_directories(${target} PRIVATE ${dir})
  endforeach()
  target_link_libraries(${target} PRIVATE vfx_headers)
endfunction()

# vfx_module_library(TARGET FILE_NAME OUTPUT_DIR SOURCES ... [LIBS ...]): links
# module sources with the frame into OUTPUT_DIR/FILE_NAME.vfx, whose one export is ENTRYPOINT.
function(vfx_module_library target file_name output_dir)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  target_link_libraries(${target} PRIVATE vfx_frame ${file_name}_kernel ${M_LIBS})
  target_compile_definitions(${target} PRIVATE VFX_EFFECT_NAMESPACE=${file_name})
  if(TARGET ${file_name}_effect)
    target_link_libraries(${target} PRIVATE ${file_name}_effect)
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".vfx" OUTPUT_NAME ${file_name}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    RUNTIME_OUTPUT_DIRECTORY ${output_dir}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/frame/vfx.def)
  else()
    set_target_properties(${target} PROPERTIES BUILD_RPATH "\$ORIGIN/../host")
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY VFX_MODULES ${target})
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
    ENVIRONMENT "VFX_PLUGIN_DIR=${VFX_PLUGIN_DIR}/;VFX_HOST_DIR=${VFX_HOST_DIR}/;VFX_SOURCE_DIR=${PROJECT_SOURCE_DIR};VFX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

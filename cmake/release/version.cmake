# The release: one version (project(VERSION) in CMakeLists.txt) for vfx
# --version, the frei0r plug-ins' info, the Kdenlive descriptions and the
# Windows version resources, and the archives of `make package`.

set(VFX_PRODUCT_NAME "vfx video-effect plug-ins")
set(VFX_AUTHOR "Open video effects")
set(VFX_COPYRIGHT "Copyright (c) 2026-2027 the vfx authors, MIT licence")

# The commit, as extra information for `vfx --version`: from git in a clone;
# in an unpacked source archive, from the file git archive stamps.
# Only this tree's own repository counts: an archive unpacked inside some other
# clone must not report that clone's commit.
set(VFX_COMMIT "")
if(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND git describe --always --dirty WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE VFX_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT VFX_COMMIT)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/source-commit.txt VFX_COMMIT LIMIT_COUNT 1)
  if(VFX_COMMIT MATCHES "^\\$Format")  # not stamped: neither a clone nor an archive
    set(VFX_COMMIT "")
  endif()
endif()

# vfx_version: the header vfx_version.h (VFX_VERSION_MAJOR, _MINOR, _PATCH, _STRING).
set(VFX_VERSION_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${VFX_VERSION_GENERATED_DIR}/vfx_version.h @ONLY)
add_library(vfx_version INTERFACE)
target_include_directories(vfx_version INTERFACE ${VFX_VERSION_GENERATED_DIR})

# What each shipped Windows file says of itself in its version resource.
set(VFX_RESOURCE_DESCRIPTION_callback "vfx reference host callback library")
set(VFX_RESOURCE_DESCRIPTION_vfx "vfx command-line host of the video-effect plug-ins")

# vfx_add_version_resources(): a VERSIONINFO resource in every module, in
# callback.dll and in vfx.exe. Beside the modules' bitmap resources, which keep
# their own .rc file; call once all targets exist.
function(vfx_add_version_resources)
  get_property(modules GLOBAL PROPERTY VFX_MODULES)
  foreach(target ${modules} callback vfx)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(VFX_RESOURCE_TYPE VFT_APP)
      set(VFX_RESOURCE_FILE ${name}.exe)
    else()
      set(VFX_RESOURCE_TYPE VFT_DLL)
      get_target_property(suffix ${target} SUFFIX)
      set(VFX_RESOURCE_FILE ${name}${suffix})
    endif()
    set(VFX_RESOURCE_NAME ${name})
    if(DEFINED VFX_RESOURCE_DESCRIPTION_${target})
      set(VFX_RESOURCE_DESCRIPTION "${VFX_RESOURCE_DESCRIPTION_${target}}")
    else()
      set(VFX_RESOURCE_DESCRIPTION "${name} video-effect plug-in")
    endif()
    set(rc ${VFX_VERSION_GENERATED_DIR}/${target}_version.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
  endforeach()
endfunction()

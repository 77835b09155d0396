# `make package`: the archives of a release, in VFX_PACKAGE_DIR.
#   win32 build:  windows_archive  vfx-VERSION-win32.zip (modules, callback.dll, vfx.exe,
#                                  README.txt, LICENSE.txt, SHA256SUMS)
#   native build: source_archive   vfx-VERSION-source.tar.gz (git archive of HEAD)
#                 debian_packages  vfx_VERSION_amd64.deb, vfx-frei0r-plugins_VERSION_amd64.deb
#                                  (debian_packages.sh says what each holds)
set(VFX_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/build/package CACHE PATH "Where make package puts the archives")
set(VFX_WINDOWS_ARCHIVE_NAME vfx-${PROJECT_VERSION}-win32)
set(VFX_SOURCE_ARCHIVE_NAME vfx-${PROJECT_VERSION}-source)

if(WIN32)
  # The files and where each goes in the archive, known once the build is generated.
  get_property(modules GLOBAL PROPERTY VFX_MODULES)
  set(manifest "")
  foreach(module ${modules})
    string(APPEND manifest "plugins|$<TARGET_FILE:${module}>\n")
  endforeach()
  string(APPEND manifest "host|$<TARGET_FILE:callback>\nhost|$<TARGET_FILE:vfx>\n")
  set(manifest_file ${CMAKE_BINARY_DIR}/package/windows_archive_files.txt)
  file(GENERATE OUTPUT ${manifest_file} CONTENT "${manifest}")
  add_custom_target(windows_archive
    COMMAND ${CMAKE_COMMAND} -DNAME=${VFX_WINDOWS_ARCHIVE_NAME} -DVERSION=${PROJECT_VERSION}
            -DMANIFEST=${manifest_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DSTAGING_DIR=${CMAKE_BINARY_DIR}/package -DOUT_DIR=${VFX_PACKAGE_DIR}
            -DSTRIP=${CMAKE_STRIP}
            -P ${CMAKE_CURRENT_LIST_DIR}/windows_archive.cmake
    COMMENT "Packing ${VFX_PACKAGE_DIR}/${VFX_WINDOWS_ARCHIVE_NAME}.zip"
    VERBATIM)
  add_dependencies(windows_archive ${modules} callback vfx)
else()
  # git archive stamps cmake/release/source-commit.txt (.gitattributes), so a
  # build of the unpacked tree still knows its commit.
  add_custom_target(source_archive
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VFX_PACKAGE_DIR}
    COMMAND git -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz --prefix=${VFX_SOURCE_ARCHIVE_NAME}/
            -o ${VFX_PACKAGE_DIR}/${VFX_SOURCE_ARCHIVE_NAME}.tar.gz HEAD
    COMMENT "Packing ${VFX_PACKAGE_DIR}/${VFX_SOURCE_ARCHIVE_NAME}.tar.gz (the committed tree)"
    VERBATIM)

  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
  add_custom_target(debian_packages
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian_packages.sh ${CMAKE_BINARY_DIR} ${VFX_DEBIAN_DIR}
            ${VFX_PACKAGE_DIR} ${PROJECT_SOURCE_DIR}
    COMMENT "Packing the Debian packages into ${VFX_PACKAGE_DIR}"
    VERBATIM)
  get_property(modules GLOBAL PROPERTY VFX_MODULES)
  get_property(plugins GLOBAL PROPERTY VFX_FREI0R_PLUGINS)
  add_dependencies(debian_packages vfx callback ${modules} ${plugins} vfx_kdenlive_effects vfx_shotcut_filters)
endif()

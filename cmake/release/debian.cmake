# The Debian packages' own files, written at configure time into
# VFX_DEBIAN_DIR/debian: control and changelog (read by dpkg-gencontrol and
# dpkg-shlibdeps), and a machine-readable copyright file for each package,
# its texts taken from LICENSE.
set(VFX_DEBIAN_MAINTAINER "the vfx authors <vfx@example.org>" CACHE STRING
    "Maintainer of the Debian packages (name <address>)")

# The changelog entry carries the date of the release's section in
# CHANGELOG.md, so that the packages of one release are alike whenever built.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
string(REPLACE "." "\\." escaped_version "${PROJECT_VERSION}")
if(changelog MATCHES "\n## \\[${escaped_version}\\] - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  set(release_day ${CMAKE_MATCH_1})
  set(VFX_DEBIAN_DISTRIBUTION unstable)
else()
  set(release_day "")  # a version not released yet: today
  set(VFX_DEBIAN_DISTRIBUTION UNRELEASED)
endif()
execute_process(COMMAND date -u -R -d "${release_day}" OUTPUT_VARIABLE VFX_DEBIAN_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(VFX_DEBIAN_DIR ${CMAKE_BINARY_DIR}/package/deb)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/control.in ${VFX_DEBIAN_DIR}/debian/control @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${VFX_DEBIAN_DIR}/debian/changelog @ONLY)

# LICENSE: the MIT text first, then "--- NAME ---" notices of the parts built in.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "\n=====" end)
string(SUBSTRING "${licence}" 0 ${end} mit)

# TEXT as the continuation lines of a copyright field: each line indented by
# one blank, empty lines as " .".
function(vfx_debian_field_text text out)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")  # runs of empty lines
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()

# A notice of LICENSE, as a copyright field's text, and its holders.
function(vfx_licence_notice name notice_out holders_out)
  string(FIND "${licence}" "\n--- ${name} ---\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "LICENSE has no notice of ${name}")
  endif()
  string(LENGTH "\n--- ${name} ---\n" heading)
  math(EXPR start "${start} + ${heading}")
  string(SUBSTRING "${licence}" ${start} -1 notice)
  string(FIND "${notice}" "\n--- " next)
  string(SUBSTRING "${notice}" 0 ${next} notice)
  # The holders: the notice's first paragraph, its Copyright lines.
  string(STRIP "${notice}" notice)
  string(FIND "${notice}" "\n\n" first_end)
  string(SUBSTRING "${notice}" 0 ${first_end} holders)
  string(REGEX REPLACE "(^|\n)Copyright \\([cC]\\) " "\\1" holders "${holders}")
  string(REGEX REPLACE "\\. Used under[^\n]*" "" holders "${holders}")
  string(REPLACE "\n" "\n " holders "${holders}")
  vfx_debian_field_text("${notice}" notice)
  set(${notice_out} "${notice}" PARENT_SCOPE)
  set(${holders_out} "${holders}" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${mit}")
set(own_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n+Copyright [^\n]*\n+" "" expat "${mit}")
vfx_debian_field_text("${expat}" expat)
set(own_files "Files: *\nCopyright: ${own_holders}\nLicense: Expat\n${expat}\n")

# vfx compiles in these header-only parts (PATTERN|PACKAGE|LICENCE|NOTICE).
set(built_into_vfx
  "CLI/*|libcli11-dev|BSD-3-Clause|CLI11"
  "nlohmann/*|nlohmann-json3-dev|Expat|JSON for Modern C++"
  "stb/*|libstb-dev|public-domain|stb_image_write")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vfx
Comment: vfx compiles in the headers of the parts listed after its own code,
 from the Debian packages named. libspng and the C and C++ run-times are
 Debian's shared libraries, under their own packages' terms.

${own_files}")
foreach(part ${built_into_vfx})
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 pattern)
  list(GET part 1 package)
  list(GET part 2 short)
  list(GET part 3 name)
  vfx_licence_notice("${name}" notice holders)
  string(APPEND copyright "\nFiles: ${pattern}\nCopyright: ${holders}\n"
                          "Comment: ${name}, from Debian's ${package}.\nLicense: ${short}\n${notice}\n")
endforeach()
file(WRITE ${VFX_DEBIAN_DIR}/copyright.vfx "${copyright}")

# The frei0r plug-ins: our code, built against the frei0r header.
file(WRITE ${VFX_DEBIAN_DIR}/copyright.vfx-frei0r-plugins
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vfx
License: GPL-2+
Comment: The plug-ins are built against the frei0r header (frei0r.h, from
 Debian's frei0r-plugins-dev), which Debian lists under GPL-2+. The header
 only declares the interface, but the plug-ins as a whole are distributed
 under GPL-2+, which the Expat licence of the project's own code permits.

${own_files}
Files: frei0r.h
Copyright: the frei0r-team
License: GPL-2+
 This program is free software; you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation; either version 2 of the License, or (at your option)
 any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT
 ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or
 FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for
 more details.
 .
 On Debian systems, the full text of the GNU General Public License version 2
 can be found in /usr/share/common-licenses/GPL-2.
")

# cmake -DNAME= -DVERSION= -DMANIFEST= -DSOURCE_DIR= -DSTAGING_DIR= -DOUT_DIR= -DSTRIP= -P windows_archive.cmake
# Lays out the Windows archive in STAGING_DIR/NAME (the build tree's layout:
# vfx.exe finds the modules in ../plugins), checksums every file and zips it
# into OUT_DIR/NAME.zip.
set(root ${STAGING_DIR}/${NAME})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/plugins ${root}/host ${OUT_DIR})

file(STRINGS ${MANIFEST} entries)
foreach(entry ${entries})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 folder)
  list(GET entry 1 file)
  file(COPY ${file} DESTINATION ${root}/${folder})
  # The build keeps its debugging sections (RelWithDebInfo); users get the
  # code and resources alone, a tenth of the size.
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND ${STRIP} --strip-debug ${root}/${folder}/${name} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${name}")
  endif()
endforeach()
# Texts for Windows: CRLF, .txt so that a double click opens them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in ${root}/README.txt @ONLY NEWLINE_STYLE CRLF)
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${root}/LICENSE.txt "${licence}")

# SHA256SUMS in sha256sum's own format (sha256sum -c SHA256SUMS checks it).
file(GLOB_RECURSE files RELATIVE ${root} ${root}/*)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${root}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${root}/SHA256SUMS "${sums}")

file(REMOVE ${OUT_DIR}/${NAME}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${NAME}.zip --format=zip ${NAME}
                WORKING_DIRECTORY ${STAGING_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${OUT_DIR}/${NAME}.zip")
endif()

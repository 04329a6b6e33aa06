# Installs the build into a staging folder and checks that a desktop finds
# the program, its entry, its metadata and its icons where it looks for them,
# and that man finds a manual page it can show.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/usr RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/wexa
          share/applications/de.wexa.Wexa.desktop
          share/metainfo/de.wexa.Wexa.metainfo.xml
          share/icons/hicolor/scalable/apps/de.wexa.Wexa.svg
          share/icons/hicolor/16x16/apps/de.wexa.Wexa.png
          share/icons/hicolor/48x48/apps/de.wexa.Wexa.png
          share/icons/hicolor/256x256/apps/de.wexa.Wexa.png
          share/man/man6/wexa.6.gz)
  if(NOT EXISTS ${STAGE}/usr/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()

# The page is compressed as Debian keeps manual pages and formats without a
# single warning.
execute_process(COMMAND gzip -dc ${STAGE}/usr/share/man/man6/wexa.6.gz OUTPUT_FILE ${STAGE}/wexa.6 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the manual page is not gzip-compressed: ${rc}")
endif()
execute_process(COMMAND groff -man -Tutf8 -K utf8 -ww -z ${STAGE}/wexa.6 RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR warnings)
  message(FATAL_ERROR "the manual page does not format cleanly (${rc}): ${warnings}")
endif()

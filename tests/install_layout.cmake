# Installs the build into a staging folder and checks that a desktop finds
# the program, its entry, its metadata and its icons where it looks for them.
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
          share/icons/hicolor/256x256/apps/de.wexa.Wexa.png)
  if(NOT EXISTS ${STAGE}/usr/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()

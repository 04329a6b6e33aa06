# Builds the Debian package and checks that its dependencies were derived
# from the libraries the program links.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${OUT} RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${rc}")
endif()
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE rc)
foreach(lib libqt6widgets6 libjpeg62-turbo libcanberra0 libevdev2 libudev1)
  if(NOT depends MATCHES "${lib}")
    message(FATAL_ERROR "package does not depend on ${lib}: ${depends}")
  endif()
endforeach()

# Builds the Debian package and checks what a player's apt gets: the
# libraries the program links, the fonts and sound it needs besides, a
# stripped program and its manual page.
cmake_minimum_required(VERSION 3.25)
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
# Split at commas so that one name is never found inside another.
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
string(REGEX REPLACE "[ \n]" "" names "${names}")
string(REPLACE "," ";" names "${names}")
foreach(pkg libqt6widgets6 libjpeg62-turbo libcanberra0 libevdev2 libudev1 libenet7 fonts-liberation sound-theme-freedesktop
            qt6-translations-l10n)
  if(NOT pkg IN_LIST names)
    message(FATAL_ERROR "package does not depend on ${pkg}: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${debs} Recommends OUTPUT_VARIABLE recommends)
if(NOT recommends MATCHES "(^|, )libcanberra-pulse(,|\n|$)")
  message(FATAL_ERROR "package does not recommend libcanberra-pulse: ${recommends}")
endif()

file(REMOVE_RECURSE ${OUT}/unpacked)
execute_process(COMMAND dpkg-deb -x ${debs} ${OUT}/unpacked RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed: ${rc}")
endif()
execute_process(COMMAND file -b ${OUT}/unpacked/usr/bin/wexa OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "ELF" OR NOT kind MATCHES ", stripped")
  message(FATAL_ERROR "the packaged program is not a stripped binary: ${kind}")
endif()
if(NOT EXISTS ${OUT}/unpacked/usr/share/man/man6/wexa.6.gz)
  message(FATAL_ERROR "the package has no manual page usr/share/man/man6/wexa.6.gz")
endif()

# Runs the built program the way a user might from a terminal: asking for
# help or the version, with a mistyped argument, and with no display it could
# use. Each must end with its exit code and a clear line, never with an abort.
#
#   cmake -DWEXA=<program> -DVERSION=<x.y> -DRUNTIME=<a folder> -P command_line.cmake

set(failures 0)

# check(<what> <exit code> <stdout regex> <stderr regex> [ENV NAME=VALUE...] [ARGS arg...])
# Every run starts without any of the variables that point at a display.
function(check what rc out err)
  cmake_parse_arguments(C "" "" "ENV;ARGS" ${ARGN})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=XDG_SESSION_TYPE
            --unset=QT_QPA_PLATFORM ${C_ENV} ${WEXA} ${C_ARGS}
    RESULT_VARIABLE got OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 30)
  set(problems "")
  if(NOT got STREQUAL rc)
    string(APPEND problems " exit code ${got}, not ${rc};")
  endif()
  if(NOT stdout MATCHES "${out}")
    string(APPEND problems " stdout [${stdout}];")
  endif()
  if(NOT stderr MATCHES "${err}")
    string(APPEND problems " stderr [${stderr}];")
  endif()
  if(problems)
    message(SEND_ERROR "${what}:${problems}")
  else()
    message(STATUS "ok: ${what}")
  endif()
endfunction()

set(usage "Aufruf: wexa \\[--help \\| --version\\]\n")
set(one_line "[^\n]*\n$")

check("--help prints the usage without a display" 0 "^${usage}.*--version" "^$" ARGS --help)
check("--version prints the version without a display" 0 "^wexa ${VERSION}\n$" "^$" ARGS --version)
check("an unknown option prints the usage" 2 "^$" "^wexa: unbekanntes Argument „--hilfe“\n${usage}" ARGS --hilfe)
check("a second argument is not taken" 2 "^$" "^wexa: unbekanntes Argument „--version“\n${usage}"
      ARGS --help --version)
check("a side the computer cannot take" 2 "^$" "^wexa: --computer: „links“ ist keine Seite[^\n]*\n${usage}"
      ARGS --computer links)
check("the computer without a side" 2 "^$" "^wexa: --computer braucht eine Seite[^\n]*\n${usage}" ARGS --computer)
check("a strength out of range" 2 "^$" "^wexa: --strength: „4“ ist keine Stärke[^\n]*\n${usage}"
      ARGS --computer right --strength=4)
check("a seed that is no number" 2 "^$" "^wexa: --computer-seed: „x1“ ist keine ganze Zahl[^\n]*\n${usage}"
      ARGS --computer=left --computer-seed x1)
check("a strength without the computer" 2 "^$" "^wexa: --strength gilt nur zusammen mit --computer\n${usage}"
      ARGS --strength 3)
check("the computer's options are taken, then the display is looked for" 1 "^$"
      "^wexa: [^\n]*weder DISPLAY noch WAYLAND_DISPLAY${one_line}"
      ARGS --computer=both --strength 3 --computer-seed=18446744073709551615)
check("no display at all" 1 "^$" "^wexa: [^\n]*weder DISPLAY noch WAYLAND_DISPLAY${one_line}")
check("an X server that does not answer" 1 "^$" "^wexa: [^\n]*„:4711“${one_line}" ENV DISPLAY=:4711)
check("xcb asked for without an X server" 1 "^$" "^wexa: [^\n]*DISPLAY ist nicht gesetzt${one_line}"
      ENV QT_QPA_PLATFORM=xcb)
check("a Wayland compositor that is not there" 1 "^$" "^wexa: [^\n]*„wexa-kein-compositor“${one_line}"
      ENV WAYLAND_DISPLAY=wexa-kein-compositor XDG_RUNTIME_DIR=${RUNTIME})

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

set(usage "Aufruf: wexa \\[--help \\| --version[^\n]*\\]\n")
set(one_line "[^\n]*\n$")

check("--help prints the usage without a display" 0 "^${usage}.*--version" "^$" ARGS --help)
check("--version prints the version without a display" 0 "^wexa ${VERSION}\n$" "^$" ARGS --version)
check("an unknown option prints the usage" 2 "^$" "^wexa: unbekanntes Argument „--hilfe“\n${usage}" ARGS --hilfe)
check("a second argument is not taken" 2 "^$" "^wexa: unbekanntes Argument „--version“\n${usage}"
      ARGS --help --version)
check("--help names the network options and the port" 0 "--host \\[PORT\\].*UDP 47474.*--join" "^$" ARGS --help)
check("a port out of range" 2 "^$" "^wexa: ungültiger Port „70000“ \\(1 bis 65535\\)\n${usage}" ARGS --host 70000)
check("an address with a broken port" 2 "^$" "^wexa: ungültige Adresse „[[]::1[]]:x“\n${usage}" ARGS --join [::1]:x)
check("hosting and joining at once" 2 "^$" "^wexa: --host und --join gehen nur einzeln\n" ARGS --host --join)
check("no display at all" 1 "^$" "^wexa: [^\n]*weder DISPLAY noch WAYLAND_DISPLAY${one_line}")
check("an X server that does not answer" 1 "^$" "^wexa: [^\n]*„:4711“${one_line}" ENV DISPLAY=:4711)
check("xcb asked for without an X server" 1 "^$" "^wexa: [^\n]*DISPLAY ist nicht gesetzt${one_line}"
      ENV QT_QPA_PLATFORM=xcb)
check("a Wayland compositor that is not there" 1 "^$" "^wexa: [^\n]*„wexa-kein-compositor“${one_line}"
      ENV WAYLAND_DISPLAY=wexa-kein-compositor XDG_RUNTIME_DIR=${RUNTIME})

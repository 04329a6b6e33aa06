# Runs the built program the way a user might from a terminal: asking for
# help or the version, with a mistyped argument, and with no display it could
# use. Each must end with its exit code and a clear line, never with an abort.
#
# Recording, replaying and checking a match: a kept match checks out, every
# file that cannot be used is refused with exit code 2 and one German line
# naming it, and a recording never overwrites a file.
#
#   cmake -DWEXA=<program> -DVERSION=<x.y> -DRUNTIME=<a folder> -DMATCHES=<kept matches>
#         -DSCRATCH=<a folder> -P command_line.cmake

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
# A mistake is named in one line, and one more points at --help.
set(hint "„wexa --help“ zeigt alle Optionen\\.\n$")

check("--help prints the usage without a display" 0 "^${usage}.*--version" "^$" ARGS --help)
check("--version prints the version without a display" 0 "^wexa ${VERSION}\n$" "^$" ARGS --version)
check("an unknown option prints the usage" 2 "^$" "^wexa: unbekanntes Argument „--hilfe“\n${hint}" ARGS --hilfe)
check("a second argument is not taken" 2 "^$" "^wexa: unbekanntes Argument „--version“\n${hint}"
      ARGS --help --version)
check("a side the computer cannot take" 2 "^$" "^wexa: --computer: „links“ ist keine Seite[^\n]*\n${hint}"
      ARGS --computer links)
check("the computer without a side" 2 "^$" "^wexa: --computer braucht eine Seite[^\n]*\n${hint}" ARGS --computer)
check("a strength out of range" 2 "^$" "^wexa: --strength: „4“ ist keine Stärke[^\n]*\n${hint}"
      ARGS --computer right --strength=4)
check("a seed that is no number" 2 "^$" "^wexa: --computer-seed: „x1“ ist keine ganze Zahl[^\n]*\n${hint}"
      ARGS --computer=left --computer-seed x1)
check("a strength without the computer" 2 "^$" "^wexa: --strength gilt nur zusammen mit --computer\n${hint}"
      ARGS --strength 3)
check("the computer's options are taken, then the display is looked for" 1 "^$"
      "^wexa: [^\n]*weder DISPLAY noch WAYLAND_DISPLAY${one_line}"
      ARGS --computer=both --strength 3 --computer-seed=18446744073709551615)
check("--help names the network options and the port" 0 "--host \\[PORT\\].*UDP 47474.*--join" "^$" ARGS --help)
check("a port out of range" 2 "^$" "^wexa: ungültiger Port „70000“ \\(1 bis 65535\\)\n${hint}" ARGS --host 70000)
check("an address with a broken port" 2 "^$" "^wexa: ungültige Adresse „[[]::1[]]:x“\n${hint}" ARGS --join [::1]:x)
check("hosting and joining at once" 2 "^$" "^wexa: --host und --join gehen nur einzeln\n" ARGS --host --join)
check("--help names internet play and its servers" 0
      "--internet-host.*--internet-join \\[CODE\\].*--internet-watch \\[CODE\\].*--broker.*--turn-password-file"
      "^$" ARGS --help)
# The code is a secret: what is wrong with it is said, the code not repeated.
check("a code with a typo" 2 "^$" "^wexa: --internet-join: Im Code ist ein Tippfehler[^\n]*\n${hint}"
      ARGS --internet-join WX-2222-2222-2222-2223)
check("a code with a letter no code has" 2 "^$" "^wexa: --internet-join: „O“ kommt in keinem Code vor[^\n]*\n${hint}"
      ARGS --internet-join=WX-O222-2222-2222-2222)
check("a code to watch with a typo" 2 "^$" "^wexa: --internet-watch: Im Code ist ein Tippfehler[^\n]*\n${hint}"
      ARGS --internet-watch WX-2222-2222-2222-2223)
check("a server without internet play" 2 "^$" "^wexa: --broker, [^\n]* gelten nur mit --internet-host, --internet-join oder --internet-watch\n"
      ARGS --broker 127.0.0.1)
check("a TURN password on the command line is no option" 2 "^$" "^wexa: unbekanntes Argument „--turn-password=x“\n"
      ARGS --internet-host --turn-password=x)
check("internet play and the local network at once" 2 "^$"
      "^wexa: --host, --join, --internet-host, --internet-join und --internet-watch gehen nur einzeln\n"
      ARGS --internet-host --join)
check("watching and joining by code at once" 2 "^$"
      "^wexa: --host, --join, --internet-host, --internet-join und --internet-watch gehen nur einzeln\n"
      ARGS --internet-watch --internet-join)
check("no display at all" 1 "^$" "^wexa: [^\n]*weder DISPLAY noch WAYLAND_DISPLAY${one_line}")
check("an X server that does not answer" 1 "^$" "^wexa: [^\n]*„:4711“${one_line}" ENV DISPLAY=:4711)
check("xcb asked for without an X server" 1 "^$" "^wexa: [^\n]*DISPLAY ist nicht gesetzt${one_line}"
      ENV QT_QPA_PLATFORM=xcb)
check("a Wayland compositor that is not there" 1 "^$" "^wexa: [^\n]*„wexa-kein-compositor“${one_line}"
      ENV WAYLAND_DISPLAY=wexa-kein-compositor XDG_RUNTIME_DIR=${RUNTIME})

# Recording, replaying and checking a match.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH} ${SCRATCH}/run)
# A private runtime folder, as Qt wants it, for the runs without a display.
file(CHMOD ${SCRATCH}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(run XDG_RUNTIME_DIR=${SCRATCH}/run)
set(kept ${MATCHES}/leicht_tasten_pause.wexalog)
check("a kept match checks out without a display" 0
      "^wexa: „[^\n]*“ stimmt: 4032 Ticks \\(63,00 s\\), [0-9]+ Runden, Punkte 10:10, Leben 4:4, geprüft in [0-9]+,[0-9]+ s\n$"
      "^$" ENV ${run} ARGS --verify ${kept})
check("--verify=FILE" 0 "stimmt" "^$" ENV ${run} ARGS --verify=${kept})
# A score that differs between the sides: the left player's figures first.
check("a checked match names the left player's points and lives first" 0
      "stimmt: 1344 Ticks [^\n]*, Punkte 10:0, Leben 5:4, " "^$" ENV ${run} ARGS --verify ${MATCHES}/normal_maus.wexalog)

file(WRITE ${SCRATCH}/leer.wexalog "")
file(WRITE ${SCRATCH}/text.wexalog "Hallo Welt\n")
file(WRITE ${SCRATCH}/version9.wexalog "WEXA-PARTIE\t")
execute_process(COMMAND printf "WEXA-PARTIE\\001\\0031.0" OUTPUT_FILE ${SCRATCH}/version1.wexalog)
execute_process(COMMAND head -c 25 ${MATCHES}/gameover_neu.wexalog OUTPUT_FILE ${SCRATCH}/abgeschnitten.wexalog)
# One byte in the middle changed: damage, not another match.
file(COPY_FILE ${MATCHES}/gameover_neu.wexalog ${SCRATCH}/beschaedigt.wexalog)
execute_process(COMMAND sh -c "printf X | dd of=${SCRATCH}/beschaedigt.wexalog bs=1 seek=400 conv=notrunc status=none")
execute_process(COMMAND mkfifo ${SCRATCH}/fifo.wexalog)
set(bad_files
    "fehlt.wexalog|die Datei gibt es nicht"
    "leer.wexalog|die Datei ist leer"
    "text.wexalog|das ist keine Wexa-Partie"
    "version9.wexalog|Formatversion 9. dieses Wexa liest nur Version 2"
    "version1.wexalog|Formatversion 1 einer älteren Wexa-Version. dieses Wexa liest nur Version 2"
    "abgeschnitten.wexalog|die Datei ist abgeschnitten \\(Byte 25\\)"
    "beschaedigt.wexalog|die Datei ist beschädigt"
    "fifo.wexalog|keine gewöhnliche Datei"
    ".|das ist ein Verzeichnis")
foreach(row ${bad_files})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 reason)
  foreach(option --verify --replay)
    check("${option} ${name}" 2 "^$" "^wexa: „${SCRATCH}/${name}“: ${reason}${one_line}" ARGS ${option}
          ${SCRATCH}/${name})
  endforeach()
endforeach()

# A name reaches the terminal escaped, as text from inside a file does.
string(ASCII 27 esc)
check("a file name that would steer the terminal" 2 "^$"
      "^wexa: „x\\\\x1B\\[31m\\\\x0A\\.wexalog“: die Datei gibt es nicht\n$" ARGS --verify "x${esc}[31m\n.wexalog")
check("an argument that would steer the terminal" 2 "^$" "^wexa: unbekanntes Argument „--x\\\\x1B\\[31m“\n${hint}"
      ARGS "--x${esc}[31m")

check("--record refuses a file that exists" 2 "^$" "^wexa: „[^\n]*“: die Datei gibt es schon; eine Aufnahme überschreibt nichts${one_line}"
      ARGS --record ${SCRATCH}/text.wexalog)
file(READ ${SCRATCH}/text.wexalog still)
if(NOT still STREQUAL "Hallo Welt\n")
  message(SEND_ERROR "--record changed a file that existed")
endif()
check("--record without a display writes nothing" 1 "^$" "weder DISPLAY noch WAYLAND_DISPLAY" ARGS --record
      ${SCRATCH}/neu.wexalog)
if(EXISTS ${SCRATCH}/neu.wexalog)
  message(SEND_ERROR "--record without a display left a file that blocks the next try")
endif()
check("--record to a folder" 2 "^$" "^wexa: „[^\n]*“: das ist ein Verzeichnis${one_line}" ARGS --record ${SCRATCH})
# A match cut off in its last block checks up to there, as a killed game.
file(SIZE ${MATCHES}/gameover_neu.wexalog whole)
math(EXPR most "${whole} - 3")
execute_process(COMMAND head -c ${most} ${MATCHES}/gameover_neu.wexalog OUTPUT_FILE ${SCRATCH}/ohne_ende.wexalog)
check("a match without its last block checks out" 0 "stimmt: [^\n]*\\(Aufzeichnung ohne Ende\\)" "^$" ENV ${run}
      ARGS --verify ${SCRATCH}/ohne_ende.wexalog)
check("--speed out of range" 2 "^$" "^wexa: --speed „9“: der Faktor muss zwischen 0.25 und 8 liegen\n${hint}" ARGS
      --replay ${kept} --speed 9)
check("--speed that is no number" 2 "^$" "^wexa: --speed „schnell“: " ARGS --replay ${kept} --speed schnell)
check("--speed without --replay" 2 "^$" "^wexa: --speed gilt nur mit --replay\n" ARGS --verify ${kept} --speed 2)
check("two of record, replay and verify" 2 "^$" "schließen einander aus" ARGS --verify ${kept} --replay ${kept})
check("--record without a file" 2 "^$" "^wexa: „--record“ braucht einen Dateinamen\n" ARGS --record)

# An option given twice is refused: which of the two was meant is not for
# the program to guess.
set(repeated
    "--computer|--computer,left,--computer,right"
    "--strength|--computer=both,--strength,1,--strength=3"
    "--computer-seed|--computer,left,--computer-seed,1,--computer-seed,1"
    "--record|--record,${SCRATCH}/a.wexalog,--record=${SCRATCH}/b.wexalog"
    "--speed|--replay,${kept},--speed,2,--speed,4")
foreach(row ${repeated})
  string(REPLACE "|" ";" row "${row}")
  string(REPLACE "," ";" row "${row}")
  list(POP_FRONT row name)
  check("${name} twice" 2 "^$" "^wexa: „${name}“ ist mehrfach angegeben\n${hint}" ARGS ${row})
endforeach()

# Run from cron or ssh, without XDG_RUNTIME_DIR, the check still prints its
# own line and nothing of Qt's.
check("--verify without a runtime folder prints only its verdict" 0 "^wexa: „[^\n]*“ stimmt: [^\n]*\n$" "^$"
      ENV --unset=XDG_RUNTIME_DIR ARGS --verify ${kept})
check("--help names watching" 0 "--watch RECHNER\\[:PORT\\]" "^$" ARGS --help)
check("--watch wants an address it can read" 2 "^$" "--watch.*keine Adresse" ARGS --watch "[::1")

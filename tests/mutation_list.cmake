# The mutation list cannot go stale unseen: every fault in it must still
# stand exactly once in its file. A list with broken lines must fail the
# check and name each of them, or the check would pass whatever it read.
execute_process(COMMAND bash ${SOURCE}/scripts/mutate.sh --check RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tests/mutations/mutations.tsv has broken lines:\n${out}")
endif()

# Line 1 stays sound; 2 is found more than once, 3 has two fields, 4 names no file.
file(READ ${SOURCE}/tests/mutations/mutations.tsv list)
string(FIND "${list}" "\n" end)
string(SUBSTRING "${list}" 0 ${end} sound)
file(WRITE ${SCRATCH}/broken.tsv "${sound}\ngame/door.h\t\\n\tX\tfound in every line\n"
                                 "game/door.h\ttwo fields\nno/such/file.cpp\tx\ty\tno file\n")
execute_process(COMMAND bash ${SOURCE}/scripts/mutate.sh --check ${SCRATCH}/broken.tsv RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "a broken list passed the check (${rc}):\n${out}")
endif()
foreach(line 2 3 4)
  if(NOT out MATCHES "broken.tsv line ${line}: ")
    message(FATAL_ERROR "the check does not name broken line ${line}:\n${out}")
  endif()
endforeach()
if(out MATCHES "line 1: ")
  message(FATAL_ERROR "the check names a sound line as broken:\n${out}")
endif()

# Warnings are errors only where the project's own scripts ask for it: a
# plain configure, as a packager runs it, must leave -Werror out, and
# WEXA_WERROR=ON must put it on every project target.
#
#   cmake -DSOURCE=<the source tree> -DSCRATCH=<a folder> -P warnings.cmake

function(configure dir)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G Ninja -DCMAKE_BUILD_TYPE=Release
                          -DWEXA_TESTS=OFF -DWEXA_BENCH=OFF ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure ${ARGN} failed: ${err}")
  endif()
  file(READ ${dir}/compile_commands.json commands)
  set(commands "${commands}" PARENT_SCOPE)
endfunction()

configure(${SCRATCH}/plain)
if(commands MATCHES "-Werror")
  message(SEND_ERROR "a plain Release configure turns warnings into errors")
endif()
if(NOT commands MATCHES "-Wall -Wextra -Wpedantic")
  message(SEND_ERROR "a plain configure no longer warns about project code")
endif()

configure(${SCRATCH}/strict -DWEXA_WERROR=ON)
string(REGEX MATCHALL "\"command\": \"[^\"]*\"" all "${commands}")
set(project_files 0)
foreach(command ${all})
  if(command MATCHES "-Wpedantic")
    math(EXPR project_files "${project_files} + 1")
    if(NOT command MATCHES "-Werror")
      message(SEND_ERROR "WEXA_WERROR=ON leaves a project file without -Werror: ${command}")
    endif()
  endif()
endforeach()
if(project_files EQUAL 0)
  message(SEND_ERROR "WEXA_WERROR=ON: no project file found among the compile commands")
endif()
file(REMOVE_RECURSE ${SCRATCH})

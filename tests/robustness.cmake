# The helper that plays the real desktop beep in a process of its own, so the
# robustness suite can read everything it prints.
add_executable(beep_probe ${CMAKE_CURRENT_LIST_DIR}/beep_probe.cpp)
target_link_libraries(beep_probe PRIVATE wexa_core)
target_compile_options(beep_probe PRIVATE ${WEXA_WARNINGS})
add_dependencies(test_robustness beep_probe)
target_compile_definitions(test_robustness PRIVATE WEXA_BEEP_PROBE="$<TARGET_FILE:beep_probe>")

# The helpers that play the real desktop beep in a process of their own, so
# the robustness suite can read everything they print and see them end.
add_executable(beep_probe ${CMAKE_CURRENT_LIST_DIR}/beep_probe.cpp)
target_link_libraries(beep_probe PRIVATE wexa_core)
target_compile_options(beep_probe PRIVATE ${WEXA_WARNINGS})
# Its own ALSA drain must be visible to the sound library it loads.
add_executable(beep_drain_probe ${CMAKE_CURRENT_LIST_DIR}/beep_drain_probe.cpp)
target_link_libraries(beep_drain_probe PRIVATE wexa_core)
target_compile_options(beep_drain_probe PRIVATE ${WEXA_WARNINGS})
set_target_properties(beep_drain_probe PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(test_robustness beep_probe beep_drain_probe)
target_compile_definitions(test_robustness PRIVATE WEXA_BEEP_PROBE="$<TARGET_FILE:beep_probe>"
                                                   WEXA_BEEP_DRAIN_PROBE="$<TARGET_FILE:beep_drain_probe>")

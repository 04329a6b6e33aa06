# Internet play through home routers: two homes, two routers and a relay in
# network namespaces the test makes itself (test_nat_matrix; it skips where
# it cannot make them). The probe plays one side of the path.
add_executable(ice_probe ${CMAKE_CURRENT_LIST_DIR}/ice_probe.cpp)
target_link_libraries(ice_probe PRIVATE wexa_core)
target_compile_options(ice_probe PRIVATE ${WEXA_WARNINGS})
if(TARGET test_nat_matrix)
  add_dependencies(test_nat_matrix ice_probe)
  target_compile_definitions(test_nat_matrix PRIVATE WEXA_LAB_DIR="${CMAKE_CURRENT_LIST_DIR}"
                             WEXA_ICE_PROBE="$<TARGET_FILE:ice_probe>" WEXA_LAB_SCRATCH="${CMAKE_CURRENT_BINARY_DIR}/nat_matrix")
endif()

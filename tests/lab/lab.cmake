# Internet play through home routers: two homes, two routers and a relay in
# network namespaces the test makes itself; skipped where it cannot.
add_executable(ice_probe ${CMAKE_CURRENT_LIST_DIR}/ice_probe.cpp)
target_link_libraries(ice_probe PRIVATE wexa_core)
target_compile_options(ice_probe PRIVATE ${WEXA_WARNINGS})
add_test(NAME nat_matrix COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/nat_matrix.sh $<TARGET_FILE:ice_probe>
                                      ${CMAKE_CURRENT_BINARY_DIR}/nat_matrix)
set_tests_properties(nat_matrix PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The real-window test starts its own X server and the built program, so it
# gets none of the offscreen settings of the other suites.
add_test(NAME realwindow
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/realwindow.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow)
set_tests_properties(realwindow PROPERTIES TIMEOUT 240 RUN_SERIAL TRUE)

# The virtual gamepad the real-window test plugs in where /dev/uinput exists.
add_executable(virtual_pad realwindow/virtual_pad.cpp)
target_compile_options(virtual_pad PRIVATE ${WEXA_WARNINGS})
target_link_libraries(virtual_pad PRIVATE PkgConfig::EVDEV)
set_tests_properties(realwindow PROPERTIES ENVIRONMENT VIRTUAL_PAD=$<TARGET_FILE:virtual_pad>)

# The built program in a Wayland session (weston, headless, with XWayland).
# It skips, saying so, where weston, XWayland or Qt's Wayland platform is
# missing.
add_test(NAME wayland_session
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/wayland.sh $<TARGET_FILE:wexa>
                 ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS} ${CMAKE_CURRENT_BINARY_DIR}/wayland_session)
set_tests_properties(wayland_session PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77)

# The built program started twenty times, each on a new X server that resets
# or ends when its last client leaves.
add_test(NAME fresh_display COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/fresh_display.sh $<TARGET_FILE:wexa>
                                    ${CMAKE_CURRENT_BINARY_DIR}/fresh_display)
set_tests_properties(fresh_display PROPERTIES TIMEOUT 240)

# Alone against the computer, started as the launcher's action starts it.
add_test(NAME realwindow_computer
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/computer.sh $<TARGET_FILE:wexa>
                 ${PROJECT_SOURCE_DIR}/packaging/de.wexa.Wexa.desktop ${CMAKE_CURRENT_BINARY_DIR}/realwindow_computer)
set_tests_properties(realwindow_computer PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE)

# Two programs on two private X servers joined over loopback.
add_test(NAME realwindow_network
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/network.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow_network)
set_tests_properties(realwindow_network PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# The same over IPv6; it skips where the machine has no IPv6 loopback.
add_test(NAME realwindow_network_ipv6
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/network.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow_network_ipv6 [::1])
set_tests_properties(realwindow_network_ipv6 PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

# The same by the code of internet play, through mosquitto on loopback.
add_test(NAME realwindow_internet
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/network.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow_internet internet)
set_tests_properties(realwindow_internet PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# And by code from two homes behind two routers of the lab, for every pair
# of routers: direct, through the relay, TURN over TCP where UDP is
# blocked, and a relay the host forces (with a spectator by the code through
# the relay too); last, the relay taken away mid-match.
foreach(pair cone:cone cone:fullcone symmetric:cone symmetric:symmetric blocked:cone:--turn-tcp cone:cone:--relay-only:watch
             symmetric:symmetric::drop-relay)
  string(REGEX REPLACE "[:-]+" "_" name "${pair}")
  add_test(NAME realwindow_internet_lab_${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/network.sh $<TARGET_FILE:wexa>
                   ${CMAKE_CURRENT_BINARY_DIR}/realwindow_internet_lab_${name} lab:${pair})
  set_tests_properties(realwindow_internet_lab_${name} PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endforeach()

# The same with the joiner far away: through the delaying relay of the
# benchmarks, both games run on guesses of the other's keys.
if(TARGET bench_net_relay)
  add_test(NAME realwindow_network_far
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/network.sh $<TARGET_FILE:wexa>
                   ${CMAKE_CURRENT_BINARY_DIR}/realwindow_network_far 127.0.0.1 $<TARGET_FILE:bench_net_relay>)
  set_tests_properties(realwindow_network_far PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()

# Recording, replaying and checking a match in a real window.
add_test(NAME realwindow_match_log
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/match_log.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_SOURCE_DIR}/matches ${CMAKE_CURRENT_BINARY_DIR}/realwindow_match_log)
set_tests_properties(realwindow_match_log PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

# A replay steered in a real window under a window manager.
add_test(NAME realwindow_steering
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/steering.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_SOURCE_DIR}/matches ${CMAKE_CURRENT_BINARY_DIR}/realwindow_steering)
set_tests_properties(realwindow_steering PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

# The guard of the hosting tests above: run in the machine's own network
# namespace, it refuses.
add_test(NAME hosting_outside_private_network_fails
         COMMAND bash -c "WEXA_OUTER_NET=$(readlink /proc/self/ns/net) exec bash \"$0\""
                 ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/private_net.sh)
set_tests_properties(hosting_outside_private_network_fails PROPERTIES PASS_REGULAR_EXPRESSION
                     "FAIL: a hosting test outside a private network namespace")

# The Extras menu's network game between two programs on two private X
# servers, in a network namespace of the test's own.
add_test(NAME realwindow_extras COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/extras.sh $<TARGET_FILE:wexa>
                                        ${CMAKE_CURRENT_BINARY_DIR}/realwindow_extras)
set_tests_properties(realwindow_extras PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

# The real-window tests' choice of a display passes one held by an X server
# they cannot see in their /tmp.
add_test(NAME display_pick COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/display_pick.sh
                                   ${CMAKE_CURRENT_BINARY_DIR}/display_pick)
set_tests_properties(display_pick PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)

# The built program on a small laptop's screen under a window manager.
add_test(NAME realwindow_small_screen
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/small_screen.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow_small_screen)
set_tests_properties(realwindow_small_screen PROPERTIES TIMEOUT 90)

# Internet play from the Extras menu the same way, by the code.
add_test(NAME realwindow_extras_internet
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/extras_internet.sh $<TARGET_FILE:wexa>
                 ${CMAKE_CURRENT_BINARY_DIR}/realwindow_extras_internet)
set_tests_properties(realwindow_extras_internet PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

# Two spectators of a network match between two programs: one from the join
# question's list, one from --watch, in a network namespace of the test's own.
add_test(NAME realwindow_watch COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/realwindow/watch.sh $<TARGET_FILE:wexa>
                                       ${CMAKE_CURRENT_BINARY_DIR}/realwindow_watch)
set_tests_properties(realwindow_watch PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)

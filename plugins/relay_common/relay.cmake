# The instrument relays share their skeleton (relay.cpp) and the radio relays
# their whole program (radio_relay.cpp). This folder is no deliverable of its
# own: each relay's CMakeLists.txt includes this file and names its sources.

# kx9_add_relay(NAME SOURCES...): a relay with a read step of its own.
function(kx9_add_relay name)
  kx9_add_plugin(${name} ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/relay.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
endfunction()

# kx9_add_radio_relay(NAME PARAMETERS_SOURCE): a radio relay, whose own
# source only defines kRelay.
function(kx9_add_radio_relay name parameters)
  kx9_add_relay(${name} ${parameters}
                ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/radio_relay.cpp)
endfunction()

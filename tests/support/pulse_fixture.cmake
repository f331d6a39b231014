# A private PulseAudio server around a group of CTest tests (see pulse_fixture.sh).
#
# pelwark_add_pulse_fixture(<fixture> SINKS <sink>... [LISTER <target>])
#   Adds the tests <fixture>.pulse_start (FIXTURES_SETUP <fixture>) and <fixture>.pulse_stop
#   (FIXTURES_CLEANUP <fixture>) and sets in the caller's scope:
#     <fixture>_PULSE_DIR  the server's runtime directory; <dir>/env holds the client environment
#     <fixture>_PULSE_ENV  that environment for the ENVIRONMENT test property: PULSE_SERVER=unix:<dir>/native
#   A test that needs the server:
#     set_tests_properties(t PROPERTIES FIXTURES_REQUIRED <fixture> ENVIRONMENT "${<fixture>_PULSE_ENV}")
#   or gtest_discover_tests(... PROPERTIES FIXTURES_REQUIRED <fixture> ENVIRONMENT "${<fixture>_PULSE_ENV}").
#   Sink names must be unique across fixtures: Wine keys endpoint ids by sink name in the prefix.
#
#   LISTER: a Windows program that enumerates the endpoints (endpoints_list of tests/endpoints).
#   Wine gives a sink its endpoint id the first time a process sees it and stores it in the
#   prefix; two processes seeing a new sink at once could each store a different id. With LISTER,
#   one listing runs as a second setup step (<fixture>.register_sinks) and settles the ids before
#   the tests run. Windows tests that pass ids between processes need it.
set(PELWARK_PULSE_FIXTURE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pulse_fixture.sh)

function(pelwark_add_pulse_fixture fixture)
  cmake_parse_arguments(P "" "LISTER" "SINKS" ${ARGN})
  # Short and fixed per build tree and fixture: unix socket paths are limited to 107 bytes, and
  # the environment must be known when the tests are configured.
  string(MD5 hash "${CMAKE_BINARY_DIR}/${fixture}")
  string(SUBSTRING "${hash}" 0 12 hash)
  set(dir "/tmp/pelwark-pulse-${hash}")
  set(env "PULSE_SERVER=unix:${dir}/native")

  add_test(NAME ${fixture}.pulse_start COMMAND bash ${PELWARK_PULSE_FIXTURE_SCRIPT} start ${dir} ${P_SINKS})
  set_tests_properties(${fixture}.pulse_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 30)
  add_test(NAME ${fixture}.pulse_stop COMMAND bash ${PELWARK_PULSE_FIXTURE_SCRIPT} stop ${dir})
  set_tests_properties(${fixture}.pulse_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30)
  if(P_LISTER)
    add_test(NAME ${fixture}.register_sinks COMMAND ${P_LISTER})
    set_tests_properties(${fixture}.register_sinks PROPERTIES
      FIXTURES_SETUP ${fixture} DEPENDS ${fixture}.pulse_start ENVIRONMENT "${env}" TIMEOUT 120)
  endif()

  set(${fixture}_PULSE_DIR ${dir} PARENT_SCOPE)
  set(${fixture}_PULSE_ENV "${env}" PARENT_SCOPE)
endfunction()

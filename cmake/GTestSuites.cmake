# GTestSuites.cmake - run by ctest (through a test include file) to register one test per GoogleTest suite
# (or per case, for executables whose cases need a process each).
#
# A suite runs in one process: under the sanitizers a process costs a third of a second to over a second
# before its first case (shadow memory, loading, the leak check at exit), and a process per case spent a
# third of the sanitizer runs' processor time on that. The cases are listed with --gtest_list_tests when
# the executable is newer than the last listing.
cmake_policy(VERSION 3.25)

# Turns a GoogleTest filter pattern (* and ?) into an anchored regular expression.
function(tavrin_gtest_pattern_regex pattern out)
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" regex "${pattern}")
  string(REPLACE "*" ".*" regex "${regex}")
  string(REPLACE "?" "." regex "${regex}")
  set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

# Lists the suites of `executable` that keep at least one case once `exclude` (GoogleTest negative
# patterns joined by ':') is applied - or with `mode` "case", the kept cases - caching them in `cache`.
function(tavrin_gtest_list executable mode exclude cache out)
  set(stamp "${mode}, exclude: ${exclude}")
  if(EXISTS "${cache}" AND NOT "${executable}" IS_NEWER_THAN "${cache}")
    file(STRINGS "${cache}" cached)
    list(POP_FRONT cached cachedStamp)
    if(cachedStamp STREQUAL stamp)
      set(${out} "${cached}" PARENT_SCOPE)
      return()
    endif()
  endif()
  execute_process(COMMAND "${executable}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${executable} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
  endif()
  set(regexes "")
  if(NOT exclude STREQUAL "")
    string(REPLACE ":" ";" patterns "${exclude}")
    foreach(pattern IN LISTS patterns)
      tavrin_gtest_pattern_regex("${pattern}" regex)
      list(APPEND regexes "${regex}")
    endforeach()
  endif()
  # Suite lines end in "." (then maybe "  # TypeParam = ..."); case lines are indented.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  set(kept FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      if(kept AND mode STREQUAL "suite")
        list(APPEND suites "${suite}")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(kept FALSE)
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(name "${suite}.${CMAKE_MATCH_1}")
      set(excluded FALSE)
      foreach(regex IN LISTS regexes)
        if(name MATCHES "${regex}")
          set(excluded TRUE)
          break()
        endif()
      endforeach()
      if(NOT excluded)
        set(kept TRUE)
        if(mode STREQUAL "case")
          list(APPEND suites "${name}")
        endif()
      endif()
    endif()
  endforeach()
  if(kept AND mode STREQUAL "suite")
    list(APPEND suites "${suite}")
  endif()
  string(REPLACE ";" "\n" text "${stamp};${suites}")
  file(WRITE "${cache}" "${text}\n")
  set(${out} "${suites}" PARENT_SCOPE)
endfunction()

# Adds a test per suite (`mode` "suite") or per case ("case") running `executable` with its filter, with
# `labels` (a list) and the properties that follow in ARGN.
function(tavrin_add_gtest_tests executable mode workdir exclude cache labels)
  if(NOT EXISTS "${executable}")
    get_filename_component(target "${executable}" NAME)
    add_test("${target}_NOT_BUILT" "${target}_NOT_BUILT")
    return()
  endif()
  tavrin_gtest_list("${executable}" "${mode}" "${exclude}" "${cache}" names)
  set(filterTail ".*")
  if(mode STREQUAL "case")
    set(filterTail "")
  endif()
  if(NOT exclude STREQUAL "")
    string(APPEND filterTail "-${exclude}")
  endif()
  # A test never reaches the user's desktop session, whatever terminal runs ctest: no session bus,
  # runtime folder, display or sound server of the user's; the rigs start their own. A client that finds
  # no rig gets a server address that cannot exist (never the user's daemon, never one spawned for it).
  set(private_session
    "DBUS_SESSION_BUS_ADDRESS=unset:" "XDG_RUNTIME_DIR=unset:" "DISPLAY=unset:" "WAYLAND_DISPLAY=unset:"
    "XAUTHORITY=unset:" "AT_SPI_BUS_ADDRESS=unset:" "PULSE_RUNTIME_PATH=unset:"
    "PULSE_SERVER=set:unix:/nonexistent/tavrin-tests-start-their-own-pulseaudio")
  # Nor the user's language: the tests read English from programs they run (pactl) and from the
  # interface, whatever the terminal's locale; the locale tests name their own.
  list(APPEND private_session "LANG=set:C.UTF-8" "LANGUAGE=unset:" "LC_ALL=unset:")
  foreach(category CTYPE NUMERIC TIME COLLATE MONETARY MESSAGES PAPER NAME ADDRESS TELEPHONE MEASUREMENT IDENTIFICATION)
    list(APPEND private_session "LC_${category}=unset:")
  endforeach()
  # Nor the user's home: settings, caches and temporary files go to the run's own folders (the
  # TestEnvironment fixture makes them and checks that nothing landed in the real ones).
  if(TAVRIN_TEST_ENVIRONMENT_DIR)
    set(home "${TAVRIN_TEST_ENVIRONMENT_DIR}/home")
    list(APPEND private_session "HOME=set:${home}" "XDG_CONFIG_HOME=set:${home}/.config"
      "XDG_CACHE_HOME=set:${home}/.cache" "XDG_DATA_HOME=set:${home}/.local/share"
      "XDG_STATE_HOME=set:${home}/.local/state" "TMPDIR=set:${TAVRIN_TEST_ENVIRONMENT_DIR}/tmp")
  endif()
  foreach(name IN LISTS names)
    add_test("${name}" "${executable}" "--gtest_filter=${name}${filterTail}")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${workdir}" LABELS "${labels}" ${ARGN})
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT_MODIFICATION "${private_session}")
    if(TAVRIN_TEST_ENVIRONMENT_DIR)
      set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED TestEnvironment)
    endif()
  endforeach()
endfunction()

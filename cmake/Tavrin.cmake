# Tavrin.cmake - helpers that keep every module and test target alike.

set(TAVRIN_WARNINGS -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false -Wrestrict overlaps inside std::string at -O3.
  list(APPEND TAVRIN_WARNINGS -Wno-error=restrict)
endif()

if(TAVRIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TAVRIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT TAVRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRIN_SANITIZE must be thread, address or empty")
endif()

# Build speed. These options come after the build type's flags, so the last -O / -g wins.
if(NOT TAVRIN_DEBUG_INFO)
  add_compile_options(-g0)
endif()
set(TAVRIN_TEST_OPTIMIZE "")
# CI compiles its release build at -O1 and the tests' own code at -O0: a third and three fifths of
# the compile time, and the tests run about as fast (their long parts are in the libraries).
if(TAVRIN_OPTIMIZE)
  add_compile_options(${TAVRIN_OPTIMIZE})
endif()
if(TAVRIN_TESTS_OPTIMIZE)
  set(TAVRIN_TEST_OPTIMIZE ${TAVRIN_TESTS_OPTIMIZE})
endif()
if(NOT TAVRIN_SANITIZE STREQUAL "")
  # The sanitizers check the same at -O1; it compiles much faster than -O2 with instrumentation.
  # The tests' own code (fixtures, expectations) is not what runs long: -O0 there, a third faster.
  if(TAVRIN_SANITIZE_OPTIMIZE)
    add_compile_options(${TAVRIN_SANITIZE_OPTIMIZE})
  endif()
  set(TAVRIN_TEST_OPTIMIZE ${TAVRIN_SANITIZE_TEST_OPTIMIZE})
endif()
if(TAVRIN_LINKER)
  find_program(TAVRIN_LINKER_PROGRAM NAMES "ld.${TAVRIN_LINKER}" "${TAVRIN_LINKER}")
  if(TAVRIN_LINKER_PROGRAM)
    add_link_options("-fuse-ld=${TAVRIN_LINKER}")
  else()
    message(STATUS "Linker ${TAVRIN_LINKER} not found: the default linker is used")
  endif()
endif()
if(TAVRIN_UNITY)
  # Several sources of a target compile as one unit, so shared headers are parsed once per batch.
  # File-local helpers (anonymous namespace, static) then share one scope within the batch: give them
  # distinct names, or opt out - a file with tavrin_unity_skip(F.cpp) in its folder's CMakeLists.txt,
  # a whole target with NO_UNITY in tavrin_module / tavrin_test. A clash is not always an error: a
  # file-local constant hides a namesake that another file brings in with `using namespace`.
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TAVRIN_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The batched sources count as included files, so file-local types in coroutine frames and
    # fixtures would be reported as if a header declared them.
    list(APPEND TAVRIN_WARNINGS -Wno-subobject-linkage)
  endif()
endif()

# tavrin_unity_skip(<source>...) - these sources of the current folder compile on their own in unity
# builds (they define file-local names that another source of the target defines too).
function(tavrin_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Module folders are matched against glob patterns: "*" matches any run of characters, "/" included
# ("*Qt" matches Platform/DesktopQt, "TavrinMac/*" every application module).
function(tavrin_folder_matches folder patterns out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(pattern IN LISTS patterns)
    string(REGEX REPLACE "([][+.?()^$\\|{}])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    if(folder MATCHES "^${regex}$")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The module folders that this build includes, relative to src/ (forward slashes).
function(tavrin_module_enabled folder out)
  tavrin_folder_matches("${folder}" "${TAVRIN_SKIP_MODULES}" skipped)
  if(skipped)
    set(${out} FALSE PARENT_SCOPE)
  elseif(TAVRIN_MODULES STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
  elseif(folder IN_LIST TAVRIN_MODULES)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Whether the tests of a module folder are part of this build. Empty TAVRIN_TEST_MODULES: every
# enabled module's tests. Otherwise a folder matching TAVRIN_TEST_SKIP is not tested, one matching
# TAVRIN_TEST_MODULES is, and one matching neither (a new module nobody placed yet) is tested, with a
# warning.
function(tavrin_tests_enabled folder out)
  tavrin_module_enabled("${folder}" enabled)
  if(enabled AND NOT TAVRIN_TEST_MODULES STREQUAL "")
    tavrin_folder_matches("${folder}" "${TAVRIN_TEST_MODULES}" listed)
    tavrin_folder_matches("${folder}" "${TAVRIN_TEST_SKIP}" skipped)
    if(skipped)
      set(enabled FALSE)
    elseif(NOT listed)
      message(WARNING "${folder} is in neither list of the ${TAVRIN_SANITIZE} sanitizer build, so its tests run "
        "here. Place it in the Makefile (the rule is written there next to the lists).")
    endif()
  endif()
  set(${out} ${enabled} PARENT_SCOPE)
endfunction()

# tavrin_module(<target> ALIAS <ns::name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY])
# One static library per src folder; headers are included as "Folder/Sub/Type.h" from src/.
# NO_UNITY compiles each source on its own even in unity builds.
function(tavrin_module target)
  cmake_parse_arguments(M "NO_UNITY" "ALIAS" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${M_SOURCES})
  if(M_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(NOT TAVRIN_TEST_MODULES STREQUAL "")
    # Builds that test only some modules compile a library only when a test needs it.
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  if(M_ALIAS)
    add_library(${M_ALIAS} ALIAS ${target})
  endif()
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${TAVRIN_WARNINGS})
  target_link_libraries(${target} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# tavrin_uses_qt(<out> <target>...) - whether these targets hand Qt's usage requirements (its -fPIC and
# defines) on to whoever links them; Qt a library links privately does not count.
function(tavrin_uses_qt out)
  set(result FALSE)
  set(queue ${ARGN})
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    # By name: a module's Qt targets need not be visible from the tests' folder.
    if(item MATCHES "^Qt6?::")
      set(result TRUE)
      break()
    endif()
    if(item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(aliased "${item}" ALIASED_TARGET)
    get_target_property(deps "${item}" INTERFACE_LINK_LIBRARIES)
    foreach(dep IN ITEMS ${aliased} ${deps})
      if(dep)
        list(APPEND queue "${dep}")
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tavrin_test_pch_donor(<qt> <out>) - the target whose precompiled header the test targets reuse, made
# on first use. GoogleTest (with most of the standard library) and the standard headers half or more of
# the test units include are parsed once per build instead of once per unit (about 2.5 s each with
# g++); nlohmann/json and GoogleMock are left to the few units that use them. A compiler takes a
# precompiled header only with the same optimisation, PIE/PIC mode and language flags, so the donor is
# an executable compiled like a test; tests that link Qt (-fPIC, Qt's defines) get a second donor that
# links Qt6::Core. The donor defines nothing the tests do not: clang rejects a header precompiled with
# a macro the unit lacks. Some tests get -pthread from pkg-config (g++ and clang both reject a header
# precompiled without it), so the donors and every test compile with it: it only defines _REENTRANT,
# which glibc ignores in C++ (_GNU_SOURCE already selects a later POSIX).
function(tavrin_test_pch_donor qt out)
  set(donor TavrinTestPch)
  if(qt)
    set(donor TavrinTestPchQt)
  endif()
  if(NOT TARGET ${donor})
    set(source "${CMAKE_BINARY_DIR}/${donor}.cpp")
    if(NOT EXISTS "${source}")
      file(WRITE "${source}" "// Compiles the tests' precompiled header; the tests reuse it.\n")
    endif()
    add_executable(${donor} EXCLUDE_FROM_ALL "${source}")
    target_compile_options(${donor} PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE} -pthread)
    target_link_libraries(${donor} PRIVATE GTest::gmock GTest::gtest_main)
    if(qt)
      find_package(Qt6 REQUIRED COMPONENTS Core)
      target_link_libraries(${donor} PRIVATE Qt6::Core)
    endif()
    target_precompile_headers(${donor} PRIVATE
      <gtest/gtest.h> <chrono> <filesystem> <thread>)
  endif()
  set(${out} ${donor} PARENT_SCOPE)
endfunction()

# tavrin_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT seconds] [PROCESSORS n] [REALTIME] [SERIAL]
#             [NO_UNITY] [PROCESS_PER_CASE] [COST seconds])
# A GoogleTest executable registered with CTest one test per suite (cmake/GTestSuites.cmake), less the
# cases TAVRIN_TEST_EXCLUDE names. Tests find their fixtures through TAVRIN_TEST_DATA_DIR (tests/), the
# shipped models through TAVRIN_MODELS_DIR and the checkout through TAVRIN_SOURCE_DIR. Each suite takes one processor of ctest's resource spec (the Makefile
# writes it: a processor per make job), or PROCESSORS of them (suites that start a whole desktop).
# REALTIME suites spend their time waiting on audio played in real time through a private daemon: they
# take one of a few real-time slots instead, so they run beside the processor-bound suites rather than
# holding a core idle. PROCESS_PER_CASE registers each case instead, for cases that need a fresh process
# (each starts its own accessibility bus, and libatspi keeps the first one it met for the life of the
# process). COST is about the seconds the longest suite takes under a sanitizer: ctest starts the
# costliest first, so a fresh build's run (no timings of its own yet) does not end on a long suite with
# the other slots idle. Plain ctest, without the spec file, schedules by PROCESSORS and -j alone.
function(tavrin_test name)
  cmake_parse_arguments(T "SERIAL;NO_UNITY;PROCESS_PER_CASE;REALTIME" "TIMEOUT;PROCESSORS;COST" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TAVRIN_TEST_DATA_DIR="${TAVRIN_TEST_DATA_DIR}" TAVRIN_MODELS_DIR="${TAVRIN_MODELS_DIR}" TAVRIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TAVRIN_TEST_PCH AND TAVRIN_TEST_OPTIMIZE STREQUAL "-O0")
    tavrin_uses_qt(qt ${T_DEPS})
    tavrin_test_pch_donor(${qt} donor)
    target_precompile_headers(${name} REUSE_FROM ${donor})
    target_compile_options(${name} PRIVATE -pthread)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_REALTIME)
    list(APPEND props RESOURCE_GROUPS realtime:1)
  elseif(T_PROCESSORS)
    list(APPEND props PROCESSORS ${T_PROCESSORS} RESOURCE_GROUPS processors:${T_PROCESSORS})
  else()
    list(APPEND props RESOURCE_GROUPS processors:1)
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  set(mode suite)
  if(T_PROCESS_PER_CASE)
    set(mode case)
  endif()
  # ctest lists the suites when it runs (the include file below), as the executable is then built.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include(\"${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake\")
set(TAVRIN_TEST_ENVIRONMENT_DIR \"${TAVRIN_TEST_ENVIRONMENT_DIR}\")
tavrin_add_gtest_tests(\"$<TARGET_FILE:${name}>\" ${mode} \"${CMAKE_CURRENT_BINARY_DIR}\" \"${TAVRIN_TEST_EXCLUDE}\"
  \"${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.txt\" \"${T_LABELS}\" ${props})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Adds every <folder>/CMakeLists.txt below the current source dir whose module folder is enabled;
# with TESTS (from tests/), whose module's tests are part of this build.
function(tavrin_add_module_folders)
  cmake_parse_arguments(F "TESTS" "" "" ${ARGN})
  file(GLOB_RECURSE lists RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(SORT lists)
  # Platform layers first, the application last, so a module may test if(TARGET) for lower layers.
  set(platform "")
  set(app "")
  set(middle "")
  foreach(list_file IN LISTS lists)
    if(list_file MATCHES "^Platform/")
      list(APPEND platform "${list_file}")
    elseif(list_file MATCHES "^TavrinMac/")
      list(APPEND app "${list_file}")
    else()
      list(APPEND middle "${list_file}")
    endif()
  endforeach()
  set(lists ${platform} ${middle} ${app})
  foreach(list_file IN LISTS lists)
    get_filename_component(folder "${list_file}" DIRECTORY)
    if(F_TESTS)
      tavrin_tests_enabled("${folder}" enabled)
    else()
      tavrin_module_enabled("${folder}" enabled)
    endif()
    if(enabled)
      add_subdirectory("${folder}")
    endif()
  endforeach()
endfunction()

# tavrin_glob_module(<target> ALIAS <ns::name> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Same as tavrin_module with every .cpp of the folder as sources.
function(tavrin_glob_module target)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  tavrin_module(${target} SOURCES ${sources} ${ARGN})
endfunction()

# tavrin_fakes(<target> ALIAS <ns::name> [PUBLIC_DEPS ...])
# A module's stand-ins for tests: every .cpp of its Fakes/ folder (header-only fakes build an empty
# library), linked by tests only.
function(tavrin_fakes target)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Fakes/*.cpp")
  if(NOT sources)
    set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  tavrin_module(${target} SOURCES ${sources} ${ARGN})
endfunction()

# tavrin_glob_test(<ExeName> DEPS ... [LABELS ...]) - one test executable from every *Test.cpp of the folder.
function(tavrin_glob_test name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  if(sources)
    tavrin_test(${name} SOURCES ${sources} ${ARGN})
  endif()
endfunction()

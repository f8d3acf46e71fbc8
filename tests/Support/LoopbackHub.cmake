# LoopbackHub.cmake - the loopback model hub for tests; included by each test folder that needs it.
if(NOT TARGET TavrinLoopbackHub)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  add_library(TavrinLoopbackHub STATIC "${CMAKE_SOURCE_DIR}/tests/Support/LoopbackHub.cpp")
  target_include_directories(TavrinLoopbackHub PUBLIC "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(TavrinLoopbackHub PRIVATE ${TAVRIN_WARNINGS} ${TAVRIN_TEST_OPTIMIZE})
  target_link_libraries(TavrinLoopbackHub PUBLIC PkgConfig::CPP_HTTPLIB Threads::Threads
    PRIVATE nlohmann_json::nlohmann_json)
endif()

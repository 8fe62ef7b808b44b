# olvo_add_test(<name> SOURCES ... [LIBS ...] [APP core|gui|widgets] [SERVICES x11 pulse secrets rtmp pipewire])
#
# One GoogleTest executable per area. Each test case becomes a CTest test.
# Services are CTest fixtures: a test that names a service makes CTest start
# it once before the first such test and stop it after the last one; tests
# that need none run without them. Each service also becomes a label, so
# `ctest -LE 'pulse|rtmp'` runs the quick rest. Tests on the sound server
# hold the resource lock olvo-pulse-sinks, tests on the X server
# olvo-x11-screen, tests on PipeWire (whose session bus has room for one
# screen-sharing portal) olvo-screencast-portal.
include(GoogleTest)
find_package(QCoro6 REQUIRED COMPONENTS Core)

set(OLVO_TEST_SERVICES_DIR ${CMAKE_BINARY_DIR}/test-services)
set(OLVO_KNOWN_SERVICES x11 pulse secrets rtmp pipewire)

# The tests' own code is compiled without optimisation in optimised builds:
# it drives the libraries (which keep the build type's optimisation), and
# GoogleTest's assertions cost twice as much to compile at -O2.
set(OLVO_TEST_OPTIMIZATION $<$<CONFIG:Release>:-O0>)

# Registers the start and stop fixtures of a service the first time a test
# asks for it, so a build whose tests need no service starts none.
function(olvo_use_service_fixture service)
  get_property(done GLOBAL PROPERTY OLVO_SERVICE_FIXTURE_${service})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY OLVO_SERVICE_FIXTURE_${service} TRUE)
  add_test(NAME services.${service}.start
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-services.sh start ${service} ${OLVO_TEST_SERVICES_DIR})
  set_tests_properties(services.${service}.start PROPERTIES
    FIXTURES_SETUP svc_${service} LABELS "${service};services" TIMEOUT 120)
  add_test(NAME services.${service}.stop
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-services.sh stop ${service} ${OLVO_TEST_SERVICES_DIR})
  set_tests_properties(services.${service}.stop PROPERTIES
    FIXTURES_CLEANUP svc_${service} LABELS "${service};services" TIMEOUT 60)
endfunction()

# Every test executable reads GoogleTest, the standard library and the common
# Qt classes from one precompiled header (support/Precompiled.h), made once by
# olvo_test_pch. GCC takes a precompiled header only when the macros its
# headers test are defined alike, so every test executable and the header's
# own target see the same Qt modules (Core, Gui, Widgets, Network, Test), and
# Qt Test's per-target folder macros, which the tests do not use, are left
# undefined; _REENTRANT, which PipeWire's flags bring to some of them, is
# defined for all. A header GCC cannot take is read as text (-Winvalid-pch
# says so). Clang refuses such a header outright, so it is GCC's only.
option(OLVO_TEST_PCH "Share one precompiled header among the test executables" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(OLVO_TEST_PCH OFF)
endif()
set(OLVO_TEST_PCH_OPTIONS -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -D_REENTRANT)
set(OLVO_TEST_PCH_LIBS GTest::gtest Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Test nlohmann_json::nlohmann_json QCoro6::Core)

function(olvo_use_test_pch target)
  if(NOT OLVO_TEST_PCH)
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${OLVO_TEST_PCH_LIBS})
  target_compile_options(${target} PRIVATE ${OLVO_TEST_PCH_OPTIONS})
  if(target STREQUAL "olvo_test_pch")
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Precompiled.h)
  else()
    target_precompile_headers(${target} REUSE_FROM olvo_test_pch)
  endif()
endfunction()

# CTest starts the tests it knows to be long first (COST). On a fresh build
# it has no timings of its own yet, and a long test started last would keep
# the whole run waiting on one core.
set(OLVO_LONG_TESTS
  SpeechRecognizerTest.SpokenUmsAreHeardAndFluentSpeechHasNoneInTheHtsVoice
  SpeechRecognizerTest.SpokenUmsAreHeardAndFluentSpeechHasNoneInTheDiphoneVoice
  TranscriptionTest.SpeechAfterMusicOrNoiseIsHeardAsAloneAndTheyGiveNoWords
  LiveControllerStream.AServerThatStopsMidStreamIsReportedAndTheRecordingGoesOn
  SpeechRecognizerTest.AnUtteranceAfterMusicIsHeardAsTheFirst
  ProjectDocumentTest.ListsLongerThanTheLimitFailTheDocument
  PortalScreenCapture.BuffersThatCannotBeReadAreToldAndClearedWhenPicturesComeAgain
  RootWorkspaceViewTest.ABannerStaysFourSecondsUpToSixtyCharactersElseNine
  StudioQuitWork.QuittingStopsATranscriptionInFlight)

function(olvo_add_test name)
  cmake_parse_arguments(ARG "" "APP" "SOURCES;LIBS;SERVICES" ${ARGN})
  if(NOT ARG_APP)
    set(ARG_APP core)
  endif()
  set(exe ${name})
  add_executable(${exe} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_compile_options(${exe} PRIVATE ${OLVO_WARNINGS} ${OLVO_TEST_OPTIMIZATION})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${exe} PRIVATE OLVO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  if(ARG_APP STREQUAL "widgets")
    target_compile_definitions(${exe} PRIVATE OLVO_TEST_APP=2)
    target_link_libraries(${exe} PRIVATE Qt6::Widgets)
  elseif(ARG_APP STREQUAL "gui")
    target_compile_definitions(${exe} PRIVATE OLVO_TEST_APP=1)
    target_link_libraries(${exe} PRIVATE Qt6::Gui)
  else()
    target_compile_definitions(${exe} PRIVATE OLVO_TEST_APP=0)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} olvo_testsupport GTest::gtest GTest::gmock Qt6::Core Qt6::Test)
  olvo_use_test_pch(${exe})
  # moc runs only for the executables with a QObject of their own (a fake
  # service, say): scanning and compiling the others' sources for it costs
  # a step per executable and finds nothing.
  set(needs_moc OFF)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    foreach(file IN ITEMS ${path} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} qobject REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(qobject)
          set(needs_moc ON)
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${exe} PROPERTIES AUTOMOC ${needs_moc})

  set(fixtures "")
  set(labels "")
  foreach(service IN LISTS ARG_SERVICES)
    if(NOT service IN_LIST OLVO_KNOWN_SERVICES)
      message(FATAL_ERROR "${name}: unknown test service '${service}'")
    endif()
    olvo_use_service_fixture(${service})
    list(APPEND fixtures svc_${service})
    list(APPEND labels ${service})
  endforeach()
  if(NOT labels)
    set(labels quick)
  endif()
  string(REPLACE ";" "," services_csv "${ARG_SERVICES}")
  # Test cases are found in the sources at configure time (one CTest test
  # per case), so that list-valued properties (several services) apply as
  # they are.
  gtest_add_tests(TARGET ${exe} SOURCES ${ARG_SOURCES} TEST_LIST cases)
  set_tests_properties(${cases} PROPERTIES
    ENVIRONMENT "OLVO_TEST_SERVICES_DIR=${OLVO_TEST_SERVICES_DIR};OLVO_TEST_SERVICES=${services_csv};QT_QPA_PLATFORM=offscreen"
    LABELS "${labels}"
    TIMEOUT 300)
  if(fixtures)
    set_tests_properties(${cases} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
  foreach(case IN LISTS cases)
    if(case IN_LIST OLVO_LONG_TESTS)
      set_tests_properties(${case} PROPERTIES COST 100)
    endif()
  endforeach()
  # The sound server's two null sinks are shared by every test on it: a test
  # that plays into one of them is heard by a test that listens to its
  # monitor. The tests on the sound server take turns.
  if("pulse" IN_LIST ARG_SERVICES)
    set_property(TEST ${cases} APPEND PROPERTY RESOURCE_LOCK olvo-pulse-sinks)
  endif()
  # Likewise the X server's one screen: the capture tests draw windows on
  # it, read its pixels and write the root window's client list.
  if("x11" IN_LIST ARG_SERVICES)
    set_property(TEST ${cases} APPEND PROPERTY RESOURCE_LOCK olvo-x11-screen)
  endif()
  # The screen-sharing tests each put their own portal on the one bus name.
  if("pipewire" IN_LIST ARG_SERVICES)
    set_property(TEST ${cases} APPEND PROPERTY RESOURCE_LOCK olvo-screencast-portal)
  endif()
endfunction()

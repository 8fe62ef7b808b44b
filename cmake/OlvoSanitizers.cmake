# OLVO_SANITIZERS: every target of the project (libraries, programs, tests,
# benchmarks and the helper programs the tests start) is compiled and linked
# with the address and undefined-behaviour sanitizers. Undefined behaviour
# stops the program, so a test that meets it fails. scripts/test-sanitizers.sh
# builds this into ./build-sanitizers and runs every test there.
option(OLVO_SANITIZERS "Build every target with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(OLVO_SANITIZERS)
  if(OLVO_FUZZ)
    message(FATAL_ERROR "OLVO_SANITIZERS and OLVO_FUZZ are separate builds (scripts/fuzz.sh sets its own sanitizers)")
  endif()
  set(OLVO_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${OLVO_SANITIZER_FLAGS})
  add_link_options(${OLVO_SANITIZER_FLAGS})
endif()

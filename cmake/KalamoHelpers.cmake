# Build helpers shared by every folder: warnings, sanitizers, and one
# function each for a library, a Qt Test executable, a fuzz target and a
# benchmark, so that a folder's CMakeLists.txt says only what it builds.

macro(kalamo_set_global_flags)
  add_compile_definitions(QT_NO_CONTEXTLESS_CONNECT)
  if(KALAMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  endif()
  if(KALAMO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "KALAMO_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endmacro()

# Our own code gets the warnings; Qt's headers come in as system headers.
function(kalamo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KALAMO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kalamo_add_library(NAME SOURCES... LIBS...)
function(kalamo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  kalamo_warnings(${name})
endfunction()

# kalamo_add_test(NAME SOURCES... LIBS... LABEL unit|gui|e2e [ENVIRONMENT k=v...])
# One Qt Test executable per test file, run by CTest offscreen.
function(kalamo_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    KALAMO_CORPUS_DIR="${KALAMO_CORPUS_DIR}"
    KALAMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KALAMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kalamo_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  # Every test gets a private runtime directory, so that windows it creates
  # meet neither the user's own editor nor the windows of tests running
  # beside it.
  set(runtime ${CMAKE_CURRENT_BINARY_DIR}/runtime/${name})
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # And a settings folder of its own, so that a developer's own settings
  # (the highlight scheme, the window's last place) reach no test, and a
  # state folder, where a window keeps the copies of its unsaved pages.
  set(config ${CMAKE_CURRENT_BINARY_DIR}/config/${name})
  file(MAKE_DIRECTORY ${config})
  set(state ${CMAKE_CURRENT_BINARY_DIR}/state/${name})
  file(MAKE_DIRECTORY ${state})
  set(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${runtime} XDG_CONFIG_HOME=${config}
    XDG_STATE_HOME=${state} ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${env}")
endfunction()

# kalamo_add_fuzzer(NAME SOURCES... LIBS...)
# Only built in the clang fuzz tree, into <build>/fuzzers, where scripts/fuzz.sh
# finds and runs every one of them. Seeds, if any, live in tests/fuzz/seeds/NAME.
function(kalamo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KALAMO_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
  kalamo_warnings(${name})
endfunction()

# kalamo_add_benchmark(NAME SOURCES... LIBS...)
function(kalamo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    KALAMO_CORPUS_DIR="${KALAMO_CORPUS_DIR}"
    KALAMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KALAMO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kalamo_warnings(${name})
endfunction()

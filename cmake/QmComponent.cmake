# qm_add_component(NAME <name> ALIAS <qm::alias>
#                  [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>]
#                  [PARTS <targets...>])
#
# One static library per component: every .cpp under src/ (sub-folders
# included, one per area) is a source, include/ is public, src/ is private.
# DEPS are linked PUBLIC (a public header includes them), PRIVATE_DEPS only
# where the sources use them. Every data/* file becomes
# a C++ source that holds the file's bytes (see QmEmbed.cmake). Every
# .cpp under tests/ (sub-folders included) joins one GoogleTest executable
# <name>_tests registered with CTest.
#
# A component made of several libraries declares each one first with
# qm_add_component_library() and then names them in PARTS: <name> becomes an
# INTERFACE library linking all of them, every src/*.cpp must belong to exactly
# one part, and the tests still build as one executable.
include(QmEmbed)

set(QM_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(QM_WERROR)
  list(APPEND QM_WARNINGS -Werror)
endif()
if(QM_FUZZ)
  # Every library gets libFuzzer's coverage instrumentation and the sanitizers;
  # only the fuzz targets link libFuzzer itself (fuzz/CMakeLists.txt).
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(QM_SANITIZE)
  set(QM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QM_SANITIZE_FLAGS})
  add_link_options(${QM_SANITIZE_FLAGS})
endif()

# qm_add_component_library(NAME <name> ALIAS <qm::alias> SOURCES <src/*.cpp names...>
#                          [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
# One static library of a multi-library component, from the listed files of
# src/ (names relative to src/). include/ is public, src/ private.
function(qm_add_component_library)
  cmake_parse_arguments(L "" "NAME;ALIAS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT L_SOURCES)
    message(FATAL_ERROR "qm_add_component_library(${L_NAME}): no SOURCES")
  endif()
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/src/)
  add_library(${L_NAME} STATIC ${L_SOURCES})
  add_library(${L_ALIAS} ALIAS ${L_NAME})
  target_include_directories(${L_NAME}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${L_NAME} PRIVATE ${QM_WARNINGS})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
endfunction()

function(qm_add_component)
  cmake_parse_arguments(C "" "NAME;ALIAS" "DEPS;PRIVATE_DEPS;TEST_DEPS;PARTS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(C_PARTS)
    # Every source file is built by exactly one part, so a new file cannot be
    # left out of the build (or built twice) without a configure error.
    set(claimed)
    foreach(part ${C_PARTS})
      get_target_property(real ${part} ALIASED_TARGET)
      if(NOT real)
        set(real ${part})
      endif()
      get_target_property(part_srcs ${real} SOURCES)
      foreach(src ${part_srcs})
        if(src IN_LIST claimed)
          message(FATAL_ERROR "${C_NAME}: ${src} is listed in more than one library")
        endif()
        list(APPEND claimed ${src})
      endforeach()
    endforeach()
    foreach(src ${srcs})
      if(NOT src IN_LIST claimed)
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
        message(FATAL_ERROR "${C_NAME}: ${rel} belongs to no library; add it to the "
          "SOURCES of one qm_add_component_library() in ${CMAKE_CURRENT_LIST_FILE}")
      endif()
    endforeach()
    add_library(${C_NAME} INTERFACE)
    add_library(${C_ALIAS} ALIAS ${C_NAME})
    target_link_libraries(${C_NAME} INTERFACE ${C_PARTS} ${C_DEPS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/data)
      message(FATAL_ERROR "${C_NAME}: data/ is embedded only into a single-library component")
    endif()
  else()
    if(NOT srcs)
      # A component whose first sources have not landed yet still configures.
      set(stub ${CMAKE_CURRENT_BINARY_DIR}/${C_NAME}_empty.cpp)
      file(CONFIGURE OUTPUT ${stub} CONTENT "// No sources yet.\n")
      set(srcs ${stub})
    endif()
    add_library(${C_NAME} STATIC ${srcs})
    add_library(${C_ALIAS} ALIAS ${C_NAME})
    target_include_directories(${C_NAME}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${C_NAME} PRIVATE ${QM_WARNINGS})
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} PRIVATE ${C_PRIVATE_DEPS})

    file(GLOB data CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)
    list(FILTER data EXCLUDE REGEX "(\\.py|README.*|\\.md)$")
    if(data)
      qm_embed_files(${C_NAME} ${data})
    endif()
  endif()

  if(QM_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${C_NAME}_tests ${tests})
      target_include_directories(${C_NAME}_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/embedded
        ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
        ${PROJECT_SOURCE_DIR}/sdk/qm_base/testing)
      target_compile_options(${C_NAME}_tests PRIVATE ${QM_WARNINGS})
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_TEST_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${C_NAME}_tests PRIVATE
        QM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      include(GoogleTest)
      gtest_discover_tests(${C_NAME}_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
    endif()
  endif()
endfunction()

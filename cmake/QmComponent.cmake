# qm_add_component(NAME <name> ALIAS <qm::alias> [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# One static library per component: every .cpp under src/ (sub-folders
# included, one per area) is a source, include/ is public, src/ is private. Every data/* file becomes a C++ source that holds the
# file's bytes (see QmEmbed.cmake). Every tests/*.cpp joins one GoogleTest
# executable <name>_tests registered with CTest; tests/ may have sub-folders too.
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

function(qm_add_component)
  cmake_parse_arguments(C "" "NAME;ALIAS" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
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
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})

  file(GLOB data CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)
  list(FILTER data EXCLUDE REGEX "(\\.py|README.*|\\.md)$")
  if(data)
    qm_embed_files(${C_NAME} ${data})
  endif()

  if(QM_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${C_NAME}_tests ${tests})
      target_include_directories(${C_NAME}_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/embedded
        ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
        ${PROJECT_SOURCE_DIR}/sdk/qm_base/testing)
      target_compile_options(${C_NAME}_tests PRIVATE ${QM_WARNINGS})
      target_link_libraries(${C_NAME}_tests PRIVATE ${C_NAME} ${C_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${C_NAME}_tests PRIVATE
        QM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
      include(GoogleTest)
      gtest_discover_tests(${C_NAME}_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
    endif()
  endif()
endfunction()

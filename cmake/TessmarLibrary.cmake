# One static library per source folder; every .cpp in the folder belongs to it.
# tessmar_library(NAME FOLDER DEPENDS ...)
function(tessmar_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/pch.h)
endfunction()

# One GoogleTest program per test folder, <folder>_tests, from every *_test.cpp in it, with
# gtest_main. A test file stays a program of its own, <folder>_<file>, when it has its own
# main() (widget tests, tests that start copies of themselves), installs a global test
# environment (it would apply to the whole folder) or is named in TESSMAR_SOLO_TESTS; files are
# read when CMake configures. CTest lists every test by its GoogleTest name (Suite.Name) and
# runs each one in a process of its own, whichever program holds it.
# tessmar_tests(FOLDER DEPENDS ...)
function(tessmar_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${folder})
  string(REPLACE "/" "_" prefix "${rel}")
  set(shared)
  foreach(test_source ${tests})
    file(RELATIVE_PATH test_file ${PROJECT_SOURCE_DIR} ${test_source})
    file(STRINGS ${test_source} solo REGEX "^int main\\(|AddGlobalTestEnvironment")
    if(solo OR test_file IN_LIST TESSMAR_SOLO_TESTS)
      get_filename_component(test_name ${test_source} NAME_WE)
      tessmar_test_program(${prefix}_${test_name} ${test_source} DEPENDS ${ARG_DEPENDS})
    else()
      list(APPEND shared ${test_source})
    endif()
  endforeach()
  if(shared)
    tessmar_test_program(${prefix}_tests ${shared} DEPENDS ${ARG_DEPENDS})
  endif()
endfunction()

# tessmar_test_program(TARGET SOURCES... DEPENDS ...)
function(tessmar_test_program target)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  # A file with a main() of its own keeps it: gtest_main's main() is only taken when none is.
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} tessmar_testsupport GTest::gtest_main
                                          GTest::gmock)
  target_precompile_headers(${target} REUSE_FROM tessmar_testsupport)
  target_compile_options(${target} PRIVATE ${TESSMAR_TEST_OPTIMIZE})
  if(TESSMAR_ASAN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/lsansuppressions.cpp)
  endif()
  # One property per variable: a list value would reach CTest as one variable.
  set(properties ENVIRONMENT "TESSMAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  # Listing the tests starts the program: a busy machine may take a while.
  set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  # The tests of each TESSMAR_TEST_LOCKS entry ("lock=gtest filter") hold that lock; the others
  # run freely.
  set(locked)
  foreach(lock ${TESSMAR_TEST_LOCKS})
    string(REPLACE "=" ";" parts "${lock}")
    list(GET parts 0 name)
    list(GET parts 1 filter)
    gtest_discover_tests(${target} ${discovery} TEST_FILTER "${filter}"
                         PROPERTIES ${properties} RESOURCE_LOCK ${name})
    list(APPEND locked ${filter})
  endforeach()
  if(locked)
    string(JOIN ":" locked ${locked})
    list(APPEND discovery TEST_FILTER "-${locked}")
  endif()
  gtest_discover_tests(${target} ${discovery} PROPERTIES ${properties})
endfunction()

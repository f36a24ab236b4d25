# The fuzzing build (TESSMAR_FUZZ, clang only): the project libraries are instrumented for
# libFuzzer and built with AddressSanitizer and UBSan; every fuzz/fuzz_<name>.cpp becomes one
# libFuzzer executable fuzz_<name>. Tests and benchmarks are not part of this build.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSMAR_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()

# Qt 6.4's QList compares and copies empty lists through memcmp/memcpy with null pointers
# inside its headers, which the nonnull check would report on every empty list.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=nonnull-attribute
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# tessmar_fuzz_targets(FOLDER DEPENDS ...)
function(tessmar_fuzz_targets folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/fuzz_*.cpp)
  add_custom_target(fuzzers)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${folder})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name})
  endforeach()
endfunction()

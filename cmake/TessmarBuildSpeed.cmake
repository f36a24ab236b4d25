# Build speed: compiler cache, linker, debug information and unity batches.

# ccache where present. The precompiled headers need the sloppiness below (a freshly written
# .gch is "too new" for ccache otherwise); the base folder lets several checkouts share hits.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${CCACHE_PROGRAM})
endif()

# A faster linker from the distribution when one is installed: mold, else lld.
option(TESSMAR_FAST_LINKER "Link with mold or lld when installed" ON)
if(TESSMAR_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX -fuse-ld=${linker} TESSMAR_HAS_LD_${linker})
    if(TESSMAR_HAS_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# Debug information only where it is asked for (`make DEBUG=1` turns it on).
option(TESSMAR_DEBUG_INFO "Compile with debug information (-g) in RelWithDebInfo builds" ON)
if(NOT TESSMAR_DEBUG_INFO)
  string(REGEX REPLACE "(^| )-g[0-9]*( |$)" " " CMAKE_CXX_FLAGS_RELWITHDEBINFO
                       "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
endif()

# The test programs' own code (set-up and checks) is optimized less: it halves their compile
# time. The code under test keeps the build type's level.
set(TESSMAR_TEST_OPTIMIZE -O1 CACHE STRING "Optimization of the test programs and their helpers")

# Unity builds: the .cpp files of one library or test program are compiled in batches.
# Files that cannot share a batch are listed in tessmar_unity_exclusions below.
option(TESSMAR_UNITY "Compile the sources of each target in unity batches" ON)
set(TESSMAR_UNITY_BATCH 8 CACHE STRING "Source files in one unity batch")
set(CMAKE_UNITY_BUILD ${TESSMAR_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TESSMAR_UNITY_BATCH})

# Files that cannot share a unity batch, relative to the top folder, each with its reason.
# A clash is a name of a file's own (unnamed namespace) that another file of the target defines
# too; one file of each pair stays out.
set(TESSMAR_UNITY_SKIP
  # withSlash() clashes with desktopapps.cpp; cacheMutex with profilefile.cpp
  src/platform/paths.cpp
  src/platform/registrystore.cpp
  # Xlib's typedef Time meets the platform's Time() routine; Xlib's macros (None, Bool,
  # Status) would reach the files after it
  src/platform/x11windows.cpp
  # state() of cmdtokens.cpp and frameworkstart.cpp; shiftHeld() with dialogs.cpp
  src/framework/base/cmdtokens.cpp
  src/framework/base/fileutils.cpp
  src/framework/base/frameworkstart.cpp
  # cRS (appmodulebase.cpp)
  src/kelvo/server/appmodulefiles.cpp
  src/kelvo/server/appmoduleservices.cpp
  # kUnitSep (wgconfig.cpp)
  src/kelvo/tables/wobject.cpp
  src/kelvo/tables/wpermits.cpp
  # kGeneral (tessmarfrm.cpp)
  src/app/tessmarproc.cpp
  # test helpers of the same name: czech(), MemStream, Tracked, kNoValue, makeFile(),
  # filesIn(), expectWellFormed(), kReaders, Recorder, kScenario
  tests/platform/datetimeparse_test.cpp
  tests/framework/text/streams_test.cpp
  tests/framework/text/stringlists_test.cpp
  tests/framework/text/textpadding_test.cpp
  tests/framework/text/valuelines_test.cpp
  tests/framework/base/fileprocessor_test.cpp
  tests/framework/base/fileutils_test.cpp
  tests/framework/base/log_test.cpp
  tests/framework/formats/xmlmerge_test.cpp
  tests/framework/formats/xmlnodeaccess_test.cpp
  tests/framework/formats/xmlprocessor_test.cpp
  tests/kelvo/server/appmodulefiles_test.cpp
)

# Marks the files of TESSMAR_UNITY_SKIP for the targets of the source folder DIR.
function(tessmar_unity_skips dir)
  foreach(file ${TESSMAR_UNITY_SKIP})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${dir}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# In a batch each file is an included one, and GCC warns of every class with a base from an
# unnamed namespace (the test fixtures) as it would in a header.
if(TESSMAR_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

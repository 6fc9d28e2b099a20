# Helpers shared by every subsystem folder.

set(ORVALUNE_WARNINGS -Wall -Wextra -Wshadow -Wno-unused-parameter)

# orvalune_subsystem(NAME [DEPS dep...] [EXCLUDE file...] [EXTRA_SOURCES file...])
# One static library per subsystem folder, made of every .cpp in the folder
# (main programs excluded). A folder without sources yet becomes an interface
# library, so dependents link the same way before and after it fills.
function(orvalune_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;EXTRA_SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  list(APPEND sources ${ARG_EXTRA_SOURCES})
  if(sources)
    add_library(orvalune_${name} STATIC ${sources})
    target_include_directories(orvalune_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(orvalune_${name} PRIVATE ${ORVALUNE_WARNINGS})
    target_link_libraries(orvalune_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(orvalune_${name} INTERFACE)
    target_include_directories(orvalune_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(orvalune_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(orvalune::${name} ALIAS orvalune_${name})
endfunction()

# orvalune_embed(OUT_VAR SYMBOL FILE)
# Turns a data file into a .cpp defining
#   extern const unsigned char SYMBOL[]; extern const unsigned long SYMBOL_size;
# and appends the generated source to OUT_VAR. The bytes follow the file exactly.
function(orvalune_embed out_var symbol file)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  # Makefile generators do not create output folders themselves.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  add_custom_command(OUTPUT ${generated}
    COMMAND orvalune-embed ${file} ${symbol} ${generated}
    DEPENDS orvalune-embed ${file}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${generated} PARENT_SCOPE)
endfunction()

# orvalune_compiled_data(NAME TOOL SOURCE BINARY SYMBOL READER COMMENT)
# Compiles the readable SOURCE into BINARY with the build-time TOOL, embeds it
# as SYMBOL and makes the library orvalune::NAME of it and its READER source.
function(orvalune_compiled_data name tool source binary symbol reader comment)
  add_custom_command(OUTPUT ${binary}
    COMMAND ${tool} ${source} ${binary}
    DEPENDS ${tool} ${source}
    COMMENT "${comment}"
    VERBATIM)
  set(sources ${reader})
  orvalune_embed(sources ${symbol} ${binary})
  add_library(orvalune_${name} STATIC ${sources})
  target_include_directories(orvalune_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(orvalune_${name} PRIVATE ${ORVALUNE_WARNINGS})
  add_library(orvalune::${name} ALIAS orvalune_${name})
endfunction()

# orvalune_test(NAME SOURCES... LIBS ...)
# One GoogleTest executable per subsystem; every test case registers in CTest.
function(orvalune_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVALUNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

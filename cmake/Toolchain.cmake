# Compiler settings shared by every target of ours (not by third-party code).

if(VELMORA_SANITIZE STREQUAL "address")
  set(velmora_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  set(velmora_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VELMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELMORA_SANITIZE must be address, thread or empty")
endif()
if(velmora_sanitize_flags)
  add_compile_options(${velmora_sanitize_flags})
  add_link_options(${velmora_sanitize_flags})
endif()

if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Fuzz targets need clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # One self-contained exe: no MinGW runtime DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
endif()

# Warnings as errors for our own targets.
function(velmora_target_defaults target)
  # C and C++ only: resource scripts go through windres, which knows none of these.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O3 reports std::string assignments of short literals as
    # overlapping copies (GCC bug 105651): a false positive, not our code.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wno-restrict>)
  endif()
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# A library of ours: sources, public include root at src/.
function(velmora_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  velmora_target_defaults(${name})
endfunction()

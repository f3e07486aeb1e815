# Third-party libraries: Debian's packages natively, MinGW builds for Windows.
find_package(Threads REQUIRED)

if(WIN32)
  set(velmora_tj_root "${VELMORA_CACHE}/libjpeg-turbo-mingw")
  if(NOT EXISTS "${velmora_tj_root}/lib/libturbojpeg.a")
    message(FATAL_ERROR "libjpeg-turbo for Windows missing in ${velmora_tj_root}: run scripts/setup.sh")
  endif()
  add_library(velmora::turbojpeg STATIC IMPORTED GLOBAL)
  set_target_properties(velmora::turbojpeg PROPERTIES
    IMPORTED_LOCATION "${velmora_tj_root}/lib/libturbojpeg.a"
    INTERFACE_INCLUDE_DIRECTORIES "${velmora_tj_root}/include")
  # The static TurboJPEG library carries the whole libjpeg API as well.
  if(NOT EXISTS "${velmora_tj_root}/include/jpeglib.h")
    message(FATAL_ERROR "libjpeg headers for Windows missing in ${velmora_tj_root}: run scripts/setup.sh")
  endif()
  add_library(velmora::jpeg ALIAS velmora::turbojpeg)

  # Expose only the nlohmann folder of the host's headers to the cross compiler.
  set(velmora_json_inc "${CMAKE_BINARY_DIR}/third_party/include")
  file(MAKE_DIRECTORY "${velmora_json_inc}")
  file(CREATE_LINK /usr/include/nlohmann "${velmora_json_inc}/nlohmann" SYMBOLIC)
  add_library(velmora::json INTERFACE IMPORTED GLOBAL)
  set_target_properties(velmora::json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${velmora_json_inc}")

  if(VELMORA_TESTS)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # googletest's own build defines the GTest:: aliases. Like the tests, it
    # needs no more than -O1 (tests/CMakeLists.txt says why).
    foreach(gtest_target gtest gtest_main gmock gmock_main)
      target_compile_options(${gtest_target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
    endforeach()
  endif()
else()
  find_package(OpenSSL 3 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  add_library(velmora::json ALIAS nlohmann_json::nlohmann_json)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  add_library(velmora::turbojpeg ALIAS PkgConfig::TURBOJPEG)
  pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
  add_library(velmora::jpeg ALIAS PkgConfig::LIBJPEG)
  if(VELMORA_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(VELMORA_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()

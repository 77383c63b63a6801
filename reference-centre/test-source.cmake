# The compiler of a test's readable source into its test package
# (reference-centre/README.md, "Writing a test"). The centre imports tests with it,
# and the application's UI build compiles its practice tests with it, so it builds
# with either of them and needs only GLib, libsndfile and gdk-pixbuf.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(TEST_SOURCE_DEPS REQUIRED IMPORTED_TARGET glib-2.0 sndfile gdk-pixbuf-2.0)

add_library(diraz_test_source STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/test_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/media_check.cpp)
target_include_directories(diraz_test_source PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_compile_options(diraz_test_source PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_link_libraries(diraz_test_source PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::TEST_SOURCE_DEPS)

add_executable(diraz-compile-test ${CMAKE_CURRENT_LIST_DIR}/tools/compile_test.cpp)
target_compile_options(diraz-compile-test PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_link_libraries(diraz-compile-test PRIVATE diraz_test_source)
set_target_properties(diraz-compile-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

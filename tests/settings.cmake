# The bench kept between runs, through real files and the real window, and the command line,
# with the built program as a child process.
target_sources(tessaline_testsupport PRIVATE
    support/UnprivilegedFiles.h support/UnprivilegedFiles.cpp)

tessaline_add_test(settings LIBS tessaline_serialwindow)
target_compile_definitions(tst_settings PRIVATE
    TESSALINE_BINARY="$<TARGET_FILE:tessaline>" TESSALINE_VERSION="${PROJECT_VERSION}")
add_dependencies(tst_settings tessaline)

target_sources(tessaline_testsupport PRIVATE support/TempHome.h support/TempHome.cpp)

tessaline_add_test(formlayout LIBS tessaline_app)
tessaline_add_test(startup LIBS tessaline_app)
target_compile_definitions(tst_startup PRIVATE TESSALINE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
tessaline_add_test(form1 LIBS tessaline_app)
tessaline_add_test(doubleclicks LIBS tessaline_app)
tessaline_add_test(textarea LIBS tessaline_widgets)
tessaline_add_test(receiver LIBS tessaline_widgets)
tessaline_add_test(longwords LIBS tessaline_widgets)
tessaline_add_test(framepacer LIBS tessaline_widgets)
tessaline_add_test(periodictimer LIBS tessaline_widgets)
# The signals that end the program close its window first: in-process with a port open on a
# pty, and the built program as a child for its exit code.
tessaline_add_test(terminationsignals LIBS tessaline_app)
target_compile_definitions(tst_terminationsignals PRIVATE
    TESSALINE_PROGRAM="$<TARGET_FILE:tessaline>")
add_dependencies(tst_terminationsignals tessaline)
tessaline_add_test(accessibility LIBS tessaline_app)
tessaline_add_test(qttranslations LIBS tessaline_app)

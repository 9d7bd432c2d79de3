# Recording a panel's traffic into real files, faults included, and reading a file to send.
target_sources(tessaline_testsupport PRIVATE
    support/PermissionsEnforced.h support/PermissionsEnforced.cpp)

tessaline_add_test(recorder LIBS tessaline_recording)
tessaline_add_test(filesource LIBS tessaline_recording)

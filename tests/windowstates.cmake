# The window in real desktop sessions: weston (desktop and kiosk shells) and openbox on Xvfb.
# Not in the sanitizer build: there the platform's own libraries report (libwayland-client's
# objects left at exit, a Qt plugin unloaded with its memory, libxkbcommon-x11 under strict
# string checks), and the window's code runs there offscreen all the same.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    return()
endif()
qt_add_executable(tst_windowstates tst_windowstates.cpp)
target_link_libraries(tst_windowstates PRIVATE tessaline_testsupport tessaline_app)
set(desktop_runner ${CMAKE_CURRENT_SOURCE_DIR}/on_desktop.sh)
foreach(session wayland kiosk openbox)
    add_test(NAME windowstates_${session}
        COMMAND ${desktop_runner} ${session} $<TARGET_FILE:tst_windowstates>)
    set_tests_properties(windowstates_${session} PROPERTIES
        ENVIRONMENT "QT_ASSUME_STDERR_HAS_CONSOLE=1" TIMEOUT 120)
endforeach()
# The program itself, made full screen by a kiosk on an output shorter than its window, lives.
add_test(NAME program_in_kiosk
    COMMAND ${desktop_runner} kiosk sh -c "timeout 3 \"$0\"; test $? -eq 124"
        $<TARGET_FILE:tessaline>)
set_tests_properties(program_in_kiosk PROPERTIES TIMEOUT 60)
# The program's window names its desktop entry, on X11 and on Wayland.
foreach(session wayland openbox)
    add_test(NAME desktop_id_${session}
        COMMAND ${desktop_runner} ${session} ${CMAKE_CURRENT_SOURCE_DIR}/check_desktop_id.sh
            $<TARGET_FILE:tessaline> ${TESSALINE_APP_ID})
    set_tests_properties(desktop_id_${session} PROPERTIES TIMEOUT 60)
endforeach()

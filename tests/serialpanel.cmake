# The serial panel driven through the real window with a pseudo-terminal behind a port.
# The window fixture needs Widgets, which the component tests must not pull in.
add_library(tessaline_serialwindow STATIC
    support/SerialWindow.h support/SerialWindow.cpp
    support/WatchedPort.h support/WatchedPort.cpp
    support/ModalAnswerer.h support/ModalAnswerer.cpp
    support/UserActions.h support/UserActions.cpp
    support/PanelLinks.h support/PanelLinks.cpp
)
target_link_libraries(tessaline_serialwindow PUBLIC tessaline_testsupport tessaline_app)

tessaline_add_test(serialpanel LIBS tessaline_serialwindow)

# The boxes' right-click menus: recording, saving a box, sending a file, through the window.
tessaline_add_test(panelfiles LIBS tessaline_serialwindow)

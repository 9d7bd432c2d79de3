# Serial-port component: port table rules and the component on real pseudo-terminals.
target_sources(tessaline_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.h
    ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.cpp
)
target_link_libraries(tessaline_testsupport PUBLIC util)

# Refused opens, for real: a second program that holds a device, and a user who may not use one.
qt_add_executable(port_holder support/port_holder.cpp)
target_link_libraries(port_holder PRIVATE Qt6::Core Qt6::SerialPort)
target_sources(tessaline_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/support/PortHolder.h
    ${CMAKE_CURRENT_LIST_DIR}/support/PortHolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/UnprivilegedUser.h
    ${CMAKE_CURRENT_LIST_DIR}/support/UnprivilegedUser.cpp
)
target_compile_definitions(tessaline_testsupport PRIVATE
    TESSALINE_PORT_HOLDER="$<TARGET_FILE:port_holder>")
add_dependencies(tessaline_testsupport port_holder)

tessaline_add_test(porttable LIBS tessaline_serialcomm)
target_compile_definitions(tst_porttable PRIVATE
    TESSALINE_SHIPPED_PORT_TABLE="${PROJECT_SOURCE_DIR}/resources/MSCOMM32.OCX")

tessaline_add_test(mscomm LIBS tessaline_serialcomm)

tessaline_add_test(serialsettings LIBS tessaline_serialsettings)

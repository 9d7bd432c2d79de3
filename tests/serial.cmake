# Serial-port component: port table rules and the component on real pseudo-terminals.
target_sources(tessaline_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.h
    ${CMAKE_CURRENT_LIST_DIR}/support/PtyPair.cpp
)
target_link_libraries(tessaline_testsupport PUBLIC util)

tessaline_add_test(porttable LIBS tessaline_serialcomm)
target_compile_definitions(tst_porttable PRIVATE
    TESSALINE_SHIPPED_PORT_TABLE="${PROJECT_SOURCE_DIR}/resources/MSCOMM32.OCX")

tessaline_add_test(mscomm LIBS tessaline_serialcomm)

tessaline_add_test(serialsettings LIBS tessaline_serialsettings)

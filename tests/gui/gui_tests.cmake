# Window tests with QtTest on the offscreen platform.
find_package(Qt6 REQUIRED COMPONENTS Test)

# Beside the window's own programs, so they find the guides as the program does.
get_target_property(window_bin_dir infobatch RUNTIME_OUTPUT_DIRECTORY)
foreach(gui_test FrmMetadataTest FrmFrameTest FrmAboutTest FileListModelTest BatchWorkTest StartUpTest CellEditTest)
    add_executable(test_gui_${gui_test} ${CMAKE_CURRENT_LIST_DIR}/${gui_test}.cpp)
    set_target_properties(test_gui_${gui_test} PROPERTIES AUTOMOC ON
                          RUNTIME_OUTPUT_DIRECTORY ${window_bin_dir})
    target_include_directories(test_gui_${gui_test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(test_gui_${gui_test} PRIVATE infobatch_window Qt6::Test)
    target_compile_definitions(test_gui_${gui_test} PRIVATE
        INFOBATCH_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data")
    add_test(NAME gui.${gui_test} COMMAND test_gui_${gui_test})
    set_tests_properties(gui.${gui_test} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp;XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/gui-state/${gui_test}"
        TIMEOUT 120)
endforeach()

# The command-line tests (tests/cli/*.cpp, the program test_cli) run the built infobatch-cli,
# which they find through INFOBATCH_CLI, and read its JSON output.
find_package(nlohmann_json 3 REQUIRED)
if(TARGET test_cli)
    target_compile_definitions(test_cli PRIVATE INFOBATCH_CLI="$<TARGET_FILE:infobatch-cli>")
    target_link_libraries(test_cli PRIVATE nlohmann_json::nlohmann_json)
    add_dependencies(test_cli infobatch-cli)
endif()

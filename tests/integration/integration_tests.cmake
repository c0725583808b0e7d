# Real readers on files that infobatch-cli rewrote: pdf.js (npm pdfjs-dist, run by Node) and
# exiftool. pdfjs-dist is installed from the npm registry into the build folder by the first
# test; a missing tool or registry fails the tests with a message, it never skips them.
set(INFOBATCH_PDFJS_VERSION 4.8.69)  # the last release that runs on Debian 12's Node.js 18
set(INFOBATCH_NODE_DIR ${CMAKE_BINARY_DIR}/node)

add_test(NAME integration.install_pdfjs
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/install-pdfjs.sh ${INFOBATCH_NODE_DIR}
                 ${INFOBATCH_PDFJS_VERSION})
set_tests_properties(integration.install_pdfjs PROPERTIES FIXTURES_SETUP pdfjs TIMEOUT 600)

add_test(NAME integration.readers COMMAND node ${CMAKE_CURRENT_LIST_DIR}/readers.mjs)
set_tests_properties(integration.readers PROPERTIES
    FIXTURES_REQUIRED pdfjs
    TIMEOUT 300
    ENVIRONMENT "INFOBATCH_CLI=$<TARGET_FILE:infobatch-cli>;INFOBATCH_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;INFOBATCH_NODE_DIR=${INFOBATCH_NODE_DIR};XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/integration")

add_test(NAME integration.protected COMMAND node ${CMAKE_CURRENT_LIST_DIR}/protected.mjs)
set_tests_properties(integration.protected PROPERTIES
    FIXTURES_REQUIRED pdfjs
    TIMEOUT 600
    ENVIRONMENT "INFOBATCH_CLI=$<TARGET_FILE:infobatch-cli>;INFOBATCH_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;INFOBATCH_NODE_DIR=${INFOBATCH_NODE_DIR};XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/integration")

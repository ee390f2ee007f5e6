# The in-flight journal without a server: its file, its reading, its start.
qv_gtest(journal_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
         ${CMAKE_CURRENT_LIST_DIR}/journal_start_test.cpp ${CMAKE_CURRENT_LIST_DIR}/database_files_test.cpp LIBS branchtally_journal
         LABELS tsan TIMEOUT 120)
add_dependencies(tsan-tests journal_test)

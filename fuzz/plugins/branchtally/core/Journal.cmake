# The journal reader, on its own source.
qv_fuzzer(fuzz_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_journal.cpp
          ${PROJECT_SOURCE_DIR}/plugins/branchtally/core/JournalFormat.cpp)
target_include_directories(fuzz_journal PRIVATE ${PROJECT_SOURCE_DIR})

# The in-flight journal: host-independent, linked into both adapters.
add_library(branchtally_journal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/JournalFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JournalStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseFiles.cpp)
target_include_directories(branchtally_journal PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(branchtally_journal PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(branchtally_journal PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(branchtally_journal PUBLIC Threads::Threads)

# slapd loads the unsanitized library: it gets its own copy of the journal.
if(NOT QV_SANITIZE STREQUAL "" OR QV_FUZZ)
  add_library(branchtally_journal_plain STATIC
    ${CMAKE_CURRENT_LIST_DIR}/JournalFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Journal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JournalStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DatabaseFiles.cpp)
  target_include_directories(branchtally_journal_plain PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(branchtally_journal_plain PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(branchtally_journal_plain PRIVATE -fno-exceptions -fno-rtti -fno-sanitize=all)
  target_link_libraries(branchtally_journal_plain PUBLIC Threads::Threads)
endif()

#The server's change feed of record documents.
target_sources(tendaro_cloud_functions PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    / change_feed.cpp ${CMAKE_CURRENT_LIST_DIR} / change_feed.h)

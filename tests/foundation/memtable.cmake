qzl_test(test_foundation_memtable
    SOURCES MemTableTest.cpp CsvFormatTest.cpp
    DEPENDS qzl_foundation Qt6::Test)

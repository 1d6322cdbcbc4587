# The Markdown knowledge file: parsing, indexing and search.
voxbee_add_fuzz(knowledge_file
  TARGET ${VOXBEE_ROOT}/tests/fuzz/KnowledgeFileFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/knowledge/MacShortcutKnowledgeBase.cpp
    ${VOXBEE_ROOT}/src/platform/BundleInfo.cpp)

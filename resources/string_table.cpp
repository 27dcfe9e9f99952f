// The string table served from memory on platforms without module resources.
#include "resources/resources.h"

#include "resources/resource_ids.h"

namespace {
#define CRAZEL_TABLE_ENTRY(id, text) {id, text},
const StringTableEntry kStringTable[] = {CRAZEL_STRING_TABLE(CRAZEL_TABLE_ENTRY)};
#undef CRAZEL_TABLE_ENTRY
}  // namespace

const char* FindStringTableText(unsigned id) {
  for (const StringTableEntry& entry : kStringTable)
    if (entry.id == id) return entry.text;
  return nullptr;
}

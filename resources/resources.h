// Public face of resources/: identifiers, and the string table as data for
// the native build.
#pragma once
#include "resources/resource_ids.h"

struct StringTableEntry {
  unsigned id;
  const char* text;
};

// The text of string `id`, or none when the table has no such string.
const char* FindStringTableText(unsigned id);

/*
 * Locks one shared mutex until the caller's returned lock goes.
 */
#include "cli/vector_programs.h"

std::unique_lock<std::mutex> HoldVectorPrograms() {
  // Not recursive: a holder must not call again.
  static std::mutex programs;
  return std::unique_lock<std::mutex>(programs);
}

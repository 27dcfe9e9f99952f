// The nearest of a list of words, for "did you mean" after a mistyped name.
#include <cstring>
#include <vector>

#include "text/text.h"

namespace {

// Edit distance with adjacent transpositions ("--sacle" is one edit from
// "--scale"), bytewise, case-sensitive as option names are.
size_t EditDistance(const char* a, const char* b) {
  const size_t n = std::strlen(a), m = std::strlen(b);
  // Three rows: two before the current one, for transpositions.
  std::vector<size_t> twoBack(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (size_t j = 1; j <= m; ++j) {
      const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      size_t best = substitution;
      if (previous[j] + 1 < best) best = previous[j] + 1;
      if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && twoBack[j - 2] + 1 < best) {
        best = twoBack[j - 2] + 1;
      }
      current[j] = best;
    }
    twoBack.swap(previous);
    previous.swap(current);
  }
  return previous[m];
}

// The name without the dashes or slash that introduce an option.
const char* Bare(const char* name) {
  while (*name == '-' || *name == '/') ++name;
  return name;
}

}  // namespace

const char* NearestWord(const char* word, const char* const* candidates, int count) {
  if (!word) return nullptr;
  const char* bareWord = Bare(word);
  const size_t length = std::strlen(bareWord);
  // Up to two edits, and fewer than half the word, so that a short
  // unrelated name is not taken for a mistyping.
  size_t limit = length / 2;
  if (limit > 2) limit = 2;
  if (limit == 0) return nullptr;
  const char* nearest = nullptr;
  size_t nearestDistance = limit + 1;
  for (int i = 0; i < count; ++i) {
    if (!candidates[i]) continue;
    const size_t distance = EditDistance(bareWord, Bare(candidates[i]));
    if (distance < nearestDistance) {
      nearest = candidates[i];
      nearestDistance = distance;
    }
  }
  return nearest;
}

/*
 * Finds the valid name nearest to a mistyped one. DidYouMean words the answer of ClosestName,
 * which folds both sides and ranks the candidates by EditDistance; nothing is kept between calls.
 */
#include "host/cli/names.h"

#include <algorithm>

namespace vfxcli {

std::string FoldName(std::string_view name) {
  std::string folded;
  bool blank = false;
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '_') {
      blank = true;
      continue;
    }
    if (blank && !folded.empty()) folded += ' ';
    blank = false;
    // Only ASCII letters are lowered; other bytes, UTF-8 included, pass unchanged.
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough: before each pass, row[j] is the cost of turning the
  // bytes of a handled so far into the first j of b. `diagonal` saves the value that the pass
  // overwrites.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& candidates) {
  const std::string folded = FoldName(typed);
  std::optional<std::string> best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const std::string other = FoldName(candidate);
    const size_t distance = EditDistance(folded, other);
    // Names of up to 8 bytes may differ by 2 edits, one of 12 by 4.
    const size_t allowed = std::max<size_t>(2, std::max(folded.size(), other.size()) / 3);
    if (distance == 0 || distance > allowed) continue;
    // The strict comparison lets the earlier candidate win a tie.
    if (!best || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& candidates) {
  const auto closest = ClosestName(typed, candidates);
  return closest ? "; did you mean \"" + *closest + "\"? " : "; ";
}

}  // namespace vfxcli

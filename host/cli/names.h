// Forgiving names: what people type is matched without regard to case or
// spacing, and a near miss is answered with the closest valid name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vfxcli {

// Lower case, blanks and underscores trimmed at the ends and runs of them
// inside made one space: "  Fast_ Blur " -> "fast blur".
std::string FoldName(std::string_view name);

// Levenshtein distance over bytes.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate closest to `typed` once both are folded, if it is close enough
// to be a plausible typo (a third of the longer name, at least 2 edits) and
// not the typed name itself.
std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& candidates);

// What goes between an error and the list of valid names:
// "; did you mean \"X\"? " for ClosestName, else "; ".
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace vfxcli

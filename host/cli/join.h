// vfx join: rendered pieces of one clip into one file, without re-encoding.
#pragma once

#include <string>
#include <vector>

namespace vfxcli {

// Joins rendered pieces of one clip, in order, without re-encoding.
void JoinPieces(const std::vector<std::string>& pieces, const std::string& output);

}  // namespace vfxcli

/*
 * Turns the record a split render leaves in its output into JSON and back, and decides whether a
 * list of pieces joins into one unbroken run. ParsePieceProbe takes ffprobe's JSON, fills a
 * PieceFacts and has ParsePieceRecord read the record out of the tags. A record that is absent or
 * fails its checks stays empty there, and CheckPieces refuses it later with the piece's name.
 * CheckPieces compares the pieces with the first one, then settles overlap and order, and looks
 * for gaps last. Nothing is kept between calls.
 */
#include "host/cli/pieces.h"

#include <cstdlib>
#include <charconv>
#include <nlohmann/json.hpp>

#include "host/cli/cli_error.h"

namespace vfxcli {

namespace {

// Turns the half-open range into the inclusive one people read: 10 and 20 give "frames 10 to 19",
// 10 and 11 give "frame 10".
std::string Frames(int32_t first, int32_t end) {
  return end - first == 1 ? "frame " + std::to_string(first)
                          : "frames " + std::to_string(first) + " to " + std::to_string(end - 1);
}

// Part 0 is a range rendered without --part, which has no number to show, so its frames stand in.
std::string PartText(const PieceRecord& r) {
  return r.part > 0 ? "part " + std::to_string(r.part) + " of " + std::to_string(r.parts) : Frames(r.start, r.end);
}

// What the pieces between `before` (or the split's start) and `after` (or its end) would be.
std::string Missing(const PieceRecord* before, const PieceRecord* after) {
  // At least one of the two must be given. Either can supply the split's bounds and part count,
  // because CheckPieces has by then refused pieces of differing splits.
  const PieceRecord& known = before != nullptr ? *before : *after;
  const int32_t first = before != nullptr ? before->end : known.splitStart;
  const int32_t end = after != nullptr ? after->start : known.splitEnd;
  // Part 1 of 4 followed by part 4 of 4 gives "parts 2 to 3 of 4", with the frames between them in
  // brackets.
  if (known.part > 0) {
    const int32_t from = before != nullptr ? before->part + 1 : 1;
    const int32_t to = after != nullptr ? after->part - 1 : known.parts;
    const std::string parts = from == to ? "part " + std::to_string(from)
                                         : "parts " + std::to_string(from) + " to " + std::to_string(to);
    return parts + " of " + std::to_string(known.parts) + " (" + Frames(first, end) + ")";
  }
  return Frames(first, end);
}

}  // namespace

// The keys must stay the same as those ParsePieceRecord asks for: it refuses a record that lacks
// even one. The strings must be UTF-8, or dump throws.
std::string PieceRecordText(const PieceRecord& r) {
  const nlohmann::json json = {{"source", r.source},         {"sourceBytes", r.sourceBytes}, {"sourceFrames", r.sourceFrames},
                               {"part", r.part},             {"parts", r.parts},             {"splitStart", r.splitStart},
                               {"splitEnd", r.splitEnd},     {"start", r.start},             {"end", r.end},
                               {"timeBase", r.timeBase},     {"startPts", r.startPts},       {"endPts", r.endPts},
                               {"otherStreams", r.otherStreams}};
  return json.dump();
}

std::optional<PieceRecord> ParsePieceRecord(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends at
  // the next line.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  PieceRecord r;
  // at() throws on a missing key and get() on a value of the wrong type; both derive from the
  // exception caught below, so a partly filled record never gets out.
  try {
    r.source = json.at("source").get<std::string>();
    r.sourceBytes = json.at("sourceBytes").get<int64_t>();
    r.sourceFrames = json.at("sourceFrames").get<int32_t>();
    r.part = json.at("part").get<int32_t>();
    r.parts = json.at("parts").get<int32_t>();
    r.splitStart = json.at("splitStart").get<int32_t>();
    r.splitEnd = json.at("splitEnd").get<int32_t>();
    r.start = json.at("start").get<int32_t>();
    r.end = json.at("end").get<int32_t>();
    r.timeBase = json.at("timeBase").get<std::string>();
    r.startPts = json.at("startPts").get<int64_t>();
    r.endPts = json.at("endPts").get<int64_t>();
    r.otherStreams = json.at("otherStreams").get<bool>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // "1/90000" is read as 1 and 90000; both must be above zero for the times to mean anything.
  int64_t num = 0, den = 0;
  const size_t slash = r.timeBase.find('/');
  const char* text_end = r.timeBase.data() + r.timeBase.size();
  const bool timed = slash != std::string::npos &&
                     std::from_chars(r.timeBase.data(), r.timeBase.data() + slash, num).ec == std::errc() &&
                     std::from_chars(r.timeBase.data() + slash + 1, text_end, den).ec == std::errc() && num > 0 && den > 0;
  // CheckPieces relies on these rules: the range is not empty and lies within its split, and part
  // and parts are either both zero or both positive with part at most parts. Part 0 of 3 or part 4
  // of 3 is refused.
  const bool sound = timed && r.start < r.end && r.splitStart <= r.start && r.end <= r.splitEnd && r.startPts < r.endPts &&
                     r.part >= 0 && r.part <= r.parts && (r.part > 0) == (r.parts > 0);
  if (!sound) return std::nullopt;
  return r;
}

PieceFacts ParsePieceProbe(const std::string& text, const std::string& name) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  // A missing or non-string field reads as empty, so it fails no parse here but still counts as a
  // difference in CheckPieces when another piece has it.
  auto string = [](const nlohmann::json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
  };
  // Text that is not JSON also ends here, since a discarded value is no object.
  if (!json.is_object() || !json.contains("streams") || !json["streams"].is_array() || json["streams"].empty())
    throw CliError("cannot join " + name + ": it has no video");
  const nlohmann::json& stream = json["streams"][0];
  PieceFacts facts;
  facts.name = name;
  facts.codec = string(stream, "codec_name");
  facts.pixelFormat = string(stream, "pix_fmt");
  facts.frameRate = string(stream, "r_frame_rate");
  facts.timeBase = string(stream, "time_base");
  // ffprobe gives start_time as a decimal string; without one the start stays 0.
  if (!string(stream, "start_time").empty()) facts.start = std::atof(string(stream, "start_time").c_str());
  if (stream.contains("width") && stream["width"].is_number_integer()) facts.width = stream["width"].get<int32_t>();
  if (stream.contains("height") && stream["height"].is_number_integer()) facts.height = stream["height"].get<int32_t>();
  if (json.contains("format") && json["format"].contains("tags") && json["format"]["tags"].is_object())
    for (const auto& [key, value] : json["format"]["tags"].items()) {
      // Lowered for ASCII letters only, independent of the locale, so "VFX_PIECE" matches the key
      // too.
      std::string lower = key;
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (!value.is_string()) continue;
      const std::string text = value.get<std::string>();
      const std::string inComment = std::string(kPieceTag) + " ";
      // Set unconditionally, while the comment below counts only when no record is there yet: a
      // readable record under its own key wins whichever tag comes first.
      if (lower == kPieceTag) facts.record = ParsePieceRecord(text);
      if (lower == "comment" && text.compare(0, inComment.size(), inComment) == 0 && !facts.record)
        facts.record = ParsePieceRecord(text.substr(inComment.size()));
    }
  return facts;
}

void CheckPieces(const std::vector<PieceFacts>& pieces) {
  if (pieces.empty()) throw CliError("join needs the pieces to join");
  // A pass of its own before the comparisons, since the code below dereferences the records, the
  // first piece's included.
  for (const PieceFacts& piece : pieces)
    if (!piece.record)
      throw CliError("cannot join " + piece.name + ": it is no piece of a vfx render (it records no source and range; "
                     "render the pieces with --part K/N)");
  const PieceFacts& first = pieces.front();
  const PieceRecord& one = *first.record;
  for (const PieceFacts& piece : pieces) {
    auto refuse = [&](const std::string& what, const std::string& its, const std::string& firsts) {
      throw CliError("cannot join " + piece.name + ": its " + what + " is " + its + ", " + first.name + "'s " + firsts);
    };
    if (piece.codec != first.codec) refuse("codec", piece.codec, first.codec);
    if (piece.width != first.width || piece.height != first.height)
      refuse("frame size", std::to_string(piece.width) + "x" + std::to_string(piece.height),
             std::to_string(first.width) + "x" + std::to_string(first.height));
    if (piece.pixelFormat != first.pixelFormat) refuse("pixel format", piece.pixelFormat, first.pixelFormat);
    if (piece.frameRate != first.frameRate) refuse("frame rate", piece.frameRate, first.frameRate);
    if (piece.timeBase != first.timeBase) refuse("time base", piece.timeBase, first.timeBase);
    const PieceRecord& r = *piece.record;
    // Size, length and time base are compared as well as the path; when only those differ, the
    // message ends in "as it was then", because the clip at that path is not the same any more.
    if (r.source != one.source || r.sourceBytes != one.sourceBytes || r.sourceFrames != one.sourceFrames ||
        r.timeBase != one.timeBase)
      throw CliError("cannot join " + piece.name + ": it is a piece of " + r.source + ", " + first.name + " of " +
                     one.source + (r.source == one.source ? " as it was then" : ""));
    // Ranges rendered without --part are each a split of their own.
    if (r.otherStreams != one.otherStreams)
      throw CliError("cannot join " + piece.name + ": it was rendered " + (r.otherStreams ? "with" : "without") +
                     " the clip's audio, " + first.name + " " + (one.otherStreams ? "with" : "without") + " (--no-audio)");
    // Differing part counts also keep numbered parts (parts above 0) from mixing with plain ranges
    // (parts 0).
    if (r.parts != one.parts || (r.parts > 0 && (r.splitStart != one.splitStart || r.splitEnd != one.splitEnd)))
      throw CliError("cannot join " + piece.name + ": it is " + PartText(r) + " of another split of the clip than " +
                     first.name + " (" + PartText(one) + ")");
  }
  // Compared with every earlier piece, not just the previous one, so the message names the piece
  // actually in conflict. Ranges are half-open: [0, 10) and [10, 20) do not overlap, while the
  // same piece given twice does.
  for (size_t i = 1; i < pieces.size(); ++i) {
    const PieceRecord& r = *pieces[i].record;
    for (size_t j = 0; j < i; ++j) {
      const PieceRecord& earlier = *pieces[j].record;
      const std::string which = pieces[i].name + ": it is " + PartText(r) + ", ";
      if (r.start < earlier.end && earlier.start < r.end)
        throw CliError("cannot join " + which + "which overlaps " + pieces[j].name + " (" + PartText(earlier) + ")");
      if (r.end <= earlier.start)
        throw CliError("cannot join " + which + "which comes before " + pieces[j].name + " (" + PartText(earlier) +
                       "): give the pieces in order");
    }
  }
  // Only numbered parts know where the whole begins and ends; plain ranges may start and stop
  // anywhere in the clip.
  if (one.part > 0 && one.start != one.splitStart)
    throw CliError("cannot join " + first.name + ": " + Missing(nullptr, &one) + " is missing before it");
  // Overlaps and wrong order are already refused, so a difference here can only be a gap: an end
  // of 100 before a start of 200 leaves frames 100 to 199 missing.
  for (size_t i = 1; i < pieces.size(); ++i) {
    const PieceRecord& before = *pieces[i - 1].record;
    const PieceRecord& r = *pieces[i].record;
    if (r.start != before.end)
      throw CliError("cannot join " + pieces[i].name + ": " + Missing(&before, &r) + " is missing between " +
                     pieces[i - 1].name + " and it");
  }
  const PieceRecord& last = *pieces.back().record;
  if (last.part > 0 && last.end != last.splitEnd)
    throw CliError("cannot join " + pieces.back().name + ": " + Missing(&last, nullptr) + " is missing after it");
}

}  // namespace vfxcli

// Which codec, pixel format and colour tags a video output gets, and which
// of the input's audio and subtitle streams its container holds: the
// declarative tables of containers, codecs and alpha, and the lookups in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/probe.h"

namespace vfxcli {

// What a video output is made of: the codec and pixel format ffmpeg is told.
struct VideoCodecChoice {
  std::string codec;        // empty: ffmpeg's choice
  std::string pixelFormat;  // empty: ffmpeg's choice
  std::vector<std::string> options;
  bool keepsAlpha = false;
  bool rgb = false;         // no colour matrix applies
  std::string filters;      // run last, after the pixel format
  std::string notice;       // what the choice costs, said once when the encoder starts
};
// The codec for `path`'s container: `asked` when given, else the container's
// default, one that keeps alpha when `alpha` is set. Throws CliError when the
// frames carry alpha that the codec or container cannot keep.
VideoCodecChoice ChooseVideoCodec(const std::string& path, const std::string& asked, bool alpha, int32_t width,
                                  int32_t height, const std::string& inputPixelFormat = "");


// Where alpha survives, for the messages that refuse to lose it.
constexpr const char* kAlphaChoices = "prores_ks in .mov, libvpx-vp9 in .webm, ffv1 in .mkv";

// How `stream` goes into a file of extension `ext`: "copy", the codec it is
// re-encoded with, or empty when it is left out; a line for *notices says
// why whenever it is not copied.
std::string StreamCodec(const std::string& ext, const OtherStream& stream, std::vector<std::string>* notices);

// The colour matrix and range `codec` always has whatever the footage's
// (mjpeg: full-range BT.601); false for codecs that take the footage's own.
bool FixedColourOf(const std::string& codec, std::string* colorSpace, std::string* colorRange);

// Codecs that code interlaced pictures as such (+ildct+ilme).
bool CodesInterlace(const std::string& codec);

// ffprobe's colour tags as the scale filter names them.
std::string ScaleMatrix(const std::string& colorSpace);

// The matrix, range, primaries and transfer a clip is read and written with:
// its tags, or for an untagged clip what players guess from its size
// (BT.601 up to standard definition, BT.709 above) and its pixel format
// (the yuvj formats are full range), in ffprobe's names.
struct ClipColour {
  std::string space, range, primaries, transfer;
};
ClipColour ColourOf(const VideoInfo& info);
// Pictures and raw frames: BT.709 limited.
ClipColour DefaultColour();
// A pixel format of the YUV family (the colour matrix applies).
bool IsYuv(const std::string& pixelFormat);
// The bits of each channel of a pixel format as ffmpeg names it
// (yuv420p10le: 10, rgb48be: 16); 8 for the 8-bit formats and unknown names.
int32_t ChannelBits(const std::string& pixelFormat);

// The options by which `codec` writes `input`'s HDR side data (mastering
// display, content light levels) into its pictures. When the codec cannot
// hold it, none, and *lost names what is left out.
std::vector<std::string> SideDataOptions(const std::string& codec, const VideoInfo& input, std::string* lost);
// The side data `input` has ("the mastering display and content light levels"); empty: none.
std::string SideDataOf(const VideoInfo& input);
// What is said when `what` of `input` is left out because `holder` cannot hold it.
std::string SideDataLost(const VideoInfo& input, const std::string& what, const std::string& holder,
                         const std::string& ext);

// Whether a video file of `ext` keeps the time its first frame is shown at
// (AVI, MXF and GIF start at 0 whatever the frames' times), and the
// muxer's options that keep it exactly.
bool KeepsStart(const std::string& ext, std::vector<std::string>* options);

}  // namespace vfxcli

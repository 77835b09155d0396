#include "demo_page.h"

#include <algorithm>

#include "markup.h"

namespace vfxcli {

int ChooseAnimatedParam(const std::vector<ParamInfo>& params) {
  constexpr uint32_t kColourOrSwitch = PF_RED | PF_GREEN | PF_BLUE | PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_SWITCH;
  auto rank = [&](const ParamInfo& p) {
    if (p.minValue == p.maxValue) return 3;
    if (p.flags & kColourOrSwitch) return 2;
    return p.isFloat() ? 0 : 1;
  };
  int chosen = -1;
  for (int i = 0; i < static_cast<int>(params.size()); ++i)
    if (rank(params[i]) < 3 && (chosen < 0 || rank(params[i]) < rank(params[chosen]))) chosen = i;
  return chosen;
}

int32_t AnimationTarget(const ParamInfo& param) {
  const int64_t start = param.startValue;
  const int64_t far = (param.maxValue - start >= start - param.minValue) ? param.maxValue : param.minValue;
  return static_cast<int32_t>(start + (far - start) / 2);
}

bool PrefersShapePicture(const std::vector<ParamInfo>& params) {
  return std::any_of(params.begin(), params.end(),
                     [](const ParamInfo& p) { return (p.flags & (PF_RED | PF_GREEN | PF_BLUE | PF_KEYCOLOR_A)) != 0; });
}

std::string IndexHtml(const std::vector<DemoEntry>& entries, const std::string& contactSheetFile) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>vfx demo</title>\n"
      "<style>\n"
      "body{font-family:sans-serif;background:#202020;color:#e0e0e0;margin:2em}\n"
      "section{margin-bottom:2.5em}\nfigure{display:inline-block;margin:0 1em 1em 0;vertical-align:top}\n"
      "img{background:repeating-conic-gradient(#555 0 25%,#333 0 50%) 0 0/16px 16px;display:block}\n"
      "figcaption{font-size:85%;max-width:320px}\n.error{color:#ff8080}\n"
      "</style>\n</head>\n<body>\n<h1>vfx demo</h1>\n";
  html += "<p>Every effect in the plug-in folder, with its start values and with one setting animated over "
          "the span. <a href=\"" + MarkupEscaped(contactSheetFile) + "\">Contact sheet</a>.</p>\n";
  for (const DemoEntry& entry : entries) {
    html += "<section>\n<h2>" + MarkupEscaped(entry.title) + "</h2>\n";
    if (!entry.error.empty()) {
      html += "<p class=\"error\">" + MarkupEscaped(entry.error) + "</p>\n</section>\n";
      continue;
    }
    if (!entry.description.empty()) html += "<p>" + MarkupEscaped(entry.description) + "</p>\n";
    if (!entry.notes.empty()) {
      html += "<ul>\n";
      for (const std::string& note : entry.notes) html += "<li>" + MarkupEscaped(note) + "</li>\n";
      html += "</ul>\n";
    }
    for (const DemoImage& image : entry.images)
      html += "<figure><img src=\"" + MarkupEscaped(image.file) + "\" alt=\"" + MarkupEscaped(image.caption) +
              "\" width=\"320\"><figcaption>" + MarkupEscaped(image.caption) + "</figcaption></figure>\n";
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

namespace {

// Half size, each output Pixel the mean of 2 x 2 (edge rows and columns
// repeated), composited over a checkerboard so that alpha shows.
void DrawThumbnail(const Picture& from, Picture& sheet, int32_t left, int32_t top) {
  const int32_t width = (from.width + 1) / 2, height = (from.height + 1) / 2;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t sx = std::min(2 * x + 1, from.width - 1), sy = std::min(2 * y + 1, from.height - 1);
      const Pixel quad[4] = {from.pixels[static_cast<size_t>(2 * y) * from.width + 2 * x],
                             from.pixels[static_cast<size_t>(2 * y) * from.width + sx],
                             from.pixels[static_cast<size_t>(sy) * from.width + 2 * x],
                             from.pixels[static_cast<size_t>(sy) * from.width + sx]};
      const uint32_t check = ((x / 8 + y / 8) % 2 == 0) ? 0x55 : 0x33;
      uint32_t channel[3] = {};
      uint32_t alpha = 0;
      for (const Pixel p : quad) alpha += AlphaOf(p);
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (const Pixel p : quad) sum += ((p >> (8 * c)) & 0xffu) * AlphaOf(p);
        // (colour x alpha + check x (255 x 4 - alpha sum)) / (255 x 4), rounded.
        channel[c] = (sum + check * (1020 - alpha) + 510) / 1020;
      }
      const int32_t px = left + x, py = top + y;
      if (px < sheet.width && py < sheet.height)
        sheet.pixels[static_cast<size_t>(py) * sheet.width + px] = MakePixel(255, channel[2], channel[1], channel[0]);
    }
  }
}

}  // namespace

Picture ContactSheet(const std::vector<DemoEntry>& entries) {
  constexpr int32_t kGap = 8;
  int32_t cellWidth = 1, cellHeight = 1;
  size_t columns = 1, rows = 0;
  for (const DemoEntry& entry : entries) {
    if (entry.images.empty()) continue;
    ++rows;
    columns = std::max(columns, entry.images.size());
    for (const DemoImage& image : entry.images) {
      cellWidth = std::max(cellWidth, (image.picture.width + 1) / 2);
      cellHeight = std::max(cellHeight, (image.picture.height + 1) / 2);
    }
  }
  Picture sheet;
  sheet.width = kGap + static_cast<int32_t>(columns) * (cellWidth + kGap);
  sheet.height = kGap + static_cast<int32_t>(rows) * (cellHeight + kGap);
  sheet.pixels.assign(PixelCount(sheet.height, sheet.width), MakePixel(255, 0x20, 0x20, 0x20));
  int32_t top = kGap;
  for (const DemoEntry& entry : entries) {
    if (entry.images.empty()) continue;
    int32_t left = kGap;
    for (const DemoImage& image : entry.images) {
      if (image.picture.width > 0 && image.picture.height > 0) DrawThumbnail(image.picture, sheet, left, top);
      left += cellWidth + kGap;
    }
    top += cellHeight + kGap;
  }
  return sheet;
}

}  // namespace vfxcli

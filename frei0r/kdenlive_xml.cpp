// Writes, for each frei0r plug-in of one effect, the description Kdenlive
// reads to build its panel in native units (without one it shows plain 0-1
// sliders). Usage: NAME_kdenlive_xml OUT_DIR PLUGIN... (plug-in k is
// sub-effect k). One-input effects go to OUT_DIR/effects, two-input ones,
// which Kdenlive runs as compositions, to OUT_DIR/transitions.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "effect.h"
#include "markup.h"
#include "param_map.h"
#include "vfx_version.h"

namespace {

using vfxfrei0r::Frei0rParam;
using vfxfrei0r::Kind;

// Formats the start values of three successive rows as #rrggbb. `row` counts from 1, so row - 1,
// row and row + 1 index red, green and blue: starts of 255, 128 and 0 give #ff8000. The masks hold
// each part to two digits, so seven characters and the terminator exactly fill the buffer.
std::string ColourOf(const ParamDefTable& t, int32_t row) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(t.startValues[row - 1] & 0xff),
                static_cast<unsigned>(t.startValues[row] & 0xff), static_cast<unsigned>(t.startValues[row + 1] & 0xff));
  return text;
}

// The parameter's sentence, and for a range shown shifted, how to read it.
std::string CommentOf(const Frei0rParam& p) {
  const ParamDef& row = kEffect.rows[p.row - 1];
  if (p.kind == Kind::Colour) return {};  // the rows' sentences are each channel's
  std::string comment = row.about;
  if (p.kind == Kind::Number && row.minValue != 0) {
    if (!comment.empty()) comment += " ";
    comment += "Shown as " + vfxfrei0r::ShiftedReading(kEffect, p.row) + ".";
  }
  return comment;
}

std::string Describe(const std::string& plugin, const SubEffect& sub) {
  const bool transition = kEffect.sourceCount == 2;
  const char* root = transition ? "transition" : "effect";
  std::ostringstream xml;
  xml << "<!DOCTYPE kpartgui>\n"
      << "<" << root << " tag=\"frei0r." << plugin << "\" id=\"frei0r." << plugin << "\" version=\""
      << VFX_VERSION_MAJOR << "." << VFX_VERSION_MINOR << "\">\n"
      << "  <name>" << MarkupEscaped(sub.name) << "</name>\n"
      << "  <description>" << MarkupEscaped(sub.description) << "</description>\n"
      << "  <author>Open video effects</author>\n";
  const std::vector<Frei0rParam> params = vfxfrei0r::ParamsOf(kEffect);
  for (size_t i = 0; i < params.size(); ++i) {
    const Frei0rParam& p = params[i];
    const ParamDefTable& t = *kEffect.params;
    const size_t r = static_cast<size_t>(p.row - 1);
    xml << "  <parameter name=\"" << i << "\" ";
    switch (p.kind) {
      case Kind::Number: {
        // Kdenlive hands `default` to the plug-in as it stands, shows d × factor
        // and ignores `offset`: a range from 0 shows the native value, any
        // other shows the distance from its minimum, read through the comment.
        // A point (emboss's light) stays two numbers: Kdenlive has no point
        // widget for frei0r, and its on-monitor rectangle saves one "X Y W H"
        // text, of which a frei0r number would take only X, in pixels.
        const int32_t range = t.maxValues[r] - t.minValues[r];
        xml << "type=\"animated\" default=\"" << vfxfrei0r::DecimalText(vfxfrei0r::NormalisedOf(kEffect, p.row, t.startValues[r]))
            << "\" min=\"0\" max=\"" << range << "\" factor=\"" << range << "\"";
        if ((t.paramFlags[r] & PF_FLOAT) != 0) xml << " decimals=\"2\"";
        const std::string unit = kEffect.rows[r].unit;
        // "50.00%", "255 alpha level".
        if (!unit.empty() && t.minValues[r] == 0)
          xml << " suffix=\"" << (unit[0] == '%' ? "" : " ") << MarkupEscaped(unit) << "\"";
        break;
      }
      case Kind::Switch:
        xml << "type=\"bool\" default=\"" << (t.startValues[r] != t.minValues[r] ? 1 : 0) << "\"";
        break;
      case Kind::Colour:
        xml << "type=\"color\" default=\"" << ColourOf(t, p.row) << "\"";
        break;
    }
    xml << ">\n    <name>" << MarkupEscaped(p.displayName) << "</name>\n"
        << "    <comment>" << MarkupEscaped(CommentOf(p)) << "</comment>\n  </parameter>\n";
  }
  xml << "</" << root << ">\n";
  return xml.str();
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and OUT_DIR come before the plug-ins, so three sub-effects need an argc of 5.
  // Passing this check also guarantees that argv[k + 1] exists in the loop below.
  if (argc - 2 != kEffect.subEffectCount) {
    std::fprintf(stderr, "usage: %s OUT_DIR PLUGIN... (one per sub-effect, %d)\n", argv[0], kEffect.subEffectCount);
    return 2;
  }
  const std::filesystem::path dir =
      std::filesystem::path(argv[1]) / (kEffect.sourceCount == 2 ? "transitions" : "effects");
  std::filesystem::create_directories(dir);
  for (int32_t k = 1; k <= kEffect.subEffectCount; ++k) {
    const std::string plugin = argv[k + 1];
    // Binary mode keeps plain \n line ends on every platform.
    std::ofstream out(dir / (plugin + ".xml"), std::ios::binary);
    out << Describe(plugin, kEffect.subEffects[k - 1]);
    // The stream remembers earlier errors, so a failed open is caught here too. Files already
    // written for earlier plug-ins stay in place.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / (plugin + ".xml")).c_str());
      return 1;
    }
  }
  return 0;
}

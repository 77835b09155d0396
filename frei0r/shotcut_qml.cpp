// Writes, for each frei0r plug-in of one filter effect, the filter folder
// Shotcut needs to list it: OUT_DIR/PLUGIN/meta.qml (name, service, which
// properties keyframe), OUT_DIR/PLUGIN/ui.qml (its panel) and icon.bmp (the
// sub-effect's icon from ICON_DIR, shown beside the list). Shotcut lists only
// filters with such a folder, and has no panel for two-input plug-ins, so a
// two-input effect gets none. Usage: NAME_shotcut_qml OUT_DIR ICON_DIR
// PLUGIN... (plug-in k is sub-effect k).
//
// The panel shows each number in its native range and unit and writes the
// property frei0r reads, d in [0, 1] over that range; switches are check
// boxes, colours Shotcut's colour picker.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "effect.h"
#include "param_map.h"

namespace {

using vfxfrei0r::Frei0rParam;
using vfxfrei0r::Kind;

// A single-quoted QML string literal.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // Only the quote and the backslash need escaping inside single quotes: it's becomes 'it\'s'.
    // Line breaks pass through unchanged and a QML string literal cannot span lines, so the text
    // must be a single line.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// MLT addresses a frei0r parameter by its number, as Shotcut's own frei0r filters do.
std::string Property(size_t index) { return Quoted(std::to_string(index)); }

// A row number counts from 1 and the table from 0, so row 1 is rows[0]. A colour takes three rows
// in succession and p.row is its first, so for a colour this gives the first channel's row alone.
const ParamDef& RowOf(const Frei0rParam& p) { return kEffect.rows[p.row - 1]; }

// A row without PF_FLOAT takes whole numbers; Rows then gives its spinner no decimals instead of
// two.
bool IsWhole(const Frei0rParam& p) { return (kEffect.params->paramFlags[p.row - 1] & PF_FLOAT) == 0; }

// The spinner's suffix: " %" for any percentage (the tip names what of), else the unit.
std::string SuffixOf(const Frei0rParam& p) {
  const std::string unit = RowOf(p).unit;
  // Without this return a number that has no unit would get a lone space as its suffix.
  if (unit.empty()) return {};
  return unit[0] == '%' ? " %" : " " + unit;
}

// With a real minus sign, as the panels' ranges read.
std::string Number(int32_t value) {
  // Widening to 64 bits comes before the negation, because the lowest int32_t has no positive
  // counterpart in 32 bits: -2147483648 must give the digits 2147483648.
  return value < 0 ? "\u2212" + std::to_string(-static_cast<int64_t>(value)) : std::to_string(value);
}

// The label's tip: the range and unit in full, and what the parameter does.
std::string TipOf(const Frei0rParam& p) {
  const ParamDef& row = RowOf(p);
  if (p.kind == Kind::Colour) return {};  // the rows' sentences are each channel's
  // A switch has no range worth reading out, so its sentence stands alone.
  if (p.kind == Kind::Switch) return row.about;
  return p.displayName + ", " + Number(row.minValue) + " to " + Number(row.maxValue) + " " + row.unit + ". " +
         row.about;
}

std::string StartColour(const Frei0rParam& p) {
  // The three channels sit in successive rows, red first, and the pointer is indexed from the
  // first of them.
  const int32_t* start = &kEffect.params->startValues[p.row - 1];
  char text[8];
  // The mask holds each channel to two hex digits, so the text is always seven characters and its
  // terminator, exactly the buffer. Start values 255, 128 and 0 give #ff8000.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(start[0] & 0xff),
                static_cast<unsigned>(start[1] & 0xff), static_cast<unsigned>(start[2] & 0xff));
  return text;
}

// Shotcut hands a colour to frei0r as each 8-bit component / 255, which is
// the row's own value only over 0 to 255.
bool ColourFits(const Frei0rParam& p) {
  // All three channels are checked, since one row with another range is enough to make the
  // picker's colour mean something else. A colour at row 4 looks at indexes 3, 4 and 5.
  for (int32_t c = 0; c < 3; ++c) {
    const size_t r = static_cast<size_t>(p.row - 1 + c);
    if (kEffect.params->minValues[r] != 0 || kEffect.params->maxValues[r] != 255) return false;
  }
  return true;
}

// The start value on frei0r's scale, as a text to write into the property itself. NativeStart is
// its counterpart on the slider's scale: over a range of 0 to 200, a property of 0.25 is a slider
// at 50.
std::string StartNumber(const Frei0rParam& p) {
  const vfxfrei0r::Setting setting = vfxfrei0r::DefaultSetting(kEffect, p);
  return vfxfrei0r::DecimalText(setting.number);
}

// For the reset button of a number, which moves the slider and not the property. The slider's own
// handler then converts the value and stores it, so with keyframes on a reset sets a keyframe at
// the playhead and leaves the others.
std::string NativeStart(const Frei0rParam& p) {
  return std::to_string(kEffect.params->startValues[p.row - 1]);
}

std::string Meta(const std::string& plugin, const SubEffect& sub, const std::vector<Frei0rParam>& params) {
  std::ostringstream qml;
  qml << "import QtQuick 2.0\n"
      << "import org.shotcut.qml 1.0\n\n"
      << "Metadata {\n"
      << "    type: Metadata.Filter\n"
      << "    name: " << Quoted(sub.name) << "\n"
      << "    keywords: " << Quoted(std::string(sub.description) + " open video effects " + plugin) << "\n"
      << "    mlt_service: " << Quoted("frei0r." + plugin) << "\n"
      << "    qml: 'ui.qml'\n"
      << "    icon: 'icon.bmp'\n";
  // Collected apart from the main text, so that the enclosing block can be left out when no
  // parameter is a number.
  std::string parameters;
  // The index counts all parameters, skipped ones too, because it is the number the property goes
  // by. With a colour first and two numbers after it, the numbers are properties '1' and '2', not
  // '0' and '1'.
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].kind != Kind::Number) continue;
    // The keyframe view draws the property itself, frei0r's 0 to 1.
    parameters += std::string(parameters.empty() ? "" : ",\n") + "            Parameter {\n" +
                  "                name: " + Quoted(params[i].displayName) + "\n" +
                  "                property: " + Property(i) + "\n" +
                  "                isCurve: true\n" +
                  "                minimum: 0\n" +
                  "                maximum: 1\n" +
                  "            }";
  }
  if (!parameters.empty()) {
    qml << "\n    keyframes {\n"
        << "        allowAnimateIn: false\n"
        << "        allowAnimateOut: false\n"
        << "        parameters: [\n" << parameters << "\n        ]\n"
        << "    }\n";
  }
  qml << "}\n";
  return qml.str();
}

// "minimum, maximum" of a number's row, as the panel's functions take them.
std::string RangeArguments(const Frei0rParam& p) {
  // The order must stay that of the arguments of setNumber, setKeyframes and nativeOf in the
  // panel's script, which Ui writes.
  return std::to_string(RowOf(p).minValue) + ", " + std::to_string(RowOf(p).maxValue);
}

// One panel row per parameter: label, control, reset, and for numbers the
// keyframe button. Numbers are `numberN`, switches `switchN`, colours `colourN`.
std::string Rows(const std::vector<Frei0rParam>& params) {
  std::ostringstream qml;
  // Each pass must fill exactly four cells, as the grid in Ui has four columns. Switches and
  // colours have no keyframe button and end with an empty Label instead; without it the next
  // parameter's label would slip into the fourth column and shift everything after it.
  for (size_t i = 0; i < params.size(); ++i) {
    const Frei0rParam& p = params[i];
    const ParamDef& row = RowOf(p);
    // The ids built from n are used again by Ui when it writes setControls, so both must number
    // the parameters alike.
    const std::string n = std::to_string(i), prop = Property(i);
    qml << "\n        Label {\n"
        << "            text: " << Quoted(p.displayName) << "\n"
        << "            Layout.alignment: Qt.AlignRight\n";
    const std::string tip = TipOf(p);
    if (!tip.empty()) qml << "            Shotcut.HoverTip { text: " << Quoted(tip) << " }\n";
    qml << "        }\n";
    switch (p.kind) {
      case Kind::Number: {
        const std::string range = RangeArguments(p);
        qml << "        Shotcut.SliderSpinner {\n"
            << "            id: number" << n << "\n"
            << "            minimumValue: " << row.minValue << "\n"
            << "            maximumValue: " << row.maxValue << "\n"
            << "            decimals: " << (IsWhole(p) ? 0 : 2) << "\n";
        const std::string suffix = SuffixOf(p);
        if (!suffix.empty()) qml << "            suffix: " << Quoted(suffix) << "\n";
        // The slider works in native units and setNumber converts. Parameter 2 over 0 to 200 calls
        // setNumber('2', value, 0, 200, keyframes2), and a value of 50 is stored as 0.25. The
        // button itself is passed, so its state is read at the moment of the change.
        qml << "            onValueChanged: setNumber(" << prop << ", value, " << range << ", keyframes" << n << ")\n"
            << "        }\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: number" << n << ".value = " << NativeStart(p) << "\n"
            << "        }\n"
            << "        Shotcut.KeyframesButton {\n"
            << "            id: keyframes" << n << "\n"
            << "            onToggled: setKeyframes(" << prop << ", number" << n << ".value, " << range
            << ", checked)\n"
            << "        }\n";
        break;
      }
      case Kind::Switch:
        // onClicked fires for the user's clicks and not when setControls assigns the box, so no
        // blockUpdate test is needed here. The reset writes the property alone; the box follows
        // when the filter's change signal runs setControls.
        qml << "        CheckBox {\n"
            << "            id: switch" << n << "\n"
            << "            onClicked: filter.set(" << prop << ", checked ? 1 : 0)\n"
            << "        }\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: filter.set(" << prop << ", " << StartNumber(p) << ")\n"
            << "        }\n"
            << "        Label {}  // no keyframes\n";
        break;
      case Kind::Colour:
        qml << "        Shotcut.ColorPicker {\n"
            << "            id: colour" << n << "\n";
        // A key colour is picked from the picture as it comes in, unkeyed:
        // the filter is off while the eyedropper picks.
        const bool key = (kEffect.params->paramFlags[p.row - 1] & (PF_KEYCOLOR_A | PF_KEYCOLOR_B)) != 0;
        // The filter is switched on again by either way out of a pick: here when it is cancelled,
        // and in onValueChanged below once the new colour has been set.
        if (key)
          qml << "            onPickStarted: filter.set('disable', 1)\n"
              << "            onPickCancelled: filter.set('disable', 0)\n";
        // setControls assigns this value too, and blockUpdate keeps that from being written back
        // to the filter. For a key colour the early return also keeps a refresh in the middle of a
        // pick from switching the filter on again.
        qml << "            onValueChanged: {\n"
            << "                if (blockUpdate)\n"
            << "                    return;\n"
            << "                filter.set(" << prop << ", value);\n"
            << (key ? "                filter.set('disable', 0);\n" : "")
            << "            }\n"
            << "        }\n"
            << "        Shotcut.UndoButton {\n"
            << "            onClicked: colour" << n << ".value = " << Quoted(StartColour(p)) << "\n"
            << "        }\n"
            << "        Label {}  // no keyframes\n";
        break;
    }
  }
  return qml.str();
}

std::string Ui(const std::vector<Frei0rParam>& params) {
  // One pass gathers three texts for the panel: the property list for presets, the body of
  // setDefaults and the body of setControls.
  std::string all, defaults, controls;
  for (size_t i = 0; i < params.size(); ++i) {
    const Frei0rParam& p = params[i];
    const std::string n = std::to_string(i), prop = Property(i);
    // Every kind is listed, so loading a preset first clears all parameters, with any keyframes
    // they had.
    all += (all.empty() ? "" : ", ") + prop;
    switch (p.kind) {
      case Kind::Number:
        defaults += "        filter.set(" + prop + ", " + Quoted(StartNumber(p)) + ");\n";
        // The value is read at the playhead, so a keyframed number shows what applies there. The
        // button is on as soon as the property has one keyframe.
        controls += "        number" + n + ".value = nativeOf(" + prop + ", " + RangeArguments(p) + ");\n" +
                    "        keyframes" + n + ".checked = filter.keyframeCount(" + prop + ") > 0;\n";
        break;
      case Kind::Switch:
        // Unquoted, unlike a number's: the check box writes a plain 1 or 0 as well, which six
        // digits hold exactly.
        defaults += "        filter.set(" + prop + ", " + StartNumber(p) + ");\n";
        // A stored value from 0.5 up shows as on, so one other than 0 or 1 still has a definite
        // state.
        controls += "        switch" + n + ".checked = filter.getDouble(" + prop + ") >= 0.5;\n";
        break;
      case Kind::Colour:
        defaults += "        filter.set(" + prop + ", " + Quoted(StartColour(p)) + ");\n";
        controls += "        colour" + n + ".value = filter.get(" + prop + ");\n";
        break;
    }
  }
  // blockUpdate starts true, so controls that signal while the panel is being built write nothing.
  // A new filter gets its defaults before they are saved as a preset; setControls comes last,
  // fills the controls and lifts the block. It runs again on each filter change and playhead move.
  // setKeyframes receives the shown value as an argument because resetProperty can trigger such a
  // refresh, which moves the slider before the value is stored again.
  std::ostringstream qml;
  qml << "import QtQuick 2.12\n"
      << "import QtQuick.Controls 2.12\n"
      << "import QtQuick.Layouts 1.12\n"
      << "import Shotcut.Controls 1.0 as Shotcut\n\n"
      << "Item {\n"
      << "    property bool blockUpdate: true\n\n"
      << "    width: 350\n"
      << "    height: " << 50 + 30 * params.size() << "\n\n"
      << "    function getPosition() {\n"
      << "        return Math.max(producer.position - (filter.in - producer.in), 0);\n"
      << "    }\n\n"
      << "    // frei0r takes a number as d from 0 to 1 over its native range.\n"
      << "    function frei0rOf(value, minimum, maximum) {\n"
      << "        return (value - minimum) / (maximum - minimum);\n"
      << "    }\n\n"
      << "    function nativeOf(property, minimum, maximum) {\n"
      << "        return minimum + filter.getDouble(property, getPosition()) * (maximum - minimum);\n"
      << "    }\n\n"
      << "    // A number's one value goes over as a text: MLT writes a number it holds\n"
      << "    // with six digits, too few to give some values back exactly (49 / 99).\n"
      << "    // A keyframe is set as a number, which MLT interpolates linearly; a\n"
      << "    // keyframe set as a text would hold its value until the next.\n"
      << "    function setValue(property, d, keyframed) {\n"
      << "        if (keyframed)\n"
      << "            filter.set(property, d, getPosition());\n"
      << "        else\n"
      << "            filter.set(property, String(d));\n"
      << "    }\n\n"
      << "    // A keyframe at the playhead while the number's keyframes are on, else its one value.\n"
      << "    function setNumber(property, value, minimum, maximum, keyframes) {\n"
      << "        if (!blockUpdate)\n"
      << "            setValue(property, frei0rOf(value, minimum, maximum), keyframes.checked);\n"
      << "    }\n\n"
      << "    // Keyframes on: the shown value becomes the first keyframe; off: the one value.\n"
      << "    function setKeyframes(property, value, minimum, maximum, on) {\n"
      << "        filter.resetProperty(property);\n"
      << "        setValue(property, frei0rOf(value, minimum, maximum), on);\n"
      << "    }\n\n"
      << "    function setDefaults() {\n"
      << defaults << "    }\n\n"
      << "    function setControls() {\n"
      << "        blockUpdate = true;\n"
      << controls << "        blockUpdate = false;\n"
      << "    }\n\n"
      << "    Component.onCompleted: {\n"
      << "        if (filter.isNew) {\n"
      << "            setDefaults();\n"
      << "            filter.savePreset(preset.parameters);\n"
      << "        }\n"
      << "        setControls();\n"
      << "    }\n\n"
      << "    GridLayout {\n"
      << "        columns: 4\n"
      << "        anchors.fill: parent\n"
      << "        anchors.margins: 8\n\n"
      << "        Label {\n"
      << "            text: qsTr('Preset')\n"
      << "            Layout.alignment: Qt.AlignRight\n"
      << "        }\n"
      << "        Shotcut.Preset {\n"
      << "            id: preset\n"
      << "            Layout.columnSpan: 3\n"
      << "            parameters: [" << all << "]\n"
      << "            onBeforePresetLoaded: {\n"
      << "                for (var i in parameters)\n"
      << "                    filter.resetProperty(parameters[i]);\n"
      << "            }\n"
      << "            onPresetSelected: setControls()\n"
      << "        }\n"
      << Rows(params) << "\n"
      << "        Item {\n"
      << "            Layout.fillHeight: true\n"
      << "        }\n"
      << "    }\n\n"
      << "    Connections {\n"
      << "        target: filter\n"
      << "        function onChanged() { setControls(); }\n"
      << "        function onPropertyChanged(name) { setControls(); }\n"
      << "    }\n\n"
      << "    Connections {\n"
      << "        target: producer\n"
      << "        function onPositionChanged() { setControls(); }\n"
      << "    }\n"
      << "}\n";
  return qml.str();
}

bool Write(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps the line breaks as they are written, on any platform.
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A stream that failed to open ignores the text and stays failed, so this one test covers that
  // case too.
  if (out) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The three arguments not counted are the program's name, OUT_DIR and ICON_DIR: an effect with
  // two sub-effects needs argc to be 5. A wrong count exits with 2, a failure further on with 1.
  if (argc - 3 != kEffect.subEffectCount) {
    std::fprintf(stderr, "usage: %s OUT_DIR ICON_DIR PLUGIN... (one per sub-effect, %d)\n", argv[0],
                 kEffect.subEffectCount);
    return 2;
  }
  // Tested after the count, so a wrong call fails for these effects too. A right one writes
  // nothing and still reports success.
  if (kEffect.sourceCount != 1) return 0;
  const std::vector<Frei0rParam> params = vfxfrei0r::ParamsOf(kEffect);
  // All colours are checked before the first folder is made, so an effect the picker cannot serve
  // leaves no output behind.
  for (const Frei0rParam& p : params) {
    if (p.kind == Kind::Colour && !ColourFits(p)) {
      std::fprintf(stderr, "%s: a colour's rows must run from 0 to 255 for Shotcut's colour picker\n", argv[0]);
      return 1;
    }
  }
  // k counts from 1: plug-in 1 is argv[3] and subEffects[0]. The order of the arguments alone ties
  // a plug-in to its sub-effect.
  for (int32_t k = 1; k <= kEffect.subEffectCount; ++k) {
    const std::string plugin = argv[k + 2];
    const SubEffect& sub = kEffect.subEffects[k - 1];
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / plugin;
    // Missing parent folders are made as well, and a folder left by an earlier run is no error.
    std::filesystem::create_directories(dir);
    // The panel is the same for every plug-in of the effect; only the metadata and the icon
    // differ. The first failure ends the run, and folders already finished stay.
    if (!Write(dir / "meta.qml", Meta(plugin, sub, params)) || !Write(dir / "ui.qml", Ui(params))) return 1;
    std::error_code error;
    // Without overwrite_existing a second run would fail on the icon already there. Passing an
    // error code makes a failed copy come back as a value to report, not as an exception.
    std::filesystem::copy_file(std::filesystem::path(argv[2]) / (std::string(sub.icon) + ".bmp"), dir / "icon.bmp",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      std::fprintf(stderr, "cannot copy the icon of %s: %s\n", plugin.c_str(), error.message().c_str());
      return 1;
    }
  }
  return 0;
}

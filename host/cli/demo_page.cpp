/*
 * Decides how each effect is demonstrated, then turns the finished pictures into an HTML page and
 * one contact sheet. PlanStrip, ChooseSource and ShowcasesFor work from a module's name and
 * parameter table, before there are any pictures. IndexHtml and ContactSheet take the filled
 * DemoEntry list, and both go through an entry's sources, results and frames in that order.
 * Nothing here writes a file: the page comes back as a string and the sheet as a Picture. Names,
 * captions and commands are escaped at the point where they enter the markup.
 */
#include "host/cli/demo_page.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "frame/effect_table.h"
#include "host/cli/cli_error.h"
#include "host/cli/demo_page_font.h"
#include "host/cli/effect_help.h"
#include "host/cli/shell_words.h"
#include "tools/markup.h"

namespace vfxcli {

namespace {

// A command line as markup: each option (--set, --frame) kept whole on its
// row, where a narrow page would break it after its dashes; the text, and so
// what the Copy button copies, stays as it is.
std::string CommandMarkup(const std::string& command) {
  std::string html, word;
  // Ends the current word. In "--set Size=5" only "--set" gets the span, so a value may still
  // wrap. Two blanks in a row flush an empty word, which adds nothing.
  auto flush = [&] {
    html += word.rfind("-", 0) == 0 ? "<span class=\"word\">" + MarkupEscaped(word) + "</span>" : MarkupEscaped(word);
    word.clear();
  };
  for (char c : command) {
    if (c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    flush();
    // The separator goes out unescaped, which is fine because only a blank or a newline gets here.
    // Keeping it unchanged keeps the copied text equal to the command.
    html += c;
  }
  // The last word has no separator after it, so the loop has not written it yet.
  flush();
  return html;
}

}  // namespace

int ChooseAnimatedParam(const std::vector<ParamInfo>& params) {
  constexpr uint32_t kColourOrSwitch = PF_RED | PF_GREEN | PF_BLUE | PF_KEYCOLOR_A | PF_KEYCOLOR_B | PF_SWITCH;
  auto rank = [&](const ParamInfo& p) {
    // Tested before the flags, so a colour or switch with a fixed value is also left out: it could
    // not move.
    if (p.minValue == p.maxValue) return 3;
    // Tested before isFloat(), so a float row with one of these flags still ranks behind plain
    // whole numbers.
    if (p.flags & kColourOrSwitch) return 2;
    return p.isFloat() ? 0 : 1;
  };
  int chosen = -1;
  // The strict comparison keeps the earliest row of the best rank: ranks 1, 0, 0 choose index 1.
  // Rank 3 is never taken, so a table of fixed rows leaves -1.
  for (int i = 0; i < static_cast<int>(params.size()); ++i)
    if (rank(params[i]) < 3 && (chosen < 0 || rank(params[i]) < rank(params[chosen]))) chosen = i;
  return chosen;
}

int32_t AnimationTarget(const ParamInfo& param) {
  // 64 bits, because the distance between the ends of a wide 32-bit range does not fit in 32.
  const int64_t start = param.startValue;
  // On a tie the maximum wins. With start 20 in 0 to 100 the farther end is 100, and the target
  // becomes 20 + 80 / 2 = 60.
  const int64_t far = (param.maxValue - start >= start - param.minValue) ? param.maxValue : param.minValue;
  // The division truncates, so a distance of 1 yields the start again: 0 to 1 from 0 gives half =
  // 0, and the return then takes 1.
  const int64_t half = start + (far - start) / 2;
  return static_cast<int32_t>(half != start ? half : far);  // a range of two values: all the way
}

std::string AnimatedValueText(const ParamInfo& param, int32_t goal, int32_t time) {
  // The fourth argument selects the overload below, with the start value as the line's beginning.
  return AnimatedValueText(param, param.startValue, goal, time);
}

std::string AnimatedValueText(const ParamInfo& param, double from, double goal, int32_t time) {
  // Both ends are truncated to whole numbers before the line is computed, so a fraction in them
  // has no effect here.
  if (!param.isFloat()) {
    const int64_t start = static_cast<int64_t>(from);
    // Works in thousandths and divides once at the end, so only one truncation happens. From 0 to
    // 5 at time 250 this is 1250, shown as 1; from -3 to 0 at 500 it is -1500, shown as -1 and not
    // -2.
    const int64_t scaled = start * 1000 + (static_cast<int64_t>(goal) - start) * time;
    return std::to_string(scaled / 1000);  // truncated toward zero
  }
  const double value = from + (goal - from) * time / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  // Trims trailing zeros, then a bare point: 0.50 becomes 0.5 and 10.00 becomes 10. The point
  // stops the loop before it can eat the zeros of the whole part.
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  // A small negative value such as -0.001 is formatted as -0.00 and trimmed to -0, so the sign is
  // dropped here.
  return out == "-0" ? "0" : out;
}

namespace {

// How a --set names the parameter: by its name where that finds it, else by
// its number.
std::string SettingName(const std::vector<ParamInfo>& params, size_t index) {
  const std::string name(WithoutTrailingBlanks(params[index].name));
  // Compares addresses, not names: if the search lands on another row, for example one with the
  // same name, the setting would move the wrong parameter. The number counts from 1, so index 2 is
  // written as 3.
  return FindParam(params, name) == &params[index] ? name : std::to_string(index + 1);
}

}  // namespace

// Tries the strip given in the effect's own words first and checks it against the table actually
// loaded. If it does not parse, or moves no row, the plan is rebuilt from the table alone. A
// result with param -1 has no settings and means no strip.
StripPlan PlanStrip(const std::string& moduleStem, const std::vector<ParamInfo>& params) {
  StripPlan plan;
  const EffectDescriptor* effect = EffectOfModule(moduleStem);
  if (effect != nullptr && effect->words != nullptr && !effect->words->strip.empty()) {
    for (const char* setting : effect->words->strip) plan.settings.push_back(setting);
    try {
      for (const Setting& setting : ParseSettings(plan.settings, params)) {
        // Only the first and last points are compared. "0:10,1000:50" moves from 10 to 50, while a
        // setting that ends where it began is held at that value.
        if (setting.points.front().value != setting.points.back().value) {
          plan.param = static_cast<int>(setting.index);
          plan.from = setting.points.front().value;
          plan.to = setting.points.back().value;
        } else {
          plan.held.emplace_back(setting.index, setting.points.front().value);
        }
      }
      // Pairs compare by row index first, which gives the table order that StripPlan promises
      // whatever order the words list the settings in.
      std::sort(plan.held.begin(), plan.held.end());
      // Settings that hold every row they name make no animation, so such a plan falls through to
      // the table's choice.
      if (plan.param >= 0) return plan;
    } catch (const CliError&) {
      // A module of that name with another table: chosen from its table.
    }
    // Clears what the attempt left behind; the settings were filled before parsing, and would
    // otherwise remain in a plan that ends without a strip.
    plan = StripPlan();
  }
  plan.param = ChooseAnimatedParam(params);
  if (plan.param < 0) return plan;
  const ParamInfo& p = params[static_cast<size_t>(plan.param)];
  const int32_t goal = AnimationTarget(p);
  plan.from = p.startValue;
  plan.to = goal;
  // Builds one setting with a point at each end of the span: a parameter Size going from 20 to 60
  // becomes "Size=0:20,1000:60". No rows are held in this case.
  plan.settings = {SettingName(params, static_cast<size_t>(plan.param)) + "=0:" + std::to_string(p.startValue) +
                   ",1000:" + std::to_string(goal)};
  return plan;
}

DemoSource ChooseSource(const std::vector<ParamInfo>& params) {
  // True when at least one parameter has at least one of the given flags.
  auto any = [&](uint32_t flags) {
    return std::any_of(params.begin(), params.end(), [&](const ParamInfo& p) { return (p.flags & flags) != 0; });
  };
  // Must come before the colour test: a table with both a key colour and colour components belongs
  // on the green screen.
  if (any(PF_KEYCOLOR_A | PF_KEYCOLOR_B)) return DemoSource::GreenScreen;
  if (any(PF_RED | PF_GREEN | PF_BLUE)) return DemoSource::Transparent;
  return DemoSource::Meadow;
}

std::vector<Showcase> ShowcasesFor(const std::string& moduleStem, int32_t effectIndex) {
  std::vector<Showcase> showcases;
  const EffectDescriptor* effect = EffectOfModule(moduleStem);
  // An effect without words of its own gets an empty list, so it is shown at its start values
  // only.
  if (effect == nullptr || effect->words == nullptr) return showcases;
  for (const ShowcaseWords& showcase : effect->words->showcases) {
    // An effectIndex of 0 applies to each effect of the module; another number limits the showcase
    // to that one effect.
    if (showcase.effectIndex != 0 && showcase.effectIndex != effectIndex) continue;
    Showcase shown{showcase.caption, {}};
    // Null entries are skipped, since a std::string must not be built from a null pointer.
    for (const char* setting : showcase.settings)
      if (setting != nullptr) shown.settings.push_back(setting);
    showcases.push_back(std::move(shown));
  }
  return showcases;
}

namespace {

// Light text on a dark page: every pair below is above 4.5:1 (WCAG AA).
constexpr const char* kStyle = R"(:root{color-scheme:dark}
*{box-sizing:border-box}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;background:#17191d;color:#e8e8e8;line-height:1.45;margin:0 auto;padding:1rem 1.25rem 3rem;max-width:1240px;overflow-wrap:anywhere}
a{color:#8cc8ff}a:visited{color:#c9aaff}a:hover,a:focus{color:#fff}
h1{font-size:1.8rem;margin:.4em 0 .2em}h2{font-size:1.35rem;margin:0 0 .25em}h3{font-size:1rem;margin:1.2em 0 .5em;color:#e8e8e8}
.lead{color:#d2d2d2;max-width:60em}
code,pre{font-family:ui-monospace,"DejaVu Sans Mono",Consolas,monospace}
pre .word{white-space:nowrap}
pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#0c0d10;color:#e8e8e8;border:1px solid #34373e;border-radius:4px;padding:.35rem .55rem;margin:.35rem 0 0;font-size:.78rem}
img{max-width:100%;height:auto;display:block}
.alpha{background:repeating-conic-gradient(#c8c8c8 0 25%,#f4f4f4 0 50%) 0 0/16px 16px}
nav ul{list-style:none;padding:0;margin:.8rem 0 0;display:grid;grid-template-columns:repeat(auto-fill,minmax(104px,1fr));gap:.6rem}
nav img{width:100%}
nav a{display:block;font-size:.8rem;text-decoration:none}
nav a span{display:block;margin-top:.2rem}
nav a:hover span,nav a:focus span{text-decoration:underline}
section{border-top:1px solid #34373e;margin-top:2rem;padding-top:1.2rem}
.what{color:#d2d2d2;max-width:60em;margin:.2em 0 .8em}
.row{display:flex;flex-wrap:wrap;gap:1rem;align-items:flex-start}
figure{margin:0;flex:1 1 150px;max-width:320px;min-width:0}
.strip{gap:.5rem}.strip figure{flex:1 1 56px;max-width:200px}
figcaption{font-size:.85rem;color:#d2d2d2;margin-top:.3rem}
.strip figcaption{font-size:.78rem}
.arrow{align-self:center;font-size:1.6rem;color:#b8b8b8}
@media (max-width:720px){.arrow{display:none}body{padding:.75rem .75rem 2rem}}
details{margin-top:1rem}summary{cursor:pointer;color:#d2d2d2}
table{border-collapse:collapse;font-size:.85rem;margin-top:.4rem;display:block;max-width:100%;overflow-x:auto}
th,td{text-align:left;padding:.15rem .7rem .15rem 0;border-bottom:1px solid #2c2f35;vertical-align:top}
th{color:#d2d2d2;font-weight:600}
.top{font-size:.85rem;margin-top:1rem}
.error{color:#ff9a9a}
.copy{float:right;margin:0 0 .2rem .6rem;font:inherit;font-size:.75rem;color:#e8e8e8;background:#2a2d33;border:1px solid #4a4e57;border-radius:3px;padding:0 .45rem;cursor:pointer;user-select:none}
.copy:hover,.copy:focus{background:#3a3e46}
)";

// A Copy button on every command, where the browser lets a page write to the
// clipboard; elsewhere the button selects the command for Ctrl+C.
constexpr const char* kCopyScript = R"(<script>
for (const code of document.querySelectorAll('pre > code')) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'copy';
  button.textContent = 'Copy';
  button.addEventListener('click', () => {
    const done = () => { button.textContent = 'Copied'; setTimeout(() => { button.textContent = 'Copy'; }, 1500); };
    const select = () => { const range = document.createRange(); range.selectNodeContents(code); getSelection().removeAllRanges(); getSelection().addRange(range); };
    if (navigator.clipboard) navigator.clipboard.writeText(code.textContent).then(done, select); else select();
  });
  code.parentElement.prepend(button);
}
</script>
)";


std::string Figure(const DemoImage& image, bool withCommand) {
  // The width and height attributes let the browser reserve the space before the picture loads;
  // the style sheet still scales it down on narrow pages.
  std::string html = "<figure><img class=\"alpha\" src=\"" + MarkupEscaped(image.file) + "\" alt=\"" +
                     MarkupEscaped(image.caption) + "\" width=\"" + std::to_string(image.picture.width) + "\" height=\"" +
                     std::to_string(image.picture.height) + "\"><figcaption>" + MarkupEscaped(image.caption);
  // Sources have no command, so they get no empty box even when commands are asked for.
  if (withCommand && !image.command.empty()) html += "<pre><code>" + CommandMarkup(image.command) + "</code></pre>";
  return html + "</figcaption></figure>\n";
}

// The picture that shows best what an effect does: a showcase, else the
// strip's second frame (its later ones are often far out), else the start
// values.
const DemoImage* Highlight(const DemoEntry& entry) {
  // The first result is the one at the start values, so index 1 is the first showcase.
  if (entry.results.size() > 1) return &entry.results[1];
  if (entry.frames.size() > 1) return &entry.frames[1];
  if (!entry.results.empty()) return &entry.results.front();
  // Reached with no results and at most one frame. IndexHtml then writes the link without a
  // picture.
  return nullptr;
}

// The table's rows, each with its unit and what it does when the build has
// the module's words.
std::string ParamTable(const DemoEntry& entry) {
  const std::vector<ParamInfo>& params = entry.params;
  if (params.empty()) return "<p class=\"what\">No parameters.</p>\n";
  std::string html = "<details><summary>Parameters (" + std::to_string(params.size()) +
                     ")</summary>\n<table>\n<tr><th>#</th><th>name</th><th>type</th><th>range</th><th>unit</th>"
                     "<th>start</th><th>end</th><th>what it does</th></tr>\n";
  for (size_t i = 0; i < params.size(); ++i) {
    const ParamInfo& p = params[i];
    // Null when the entry names no module or no words are found. The unit and description cells
    // then stay empty, but are still written so that the columns line up.
    const ParamDef* words = entry.module.empty() ? nullptr : ParamWords(entry.module, p);
    // Numbered from 1, as SettingName numbers a parameter that its name does not find.
    html += "<tr><td>" + std::to_string(i + 1) + "</td><td>" + MarkupEscaped(std::string(WithoutTrailingBlanks(p.name))) +
            "</td><td>" + MarkupEscaped(DescribeFlags(p.flags)) + "</td><td>" + std::to_string(p.minValue) + " to " +
            std::to_string(p.maxValue) + "</td><td>" + MarkupEscaped(words != nullptr ? words->unit : "") +
            "</td><td>" + std::to_string(p.startValue) + "</td><td>" + std::to_string(p.endValue) + "</td><td>" +
            MarkupEscaped(words != nullptr ? words->about : "") + "</td></tr>\n";
  }
  return html + "</table>\n</details>\n";
}

}  // namespace

// Goes through the entries twice, first for the contents and then for the sections. The two are
// tied together by the anchor alone, so anchors must differ between entries.
std::string IndexHtml(const std::vector<DemoEntry>& entries, const std::string& contactSheetFile) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>vfx demo: every effect</title>\n"
      "<style>\n" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header id=\"contents\">\n<h1>vfx demo</h1>\n";
  html += "<p class=\"lead\">Every effect in the plug-in folder, before and after, at its start values and with "
          "settings that show what it does, and one setting animated over a span of " +
          std::to_string(kStripSpan) +
          " frames. Each picture's command line makes it again: run it in this folder with <code>vfx</code> (the "
          "host in <code>build/native/host/</code>) on your PATH. A checkerboard shows through where a picture is "
          "transparent. All pictures at a glance: <a href=\"" + MarkupEscaped(contactSheetFile) + "\">the contact sheet</a>.</p>\n";
  html += "<nav aria-label=\"Effects\">\n<ul>\n";
  for (const DemoEntry& entry : entries) {
    html += "<li><a href=\"#" + MarkupEscaped(entry.anchor) + "\">";
    // The thumbnail is declared 128 wide with its height in proportion: 320 x 240 gives 240 * 128
    // / 320 = 96. A picture of width 0 gets 96 directly, which avoids the division by zero.
    if (const DemoImage* image = Highlight(entry))
      html += "<img class=\"alpha\" src=\"" + MarkupEscaped(image->file) + "\" alt=\"\" width=\"128\" height=\"" +
              std::to_string(image->picture.width > 0 ? image->picture.height * 128 / image->picture.width : 96) + "\">";
    // A narrow label may break after a slash rather than inside a word.
    std::string label = MarkupEscaped(entry.title);
    // Runs after the escaping, which would otherwise turn the tag into visible text. The step of 6
    // passes the slash and the five characters of the tag: "a/b" becomes "a/<wbr>b" and the search
    // goes on at "b".
    for (size_t at = 0; (at = label.find('/', at)) != std::string::npos; at += 6) label.insert(at + 1, "<wbr>");
    html += "<span>" + label + "</span></a></li>\n";
  }
  html += "</ul>\n</nav>\n</header>\n";

  for (const DemoEntry& entry : entries) {
    html += "<section id=\"" + MarkupEscaped(entry.anchor) + "\">\n<h2>" + MarkupEscaped(entry.title) + "</h2>\n";
    // An entry with an error shows only its title and the message. Its section is closed here
    // because the continue skips the closing line below.
    if (!entry.error.empty()) {
      html += "<p class=\"error\">" + MarkupEscaped(entry.error) + "</p>\n</section>\n";
      continue;
    }
    if (!entry.description.empty()) html += "<p class=\"what\">" + MarkupEscaped(entry.description) + "</p>\n";
    html += "<div class=\"row\">\n";
    for (const DemoImage& image : entry.sources) html += Figure(image, true);
    if (!entry.results.empty()) html += "<div class=\"arrow\" aria-hidden=\"true\">&rarr;</div>\n";
    for (const DemoImage& image : entry.results) html += Figure(image, true);
    html += "</div>\n";
    if (!entry.frames.empty()) {
      html += "<h3>Animated: " + MarkupEscaped(entry.animation) + "</h3>\n<div class=\"row strip\">\n";
      std::string commands;
      // The frames are drawn without commands; these are joined by newlines into one block under
      // the strip, so a single Copy button copies them all.
      for (const DemoImage& frame : entry.frames) {
        html += Figure(frame, false);
        commands += (commands.empty() ? "" : "\n") + frame.command;
      }
      html += "</div>\n<pre><code>" + CommandMarkup(commands) + "</code></pre>\n";
    }
    html += ParamTable(entry);
    html += "<p class=\"top\"><a href=\"#contents\">Back to the contents</a></p>\n</section>\n";
  }
  // The script runs as soon as it is parsed, so it has to follow the command blocks it adds
  // buttons to.
  html += std::string(kCopyScript) + "</body>\n</html>\n";
  return html;
}

namespace {

// The same background and text colours as the page's body in kStyle. The first argument is the
// alpha, 255 for opaque.
constexpr Pixel kSheetBackground = MakePixel(255, 0x17, 0x19, 0x1d);
constexpr Pixel kSheetTitle = MakePixel(255, 0xe8, 0xe8, 0xe8);
constexpr Pixel kSheetLabel = MakePixel(255, 0xc0, 0xc0, 0xc0);
// The two greys of the page's .alpha checkerboard. One number is enough because a grey has three
// equal channels.
constexpr uint32_t kCheckLight = 0xf4, kCheckDark = 0xc8;

// Half size, each output Pixel the mean of 2 x 2 (edge rows and columns
// repeated), composited over a checkerboard so that alpha shows.
void DrawThumbnail(const Picture& from, Picture& sheet, int32_t left, int32_t top) {
  // Rounds up, so an odd last column or row is kept: width 5 gives 3.
  const int32_t width = (from.width + 1) / 2, height = (from.height + 1) / 2;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Keeps the second sample inside the picture. At width 5 and x = 2 the pair would be columns
      // 4 and 5; it becomes 4 and 4.
      const int32_t sx = std::min(2 * x + 1, from.width - 1), sy = std::min(2 * y + 1, from.height - 1);
      const Pixel quad[4] = {from.pixels[static_cast<size_t>(2 * y) * from.width + 2 * x],
                             from.pixels[static_cast<size_t>(2 * y) * from.width + sx],
                             from.pixels[static_cast<size_t>(sy) * from.width + 2 * x],
                             from.pixels[static_cast<size_t>(sy) * from.width + sx]};
      // Squares of 8 thumbnail pixels, counted from the thumbnail's own corner and not from the
      // sheet's.
      const uint32_t check = ((x / 8 + y / 8) % 2 == 0) ? kCheckLight : kCheckDark;
      uint32_t channel[3] = {};
      uint32_t alpha = 0;
      for (const Pixel p : quad) alpha += AlphaOf(p);
      // Two opaque white and two fully transparent pixels over the light square 244 give a sum of
      // 130050 and an alpha of 510: (130050 + 244 * 510 + 510) / 1020 = 250.
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        // Weighting by alpha keeps the hidden colour of transparent pixels out of the mean.
        // Channel 0 is the low byte, hence the reversed order in MakePixel below.
        for (const Pixel p : quad) sum += ((p >> (8 * c)) & 0xffu) * AlphaOf(p);
        // (colour x alpha + check x (255 x 4 - alpha sum)) / (255 x 4), rounded.
        channel[c] = (sum + check * (1020 - alpha) + 510) / 1020;
      }
      // Clips at the right and bottom only, so left and top must not be negative.
      const int32_t px = left + x, py = top + y;
      if (px < sheet.width && py < sheet.height)
        sheet.pixels[static_cast<size_t>(py) * sheet.width + px] = MakePixel(255, channel[2], channel[1], channel[0]);
    }
  }
}

// The images of one row of the sheet, in page order.
std::vector<const DemoImage*> SheetRow(const DemoEntry& entry) {
  // The pointers refer into the entry, which must stay unchanged while the row is in use.
  std::vector<const DemoImage*> row;
  for (const auto* images : {&entry.sources, &entry.results, &entry.frames})
    for (const DemoImage& image : *images) row.push_back(&image);
  return row;
}

// A label cut to what fits in `width` pixels at scale 1.
std::string Fitted(const std::string& text, int32_t width) {
  // The 1 stands for the gap that the last glyph does not need: n glyphs take 6n - 1 pixels. A
  // width of 64 fits 65 / 6 = 10 of them, so a text of 12 is cut to 8 and two dots.
  const size_t fits = static_cast<size_t>(std::max(width + 1, 0) / kGlyphAdvance);
  if (text.size() <= fits) return text;
  return fits >= 2 ? text.substr(0, fits - 2) + ".." : "";
}

}  // namespace

// Measures first, then draws, since the size of the sheet must be known before its pixels are
// allocated. Both passes skip the same entries; if they differed, rows would fall outside the
// sheet.
Picture ContactSheet(const std::vector<DemoEntry>& entries) {
  constexpr int32_t kGap = 8, kTitleScale = 2;
  constexpr int32_t kTitleHeight = kGlyphHeight * kTitleScale + 6, kLabelHeight = kGlyphHeight + 6;
  // Starting at 1 keeps the sheet from being empty: without entries it is 17 x 8 pixels.
  int32_t cellWidth = 1, cellHeight = 1, titleWidth = 0;
  size_t columns = 1, rows = 0;
  for (const DemoEntry& entry : entries) {
    const std::vector<const DemoImage*> row = SheetRow(entry);
    if (row.empty()) continue;
    ++rows;
    columns = std::max(columns, row.size());
    titleWidth = std::max(titleWidth, TextWidth(entry.title, kTitleScale));
    for (const DemoImage* image : row) {
      cellWidth = std::max(cellWidth, (image->picture.width + 1) / 2);
      cellHeight = std::max(cellHeight, (image->picture.height + 1) / 2);
    }
  }
  // Each row is as high as the tallest thumbnail needs: with a cell height of 120 it is 20 + 120 +
  // 13 + 8 = 161.
  const int32_t rowHeight = kTitleHeight + cellHeight + kLabelHeight + kGap;
  Picture sheet;
  // The wider of the picture columns and the longest title. Three cells of 160 need 8 + 3 * 168 =
  // 512.
  sheet.width = std::max(kGap + static_cast<int32_t>(columns) * (cellWidth + kGap), 2 * kGap + titleWidth);
  sheet.height = kGap + static_cast<int32_t>(rows) * rowHeight;
  sheet.pixels.assign(PixelCount(sheet.height, sheet.width), kSheetBackground);
  int32_t top = kGap;
  for (const DemoEntry& entry : entries) {
    const std::vector<const DemoImage*> row = SheetRow(entry);
    if (row.empty()) continue;
    DrawText(sheet, kGap, top, entry.title, kTitleScale, kSheetTitle);
    int32_t left = kGap;
    for (const DemoImage* image : row) {
      if (image->picture.width > 0 && image->picture.height > 0)
        DrawThumbnail(image->picture, sheet, left, top + kTitleHeight);
      // Placed below the common cell height, not below the thumbnail itself, so that labels line
      // up across the row. Cutting to the cell width keeps a label out of its neighbour's cell.
      DrawText(sheet, left, top + kTitleHeight + cellHeight + 3, Fitted(image->label, cellWidth), 1, kSheetLabel);
      left += cellWidth + kGap;
    }
    top += rowHeight;
  }
  return sheet;
}

}  // namespace vfxcli

// The demo page in a real browser: headless chromium loads it at a desktop
// and a phone width, and a script in a copy of the page reports what a person
// would see go wrong there (pictures that did not load, a page wider than the
// window, text too faint to read).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/cli/child_process.h"
#include "host/cli/files.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/raw_frames.h"
#include "vfx_path.h"

namespace fs = std::filesystem;

namespace {

// Walks the PATH folders in order and returns the first match, as a shell would. An empty entry,
// such as the middle one in "/bin::/usr/bin", stands for the current folder. An unset PATH is read
// as an empty list, and an empty result means not found.
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    // The executable bit alone is not enough: directories carry it too, so a folder with the
    // program's name would pass access().
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate.string();
  }
  return "";
}

// A file that cannot be opened yields an empty string, not an error; for the demo page that shows
// up later as a missing </body>.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and chromium
// can read the file right afterwards. A failed write is not reported here.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Injected into a copy of the page: measures after everything has loaded and
// posts the findings to the frame around it. Contrast follows WCAG 2: the
// relative luminance of the text colour against the first opaque background
// behind it.
constexpr const char* kProbe = R"(<script>
window.addEventListener('load', () => {
  const channels = s => (s.match(/[\d.]+/g) || []).map(Number);
  const luminance = ([r, g, b]) => {
    const f = c => (c /= 255) <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const background = el => {
    for (; el; el = el.parentElement) {
      const c = channels(getComputedStyle(el).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c;
    }
    return [255, 255, 255];
  };
  const faint = [];
  for (const el of document.querySelectorAll('body *')) {
    if (![...el.childNodes].some(n => n.nodeType === 3 && n.textContent.trim())) continue;
    const a = luminance(channels(getComputedStyle(el).color)), b = luminance(background(el));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) faint.push(el.tagName + ' ' + ratio.toFixed(2) + ': ' + el.textContent.trim().slice(0, 40));
  }
  // An option of a command (--set) broken over two rows.
  const split = [];
  for (const code of document.querySelectorAll('pre > code')) {
    const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode());) {
      for (const m of node.textContent.matchAll(/--[a-z-]+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        const rows = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
        if (rows.size > 1) split.push(m[0]);
      }
    }
  }
  const images = [...document.images];
  parent.postMessage(JSON.stringify({
    width: innerWidth,
    scrollWidth: document.documentElement.scrollWidth,
    images: images.length,
    broken: images.filter(i => !i.complete || i.naturalWidth === 0).map(i => i.getAttribute('src')),
    faint: faint,
    split: split
  }), '*');
});
</script>
)";

// The page under test in a frame of exactly `width` CSS pixels (a headless
// window cannot be made narrower than about 500); the frame's report ends up
// in the DOM that --dump-dom prints.
std::string FrameAround(const std::string& page, int width, int height) {
  // `page` is a relative address, so the wrapper has to be saved in the same folder as the page.
  // Zero margin and border leave the frame its full width. The listener puts the posted text into
  // the initially empty report element; a page without the probe posts no findings.
  return "<!DOCTYPE html>\n<html><body style=\"margin:0\">\n<iframe src=\"" + page + "\" style=\"width:" +
         std::to_string(width) + "px;height:" + std::to_string(height) +
         "px;border:0;display:block\"></iframe>\n<pre id=\"report\"></pre>\n<script>\n"
         "addEventListener('message', e => { document.getElementById('report').textContent = e.data; });\n"
         "</script>\n</body></html>\n";
}

// The demo is generated once and shared by both tests through static members. They add their own
// files to its folder and leave index.html as generated.
class DemoInBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chromium_ = FindOnPath("chromium");
    // Without chromium no demo is built and dir_ stays empty, so tests must not get past SetUp.
    if (chromium_.empty()) return;
    const char* build = std::getenv("VFX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    dir_ = fs::path(build) / "demo-browser";
    // Starts from an empty folder, so that pictures or screenshots of an earlier run cannot hide
    // something the demo no longer produces.
    fs::remove_all(dir_);
    std::string error;
    auto vfx = vfxcli::ChildProcess::Start({VfxPath(), "demo", "--quiet", "--out", dir_.string()},
                                           vfxcli::Stream::Inherited(), vfxcli::Stream::Inherited(),
                                           vfxcli::Stream::Inherited(), &error);
    ASSERT_NE(vfx, nullptr) << error;
    ASSERT_EQ(vfx->Wait(), 0);
    std::string page = ReadText(dir_ / "index.html");
    // Searches from the end, since the text </body> could also occur earlier in the page. The
    // probe goes right before the closing tag, and the result is saved under a second name to keep
    // index.html unmodified for the screenshots.
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    WriteText(dir_ / "browser-check.html", page.insert(end, kProbe));
  }

  // Runs before each test and skips it when the suite setup found no browser, so a machine without
  // one reports skipped tests, not failures.
  void SetUp() override {
    if (chromium_.empty())
      GTEST_SKIP() << "chromium is not on PATH: install it (scripts/install-deps.sh does) to check the demo page in a browser";
  }

  // Runs headless chromium on `page` in the demo folder with a fresh profile;
  // returns its standard output.
  static std::string Chromium(const std::string& page, int windowWidth, int windowHeight,
                              const std::vector<std::string>& extra) {
    const fs::path profile = dir_ / ("chromium-profile-" + std::to_string(windowWidth));
    fs::remove_all(profile);
    fs::create_directories(profile);
    std::vector<std::string> argv = {chromium_, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                     "--hide-scrollbars", "--user-data-dir=" + profile.string(),
                                     "--window-size=" + std::to_string(windowWidth) + "," + std::to_string(windowHeight)};
    // Added only for root, so ordinary users keep the sandbox.
    if (geteuid() == 0) argv.push_back("--no-sandbox");  // chromium refuses to run as root with its sandbox
    argv.insert(argv.end(), extra.begin(), extra.end());
    // dir_ may be relative, as it comes from the environment, but a file address needs an absolute
    // path.
    argv.push_back("file://" + fs::absolute(dir_ / page).string());
    // Output goes to files because they are read only after Wait(): with pipes, a large DOM dump
    // could fill the buffer and leave both processes waiting for each other.
    FILE* out = vfxcli::OpenTemporaryFile();
    FILE* err = vfxcli::OpenTemporaryFile();
    std::string error;
    auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::ToFile(out),
                                             vfxcli::Stream::ToFile(err), &error);
    // A fatal assertion cannot be used in a function that returns a value, so a failed start
    // continues with status -1, still cleans up, and gives the caller whatever output there is.
    EXPECT_NE(child, nullptr) << error;
    const int status = child != nullptr ? child->Wait() : -1;
    const std::string output = vfxcli::ReadWholeFile(out), errors = vfxcli::ReadWholeFile(err);
    std::fclose(out);
    std::fclose(err);
    fs::remove_all(profile);
    EXPECT_EQ(status, 0) << errors;
    return output;
  }

  // Path of the browser; empty means it was not found and the tests are skipped.
  static std::string chromium_;
  // Folder of the generated demo, which also receives the wrappers, browser profiles and
  // screenshots.
  static fs::path dir_;
};

std::string DemoInBrowser::chromium_;
fs::path DemoInBrowser::dir_;

TEST_F(DemoInBrowser, EveryPictureLoadsNothingOverflowsAndTextIsReadable) {
  for (const int width : {1280, 400}) {
    SCOPED_TRACE("page " + std::to_string(width) + " px wide");
    const std::string wrapper = "browser-frame-" + std::to_string(width) + ".html";
    WriteText(dir_ / wrapper, FrameAround("browser-check.html", width, 900));
    // The window is 40 pixels wider than the frame, but the page's layout depends on the frame's
    // width alone. The virtual time budget gives the page up to 20 simulated seconds to load and
    // post its report before the DOM is printed.
    const std::string dom = Chromium(wrapper, width + 40, 1000, {"--virtual-time-budget=20000", "--dump-dom"});
    const std::string open = "<pre id=\"report\">";
    // Cuts out the text between the tags. The opening tag has 17 characters, so with from = 100
    // and to = 150 the report is the 33 characters starting at 117.
    const size_t from = dom.find(open), to = dom.find("</pre>", from);
    ASSERT_NE(from, std::string::npos) << dom.substr(0, 2000);
    std::string report = dom.substr(from + open.size(), to - from - open.size());
    // The dumped DOM is HTML, so these characters arrive escaped inside the JSON. The ampersand
    // comes last: page text "&lt;" is dumped as "&amp;lt;", and decoding the ampersand first would
    // turn it into "<".
    for (const auto& [entity, text] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t at; (at = report.find(entity)) != std::string::npos;) report.replace(at, std::strlen(entity), text);
    ASSERT_FALSE(report.empty()) << "the page under test never reported: " << dom.substr(0, 2000);
    const nlohmann::json result = nlohmann::json::parse(report);
    // Confirms that the page was really laid out at the requested width; otherwise the checks
    // below would say nothing about it. They are non-fatal, so one run lists the different kinds
    // of problem together.
    EXPECT_EQ(result["width"], width);
    EXPECT_LE(result["scrollWidth"].get<int>(), result["width"].get<int>()) << "the page scrolls sideways";
    // Guards the next check, because a page without pictures would have an empty list of broken
    // ones too. At least 51 are needed.
    EXPECT_GT(result["images"].get<int>(), 50) << "the page shows hardly any pictures";
    EXPECT_EQ(result["broken"], nlohmann::json::array()) << "pictures that did not load";
    EXPECT_EQ(result["faint"], nlohmann::json::array()) << "text below 4.5:1 contrast";
    EXPECT_EQ(result["split"], nlohmann::json::array()) << "options of commands broken over two rows";
  }
}

TEST_F(DemoInBrowser, ScreenshotsAreSavedForPeopleToLookAt) {
  const fs::path desktop = dir_ / "screenshot-1280.png", phone = dir_ / "screenshot-400.png";
  Chromium("index.html", 1280, 2400, {"--screenshot=" + desktop.string()});
  // The phone view is framed because of the minimum window width: the page is laid out at 400
  // pixels inside a 500 pixel window, leaving a blank strip of 100 pixels at the right of the
  // picture.
  WriteText(dir_ / "browser-frame-phone.html", FrameAround("index.html", 400, 2400));
  Chromium("browser-frame-phone.html", 500, 2400, {"--screenshot=" + phone.string()});
  for (const fs::path& shot : {desktop, phone}) {
    const vfxcli::Picture picture = vfxcli::ReadImage(shot.string());
    // 500 is the narrower of the two windows, so this bound fits both shots despite the 400 in one
    // file name.
    EXPECT_GE(picture.width, 500) << shot;
    EXPECT_GE(picture.height, 2400) << shot;
    // Takes the first pixel value as the background and counts its repeats. Of 1000 values, 899
    // equal ones pass and 900 fail, which catches a blank or nearly blank page.
    const auto background = std::count(picture.pixels.begin(), picture.pixels.end(), picture.pixels.front());
    EXPECT_LT(background, static_cast<long>(picture.pixels.size() * 9 / 10)) << shot << " shows next to nothing";
  }
  // The pictures stay in the demo folder until the next run of this suite with chromium clears it.
  std::printf("screenshots: %s %s\n", desktop.c_str(), phone.c_str());
}

}  // namespace

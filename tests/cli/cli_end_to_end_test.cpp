// The real vfx binary against real modules: its results must equal the
// module driven directly, and bad input must leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "frame/effect_table.h"
#include "host/cli/child_process.h"
#include "host/cli/files.h"
#include "host/cli/host_session.h"
#include "host/cli/picture_codecs.h"
#include "host/cli/probe.h"
#include "host/cli/raw_frames.h"
#include "kernel_harness.h"
#include "module_harness.h"
#include "test_folder.h"
#include "vfx_path.h"

#if !defined(_WIN32)
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using vfxcli::Picture;

namespace {

// One finished run of vfx as the tests see it. RunVfx fills it: the two texts come from temporary
// files read after the process has ended, so they are complete, and a test compares them without
// caring how the writes were interleaved.
struct VfxRun {
  // Stays -1 when the process could not be started, a value no expected status equals. Otherwise
  // it is what ChildProcess::Wait returns: vfx's own exit status, or 128 plus the signal number
  // when a signal ended it, as the stop tests below rely on.
  int status = -1;
  std::string out;
  std::string err;
};

// The folder is joined to the file name without a separator, so VFX_PROBE_DIR has to end with one.
// When it is unset, the result is the bare name, looked up from the current folder.
std::string ProbePath() {
  const char* dir = std::getenv("VFX_PROBE_DIR");
  return std::string(dir != nullptr ? dir : "") + "cliprobe.vfx";
}

// `args` starts with the command, not the program: argv[0] is added here from VfxPath. The three
// files stay the caller's, who reads and closes them after Wait. A failed start is recorded as a
// test failure and null is returned, so each caller checks the pointer before using it; ASSERT
// cannot be used in a function that returns a value.
std::unique_ptr<vfxcli::ChildProcess> StartVfx(const std::vector<std::string>& args, FILE* in, FILE* out, FILE* err) {
  std::vector<std::string> argv = {VfxPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::ToFile(in), vfxcli::Stream::ToFile(out),
                                           vfxcli::Stream::ToFile(err), &error);
  EXPECT_NE(child, nullptr) << error;
  return child;
}

// Line ends as written by a program whose text streams translate them.
std::string PlainLines(std::string text) {
  // Erasing one character at the match drops the carriage return and keeps the line end. The
  // search begins again from the start each time, so "\r\r\n" shrinks to "\r\n" and then to "\n".
  // A carriage return without a line end after it, as a status line uses, stays.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Wrapped text as one line: every run of blanks and line ends as one blank.
std::string PlainWords(const std::string& text) {
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    // A blank is added only behind a character that is not one, so leading blanks vanish and "a \n
    // b" becomes "a b". A run at the very end leaves one blank. Wrapped help can then be searched
    // for a sentence whose line breaks depend on its length.
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  return words;
}

// Runs vfx with `input` on standard input; both outputs are collected, the
// standard output as text unless it carries raw frames.
VfxRun RunVfx(const std::vector<std::string>& args, const std::string& input = {}, bool rawOutput = false) {
  // Files rather than pipes: vfx can write as much as it likes to both outputs while nobody reads,
  // and this process simply waits. With pipes, a full one would block vfx while we are blocked in
  // Wait.
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* out = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  std::fwrite(input.data(), 1, input.size(), in);
  // Rewinding does two things: it flushes the bytes still in the stdio buffer into the file, and
  // it moves the file position back to the start, where the child begins to read. Without it vfx
  // would see an empty input.
  std::rewind(in);
  VfxRun run;
  // Wait comes before the outputs are read, since only then is everything in the files. If the
  // start failed, the status keeps its -1 and both texts come out empty.
  if (auto child = StartVfx(args, in, out, err)) run.status = child->Wait();
  run.out = vfxcli::ReadWholeFile(out);
  // Raw frames are left alone because pixel bytes can happen to hold 0x0d 0x0a, and taking one out
  // would shift all the bytes behind it.
  if (!rawOutput) run.out = PlainLines(run.out);
  run.err = PlainLines(vfxcli::ReadWholeFile(err));
  for (FILE* f : {in, out, err}) std::fclose(f);
  return run;
}

// Names of the entries directly in `dir`, hidden ones and subfolders included, so a leftover
// temporary file shows up in a comparison. A directory iterator gives no particular order, hence
// the sort: two calls can be compared with ==.
std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the picture and also returns it as made, so a test has the expected pixels without
// reading the file back. Tests that need two pictures pass different seeds; with equal inputs a
// mix-up of the first and second source would go unseen.
Picture SavedRandomPicture(const fs::path& path, int32_t width, int32_t height, uint32_t seed) {
  Picture picture{width, height, vfxtest::RandomFrame(width, height, seed)};
  EXPECT_TRUE(vfxcli::WritePng(path.string(), picture));
  return picture;
}

// The frame's memory as it lies, sizeof(Pixel) bytes a pixel with no header and no row padding.
// That is the layout of raw frames on vfx's standard input and output, so frames are put one
// behind the other by appending strings.
std::string RawBytes(const std::vector<Pixel>& frame) {
  return std::string(reinterpret_cast<const char*>(frame.data()), frame.size() * sizeof(Pixel));
}

// Cuts frame `index`, counted from 0, out of frames laid end to end: for 768 pixels, frame 2
// begins at byte 2 * 768 * 4 = 6144. The string must hold index + 1 whole frames; callers assert
// its size first. The bytes are copied, as a string's data need not be aligned for Pixel.
std::vector<Pixel> FrameOfBytes(const std::string& bytes, size_t index, size_t pixels) {
  std::vector<Pixel> frame(pixels);
  std::memcpy(frame.data(), bytes.data() + index * pixels * sizeof(Pixel), pixels * sizeof(Pixel));
  return frame;
}

using Keyframes = std::vector<std::pair<std::string, std::vector<std::pair<int32_t, double>>>>;

// The module driven directly through the harness, target starting as a copy
// of the first source (as vfx does); the frame the effect writes its result to.
std::vector<Pixel> RenderDirectly(const std::string& module, int32_t effectIndex, const Keyframes& keyframes,
                                  const vfxtest::RenderSetup& frame, const std::vector<Pixel>& a,
                                  const std::vector<Pixel>& b = {}) {
  vfxtest::HostLibrary& host = vfxtest::HostLibrary::Get();
  // The order matters: the host library is shared by the tests of this process, so what an earlier
  // render left is reset first, then this render's keyframes go in, and the module is loaded and
  // run after that, when the values it asks for are in place.
  host.Reset();
  for (const auto& [name, points] : keyframes) host.Keyframes(name.c_str(), points);
  std::string error;
  auto loaded = vfxtest::Module::Load(module, &error);
  // An empty vector stands for failure: it differs from any real picture, so the caller's
  // comparison fails as well, next to the loader's reason recorded here.
  if (loaded == nullptr) {
    ADD_FAILURE() << error;
    return {};
  }
  EffectInfo info{};
  loaded->Call(effectIndex, CMD_DESCRIBE, &info);
  vfxtest::RenderSetup setup = frame;
  // The caller's setup carries size, times and flags; the effect number is filled in on a copy, so
  // one setup can serve several effects.
  setup.effectIndex = effectIndex;
  // The last argument is the target's starting content. Giving it the first source matters for
  // effects that leave some target pixels untouched: those pixels must match what vfx produces.
  const auto result = vfxtest::RenderFrames(*loaded, setup, a, b, a);
  // Where the result lies depends on the effect: render mode 2 works in place and leaves it in the
  // first source's buffer, the other modes write the target. Only CMD_DESCRIBE above tells which,
  // so the call has to come before this choice.
  return info.renderMode == 2 ? result.sourceA : result.target;
}

// Decides whether the video tests run or skip. The shell returns 0 only when it found ffmpeg on
// PATH and ffmpeg ended well; ffprobe is not looked for separately. In the Windows build the
// answer is fixed, so those tests skip there.
bool HaveFfmpeg() {
#if defined(_WIN32)
  return false;
#else
  return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
#endif
}

// Runs ffmpeg or ffprobe; its standard output, or a test failure.
std::string RunTool(const std::vector<std::string>& argv) {
  // Only standard output is collected, through a file, so a decoded clip of many megabytes cannot
  // block the tool. Standard error is inherited, which puts the tool's own complaint into the test
  // log next to the failure.
  FILE* out = vfxcli::OpenTemporaryFile();
  std::string error;
  auto child = vfxcli::ChildProcess::Start(argv, vfxcli::Stream::Inherited(), vfxcli::Stream::ToFile(out),
                                           vfxcli::Stream::Inherited(), &error);
  EXPECT_NE(child, nullptr) << error;
  if (child) {
    // A non-zero status is recorded as a failure, yet the function goes on and returns what was
    // written. The caller then fails a second time on the content, or on parsing it, rather than
    // stopping here.
    EXPECT_EQ(child->Wait(), 0) << argv[0];
  }
  std::string text = vfxcli::ReadWholeFile(out);
  std::fclose(out);
  return text;
}

// All frames of the file as 4 bytes a pixel in the order blue, green, red, alpha, one frame
// directly behind the other, so size / (width * height * 4) is the number of frames. A decoder is
// named before -i, because ffmpeg applies an option to the file that follows it.
std::string DecodeToBgra(const std::string& path, const std::string& decoder = {}) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error"};
  if (!decoder.empty()) args.insert(args.end(), {"-c:v", decoder});  // libvpx reads alpha only when asked
  args.insert(args.end(), {"-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  return RunTool(args);
}

// ffprobe's description of every stream of a file, or of its first video stream's frames.
nlohmann::json Streams(const std::string& path) {
  return nlohmann::json::parse(RunTool({"ffprobe", "-v", "error", "-show_streams", "-of", "json", path}))["streams"];
}
// Presentation times of the first video stream in seconds. ffprobe prints them as decimal text,
// and "0.200000" parsed by stod is the same double as the literal 0.2, which is why several tests
// may compare these lists exactly.
std::vector<double> FrameTimes(const std::string& path) {
  const auto frames = nlohmann::json::parse(RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                     "frame=best_effort_timestamp_time", "-of", "json", path}))["frames"];
  std::vector<double> times;
  for (const auto& frame : frames) times.push_back(std::stod(frame["best_effort_timestamp_time"].get<std::string>()));
  return times;
}
// The container's duration, not one stream's: it also counts how long the last frame is shown,
// which a list of frame times does not tell.
double Duration(const std::string& path) {
  return std::stod(nlohmann::json::parse(RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                  "json", path}))["format"]["duration"].get<std::string>());
}

// A clip made by ffmpeg from its test sources: `args` between the inputs and the file name.
void MakeClip(const std::string& path, const std::vector<std::string>& args) {
  // The path goes last, since ffmpeg takes a trailing word as the output file. -y overwrites an
  // existing file; without it ffmpeg would stop to ask. The extension picks the format, so the
  // same helper makes single PNG pictures too.
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(path);
  RunTool(argv);
}

}  // namespace

#if !defined(_WIN32)
// What vfx shows on a terminal `columns` wide: each state of its status
// line (the text between carriage returns and line ends, erase-to-end-of-line
// codes taken out), and its exit status.
struct TerminalRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string text;          // as written, escape codes included
  size_t resizedAt = 0;      // the length of `text` when the terminal was resized; 0: never
};

// The rows a terminal that rewraps its lines on a resize (as most do) shows
// after `run`: each line as written, cut into rows of the width of the
// moment, the cursor moved by carriage returns, line ends and the codes vfx
// writes (erase to the end of the line or of the screen, rows up).
std::vector<std::string> ScreenRows(const TerminalRun& run, size_t columnsBefore, size_t columnsAfter) {
  // `lines` holds logical lines, as long as they were written; rows exist only by dividing with
  // the current width. A resize therefore needs nothing but a new `width`: all lines rewrap by
  // themselves. `column` is an offset into the logical line and may exceed the width.
  std::vector<std::string> lines(1);
  size_t line = 0, column = 0, width = columnsBefore;
  // Rows a line takes at the current width, rounded up: 85 characters at width 40 give (85 + 39) /
  // 40 = 3. An empty line would give 0 and still occupies a row, hence the minimum of 1. The width
  // is captured by reference, so a later change counts.
  auto rowsOf = [&](size_t l) { return std::max<size_t>((lines[l].size() + width - 1) / width, 1); };
  for (size_t i = 0; i < run.text.size(); ++i) {
    // The bytes up to `resizedAt` were drawn on the old width, the rest on the new. The cursor
    // keeps its offset in the line: at offset 85 it is in the first row of a 120-column terminal,
    // and in the third row once that is 40 wide.
    if (run.resizedAt != 0 && i == run.resizedAt) width = columnsAfter;
    const char c = run.text[i];
    if (c == '\r') {
      // A carriage return goes to the start of the row the cursor is in, not of the logical line.
      // At width 40 an offset of 85 becomes 80. This is what would leave pieces of a wider line
      // standing after a resize if vfx only returned and wrote again.
      column = column / width * width;
    } else if (c == '\n') {
      // Opens an empty line directly below the cursor's and moves there; the index is raised
      // first, so the insertion lands behind the current line.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(++line), std::string());
      column = 0;
    } else if (c == '\x1b' && i + 1 < run.text.size() && run.text[i + 1] == '[') {
      // Reads the number between the bracket and the final letter: "\x1b[12A" gives 12, and a code
      // without digits leaves 0. `end` then points to the letter.
      size_t end = i + 2, count = 0;
      for (; end < run.text.size() && std::isdigit(static_cast<unsigned char>(run.text[end])); ++end)
        count = count * 10 + static_cast<size_t>(run.text[end] - '0');
      // When the text breaks off inside a code, the zero character matches none of the codes
      // below, so nothing is applied and the loop ends.
      const char code = end < run.text.size() ? run.text[end] : '\0';
      // Both codes cut the line at the cursor. The minimum keeps resize from growing it when the
      // cursor stands past its end.
      if (code == 'K' || code == 'J') lines[line].resize(std::min(lines[line].size(), column));
      // Erasing to the end of the screen also takes away the lines below; done after the cut
      // above, so the cursor's own line keeps what lies left of it.
      if (code == 'J') lines.resize(line + 1);
      // One step of this loop is one row up. A missing number means 1, as terminals read it; for
      // any other code the count is 0 and the loop does nothing.
      for (size_t up = code == 'A' ? std::max<size_t>(count, 1) : 0; up > 0; --up) {
        // Inside a wrapped line the row above belongs to the same line, one width to the left.
        // From a line's first row the step goes to the last row of the line before, in the same
        // column: below a line of 85 characters at width 40, column 5 becomes (3 - 1) * 40 + 5 =
        // 85. On the top row the cursor stays.
        if (column >= width) {
          column -= width;
        } else if (line > 0) {
          --line;
          column = (rowsOf(line) - 1) * width + column;
        }
      }
      // Leaves the index on the code's last letter; the loop's own increment passes it, so no part
      // of a code is drawn as text.
      i = end;
    } else {
      // Writing past the end first fills the gap with blanks, as the screen would show it. Within
      // the line the character already there is overwritten, which is how a status line is
      // redrawn.
      if (lines[line].size() <= column) lines[line].resize(column + 1, ' ');
      lines[line][column++] = c;
    }
  }
  // Cuts the logical lines into rows of the final width. Empty rows are left out, so the result
  // lists only rows with something on them, and a leftover piece of an earlier status line shows
  // up as an extra entry.
  std::vector<std::string> rows;
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t r = 0; r < rowsOf(l); ++r) {
      // The start is limited to the line's size because substr throws beyond it, and an empty line
      // still has one row to look at.
      const std::string row = lines[l].substr(std::min(lines[l].size(), r * width), width);
      if (!row.empty()) rows.push_back(row);
    }
  return rows;
}
// `resizeTo` columns, when given, once the text shows `resizeAfter`: as a
// window made narrower while the render runs.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, unsigned short columns, unsigned short resizeTo = 0,
                          const std::string& resizeAfter = {}) {
  // argv points into the strings of `words`, so these must stay unchanged and alive until the
  // exec. Both are built before the fork: the child then calls nothing but execv and _exit.
  std::vector<std::string> words = {VfxPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  struct winsize size {};
  // The size is given when the terminal is made, so vfx finds the right width from its first line
  // on. A resize later changes only the column count in the same structure.
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  // Gives the child a terminal of its own as standard input, output and error, which is what makes
  // vfx draw its status line; RunVfx with its files cannot show that. `terminal` is our end, from
  // which all it writes is read.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached only when the exec failed. _exit leaves without running the test program's exit
    // handlers or flushing its copied buffers a second time; 127 is the status shells use for a
    // command they cannot start.
    _exit(127);
  }
  TerminalRun run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return run;
  }
  std::string text;
  char buffer[4096];
  // Reads until the child has ended and its side of the terminal is closed; Linux reports that as
  // an error rather than as end of file, and both end the loop. The reading has to come before
  // waitpid: a terminal buffers little, and vfx would block on a full one.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
    // The whole text so far is searched, not just the last piece, as the awaited words can be
    // split between two reads. Setting `resizeTo` to 0 afterwards makes the resize happen once.
    if (resizeTo != 0 && text.find(resizeAfter) != std::string::npos) {
      size.ws_col = resizeTo;
      ioctl(terminal, TIOCSWINSZ, &size);  // the terminal sends SIGWINCH
      run.resizedAt = text.size();
      resizeTo = 0;
    }
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  // The same convention as a shell and as ChildProcess::Wait in the tests below: a normal exit
  // gives its own status, a death by signal 128 plus its number, so an interrupt would read 130.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.text = text;
  // Works on a copy that is no longer needed; run.text has been stored above with its codes, as
  // ScreenRows needs them. The erase code is three bytes long and would otherwise count as part of
  // a line's length.
  for (size_t at; (at = text.find("\x1b[K")) != std::string::npos;) text.erase(at, 3);
  std::string line;
  // The added line end closes the last line when vfx stopped without one. Empty pieces, such as
  // the one between the two characters of "\r\n", are not stored, so `lines` holds only states
  // with text in them.
  for (char c : text + "\n") {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty()) {
      run.lines.push_back(line);
      line.clear();
    }
  }
  return run;
}

TEST(Progress, TheBarOnATerminalFitsItsWidthAndEndsAtAHundredPercent) {
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 64, 48, 1);
  const std::string out = (dir / "out.png").string();
  // A single picture needs no ffmpeg, so this part runs everywhere. 40 columns is narrow enough to
  // force the short form of the status line.
  const TerminalRun still = RunOnTerminal({"render", "lighten", "-i", (dir / "a.png").string(), "-o", out}, 40);
  ASSERT_EQ(still.status, 0);
  ASSERT_FALSE(still.lines.empty());
  for (const std::string& line : still.lines) EXPECT_LT(line.size(), 40u) << line;  // no wrap, no scroll
  // rfind with position 0 can only match at the very start, so a result of 0 means "begins with";
  // the same idiom is used all through these tests. On 40 columns the count stands without the
  // word "frames", which the 120-column line further down has room for.
  EXPECT_EQ(still.lines.back().rfind("1/1 100% [", 0), 0u) << still.lines.back();

  // The same render with -q must write nothing at all to the terminal, neither bar nor final line.
  const TerminalRun quiet = RunOnTerminal({"render", "lighten", "-i", (dir / "a.png").string(), "-o", out, "-q"}, 40);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.lines, std::vector<std::string>{});

  // Placed after the checks on stills, so a machine without ffmpeg still runs those and skips only
  // what follows.
  if (!HaveFfmpeg()) GTEST_SKIP() << "the pre-pass of a clip needs ffmpeg on PATH";
  const std::string clip = (dir / "clip.mkv").string();
  // 10 frames a second for 2 seconds are the 20 frames the last status line has to count.
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=2", "-c:v", "ffv1"});
  const TerminalRun video =
      RunOnTerminal({"render", "lighten", "-i", clip, "-o", (dir / "out.mkv").string(), "--codec", "ffv1"}, 120);
  ASSERT_EQ(video.status, 0);
  ASSERT_FALSE(video.lines.empty());
  // The clip is probed (every frame decoded) before the first frame can be counted.
  EXPECT_EQ(video.lines.front(), "| probing input\u2026 0:00");
  EXPECT_EQ(video.lines.back().rfind("20/20 frames  100% [", 0), 0u) << video.lines.back();
  // At the end, the time it took.
  EXPECT_NE(video.lines.back().find(" fps  0:0"), std::string::npos) << video.lines.back();
  // " elapsed" is 8 characters long, so comparing the last 8 checks how the line ends. The line is
  // known not to be empty from the assertion above.
  EXPECT_EQ(video.lines.back().substr(video.lines.back().size() - 8), " elapsed") << video.lines.back();

  // Made narrower while frames render (100 rows of 5 ms each), the line is measured again.
  SavedRandomPicture(dir / "b.png", 8, 100, 2);
  // 0.4 s at 10 frames a second are 4 frames. At half a second each, and with one worker, the
  // render lasts about 2 s, long enough for the resize to fall between two frames.
  MakeClip((dir / "tall.mkv").string(), {"-f", "lavfi", "-i", "testsrc2=size=8x100:rate=10:duration=0.4", "-c:v", "ffv1"});
  // The resize waits for "frames  ", which only the wide counting line contains. The probing line
  // shown earlier does not trigger it, so a wide line is certain to be on the screen when the
  // terminal shrinks from 120 to 40 columns.
  const TerminalRun resized = RunOnTerminal({"render", ProbePath(), "-i", (dir / "tall.mkv").string(), "-i", (dir / "b.png").string(),
                                             "-o", (dir / "tall-out.mkv").string(), "--codec", "ffv1", "--set", "Row Delay=5", "-j", "1"},
                                            120, 40, "frames  ");
  ASSERT_EQ(resized.status, 0);
  ASSERT_FALSE(resized.lines.empty());
  // Wide lines before the resize, on the wide terminal.
  EXPECT_TRUE(std::any_of(resized.lines.begin(), resized.lines.end(), [](const std::string& l) { return l.size() > 40; }));
  EXPECT_LT(resized.lines.back().size(), 40u) << resized.lines.back();
  EXPECT_EQ(resized.lines.back().rfind("4/4 100% [", 0), 0u) << resized.lines.back();
  EXPECT_EQ(resized.lines.back().substr(resized.lines.back().size() - 8), " elapsed") << resized.lines.back();
  // No piece of a wider line stays on the rewrapped screen: only the last line is left.
  EXPECT_EQ(ScreenRows(resized, 120, 40), std::vector<std::string>{resized.lines.back()});
}
#endif

TEST(Describe, ShowsTheTableTheModuleHandsToItsDialog) {
  // The JSON form is checked against the module itself further down; the plain text gets its own
  // run at the end of this test.
  const VfxRun run = RunVfx({"describe", ProbePath(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["module"], "cliprobe.vfx");
  ASSERT_EQ(json["effects"].size(), 2u);
  // JSON arrays count from 0 while vfx numbers sub-effects from 1: index 1 is the sub-effect
  // addressed as ":2".
  EXPECT_EQ(json["effects"][1]["name"], "Probe Two");
  EXPECT_EQ(json["effects"][1]["sourceCount"], 2);
  EXPECT_EQ(json["effects"][1]["renderMode"], 0);
  EXPECT_EQ(json["dialogTitle"], "Probe");

  // The same table as the module gives the host library's dialog.
  vfxtest::HostLibrary& host = vfxtest::HostLibrary::Get();
  host.Reset();
  auto probe = vfxtest::Module::Load(ProbePath());
  ASSERT_NE(probe, nullptr);
  vfxtest::Request request;
  // Asking the module for its settings makes it open its dialog, and the harness's host library
  // records that call instead of showing one. The recorded arrays are the reference for the JSON,
  // so the table does not have to be repeated here. The parameter block the call leaves is
  // released through the same library.
  ASSERT_EQ(probe->Call(1, CMD_SETTINGS, &*request), 1);
  const HostDialogCall& dialog = *host.lastDialog();
  host.freeParamBlock(request->paramBlock);
  ASSERT_EQ(json["parameters"].size(), static_cast<size_t>(dialog.paramCount));
  for (int32_t i = 0; i < dialog.paramCount; ++i) {
    const auto& p = json["parameters"][i];
    EXPECT_EQ(p["name"], dialog.paramNames[i]);  // trailing blanks kept
    EXPECT_EQ(p["min"], dialog.minValues[i]);
    EXPECT_EQ(p["max"], dialog.maxValues[i]);
    EXPECT_EQ(p["start"], dialog.startValues[i]);
    EXPECT_EQ(p["end"], dialog.endValues[i]);
    EXPECT_EQ(p["flags"], dialog.paramFlags[i]);
  }
  EXPECT_EQ(json["parameters"][1]["type"], "float");

  const VfxRun text = RunVfx({"describe", ProbePath() + ":2"});
  ASSERT_EQ(text.status, 0) << text.err;
  // With ":2" given, the other sub-effect must not be listed. The text below checks a whole table
  // row, since the columns are what a reader of the output depends on.
  EXPECT_EQ(text.out.find("effect 1:"), std::string::npos);  // only the chosen sub-effect
  EXPECT_NE(text.out.find("effect 2: Probe Two\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  2  \"Amount \"    0 to 100             25     75     number\n"), std::string::npos) << text.out;
}

TEST(Describe, SaysInPlainWordsWhichInputIsWhichAndTheUnits) {
  struct Case {
    const char* effect;
    std::vector<std::string> shown;
  };
  // Each case names an effect and pieces of text its description must contain. Those ending in a
  // line end also pin that nothing follows on that line.
  const Case cases[] = {
      {"lighten", {"  one input: the picture; icon\n", "% of full scale", "whole number\n"}},
      {"displace:1", {"  two inputs: first -i the displacement map, second -i the picture; icon\n",
                      "% of the frame width", "vfx help displace:1\n"}},
      {"emboss", {"  two inputs: first -i the relief, second -i the texture; icon\n", "number, x position\n"}},
      {"add", {"  two inputs: first -i the picture, second -i the added picture; icon\n"}},
      {"rgbkeyer", {"channel level", "whole number, key colour red\n"}},
  };
  for (const Case& c : cases) {
    const VfxRun run = RunVfx({"describe", c.effect});
    ASSERT_EQ(run.status, 0) << c.effect << ": " << run.err;
    for (const std::string& text : c.shown) EXPECT_NE(run.out.find(text), std::string::npos) << text << " in\n" << run.out;
  }
  // No module's description speaks the protocol's language.
  for (const std::string& file : vfxcli::ModuleFiles(vfxtest::PluginDir())) {
    // Goes over every module file in the plug-in folder, so a new module is covered without being
    // named here.
    const VfxRun run = RunVfx({"describe", file});
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    // The protocol's own terms must not leak into the description. "int" is looked for with its
    // line end, where a parameter's type stands, because as bare letters it occurs inside many
    // ordinary words.
    for (const char* word : {"effect class", "render mode", "sourceA", "sourceB", "target", "float", "int\n"})
      EXPECT_EQ(run.out.find(word), std::string::npos) << word << " in\n" << run.out;
  }
}

// The words of a command line as vfx quotes them for a shell: blanks
// separate; 'single' quotes hold everything up to the next one; in "double"
// quotes and outside quotes a backslash takes the next character.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets it and yields an empty string, while
  // several blanks in a row yield nothing.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    // Set before the character is examined, so quotes alone begin a word. Quoted and unquoted
    // parts that touch are joined: --set 'Blur Factor'=3 gives the two words "--set" and "Blur
    // Factor=3".
    inWord = true;
    if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '\'') {
      const size_t end = line.find(c, i + 1);
      if (end == std::string::npos) ADD_FAILURE() << "unclosed quote in " << line;
      // Between single quotes nothing is special, so the text up to the closing quote is taken in
      // one piece, blanks and backslashes included. The index is then set on that quote, and the
      // loop steps over it.
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      // In double quotes the text is walked character by character, since a backslash makes the
      // next one plain: "a\"b" gives a"b instead of ending at the inner quote. The loop stops on
      // the closing quote.
      for (++i; i < line.size() && line[i] != '"'; ++i) word += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
      if (i == line.size()) ADD_FAILURE() << "unclosed quote in " << line;
    } else {
      word += c;
    }
  }
  // The last word has no blank behind it to end it, so it is stored here.
  if (inWord) words.push_back(word);
  return words;
}

// The command on the line after `heading` in a help text, its files moved into `dir`.
std::vector<std::string> HelpCommand(const std::string& help, const std::string& heading, const fs::path& dir,
                                     std::vector<std::string>* inputs, std::string* output) {
  // An empty result means that the heading is not in the text; callers assert on that before
  // running anything. Otherwise the first "vfx render" after the heading is taken up to its line
  // end.
  const size_t at = help.find(heading);
  if (at == std::string::npos) return {};
  const size_t start = help.find("vfx render ", at);
  const std::string line = help.substr(start, help.find('\n', start) - start);
  std::vector<std::string> words = ShellWords(line);
  EXPECT_EQ(words.at(0), "vfx") << line;
  // RunVfx puts the real program in front itself, so the name shown to the user has to go.
  words.erase(words.begin());
  // Looks at the word before to know what a word is. File names after -i and -o are moved into
  // `dir` and reported to the caller, who has to make the inputs before the command can run. Names
  // are appended to `inputs`, so a caller using the list twice clears it in between.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i - 1] == "-i") {
      words[i] = (dir / words[i]).string();
      inputs->push_back(words[i]);
    } else if (words[i - 1] == "-o") {
      words[i] = *output = (dir / words[i]).string();
    }
  }
  return words;
}

TEST(Help, OfAnEffectShowsItsInputsAndParametersAndItsExamplesRun) {
  struct Case {
    const char* effect;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"Lighten", {"Adjust Brightness (lighten.vfx)\n", "\nInput:\n  -i: the picture", "  1  \"Brightness\"  -100 to 100"}},
      {"Displace Wrap Edges",
       {"Displace Wrap Edges (displace.vfx, effect 2)\n", "  first -i: the displacement map",
        "  second -i: the picture that is displaced", "  3  \"Highlight Strength\"  0 to 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    const VfxRun help = RunVfx({"help", c.effect});
    ASSERT_EQ(help.status, 0) << help.err;
    for (const std::string& text : c.shown) EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;

    const fs::path dir = TestFolder();
    std::vector<std::string> inputs;
    std::string output;
    const std::vector<std::string> example = HelpCommand(help.out, "\nExample:\n", dir, &inputs, &output);
    ASSERT_FALSE(example.empty()) << help.out;
    uint32_t seed = 0;
    // A new seed for each input: an effect with two sources gets two different pictures.
    for (const std::string& input : inputs) SavedRandomPicture(input, 8, 6, ++seed);
    const VfxRun run = RunVfx(example);
    EXPECT_EQ(run.status, 0) << run.err;
    // 8 x 6 = 48 pixels, the size of the inputs just made, which shows that the example wrote a
    // whole picture.
    EXPECT_EQ(vfxcli::ReadImage(output).pixels.size(), 48u);
    // Compared with the last input because that is the picture being changed in both cases: the
    // only one for the first, the second -i for the second. An example whose settings did nothing
    // would fail here.
    EXPECT_NE(vfxcli::ReadImage(output).pixels, vfxcli::ReadImage(inputs.back()).pixels);

    if (!HaveFfmpeg()) continue;  // the keyframe example renders clips
    inputs.clear();
    const std::vector<std::string> animated = HelpCommand(help.out, "\nKeyframes:\n", dir, &inputs, &output);
    ASSERT_FALSE(animated.empty()) << help.out;
    for (const std::string& input : inputs)
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc2=size=16x12:rate=10:duration=1", "-pix_fmt", "yuv420p"});
    const VfxRun clip = RunVfx(animated);
    EXPECT_EQ(clip.status, 0) << clip.err;
    // The clips made above have 10 frames a second for 1 second, so the rendered example must have
    // 10 frames as well.
    EXPECT_EQ(FrameTimes(output).size(), 10u);
  }

  // A module by path is named by its path in the examples; a near miss of an
  // effect is answered as for render.
  const VfxRun probe = RunVfx({"help", ProbePath() + ":1"});
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("vfx render " + ProbePath() + ":1 -i first.png -i second.png -o out.png --set Level=0\n"),
            std::string::npos)
      << probe.out;
  const VfxRun typo = RunVfx({"help", "lighen"});
  EXPECT_EQ(typo.status, 2);
  // Only the beginning is compared here, as the folder named after "in" depends on the machine.
  // The rest of the line is checked piece by piece.
  EXPECT_EQ(typo.err.rfind("vfx: no effect called \"lighen\" in ", 0), 0u) << typo.err;
  EXPECT_NE(typo.err.find("did you mean \"lighten\"?"), std::string::npos) << typo.err;
  EXPECT_NE(typo.err.find("; commands: list, "), std::string::npos) << typo.err;
  EXPECT_EQ(std::count(typo.err.begin(), typo.err.end(), '\n'), 1) << typo.err;
}

// What help and describe say of fields is what a field render does: an
// effect said to render whole frames gives the same frames with --fields as
// without, one said to render by field does not. crop and softmask read the
// field order their own way, which a field render that animates them says.
TEST(Help, FieldsSaidAreWhatAFieldRenderDoes) {
  const fs::path dir = TestFolder();
  const int32_t width = 64, height = 48;
  // Two raw frames of 64 x 48 in one string, given to each render on standard input. Two are
  // needed for animated values to differ between frames as well as between fields.
  const std::string frames = RawBytes(vfxtest::RandomFrame(width, height, 3)) + RawBytes(vfxtest::RandomFrame(width, height, 4));
  SavedRandomPicture(dir / "second.png", width, height, 5);
  const std::string crop = "vfx: crop reads the field order the other way round, as the effect defines: each field "
                           "takes the other field's sample time, so its animated values move in reverse field order, "
                           "which can judder on an interlaced display\n";
  // Runs through the effect table, not the plug-in folder, because the expected wording is stored
  // there beside each effect.
  for (const EffectEntry& entry : EveryEffect()) {
    SCOPED_TRACE(entry.module);
    const EffectWords& words = *entry.effect->words;
    const VfxRun described = RunVfx({"describe", entry.module, "--json"});
    ASSERT_EQ(described.status, 0) << described.err;
    const std::string fields = nlohmann::json::parse(described.out)["fields"];
    // A null entry in the table means that the effect ignores fields. The description must then
    // begin with the whole-frame sentence, otherwise with "by field: ".
    EXPECT_EQ(fields.rfind(words.fields != nullptr ? "by field: " : "renders the whole frame at once", 0), 0u) << fields;
    const VfxRun help = RunVfx({"help", entry.module});
    // Help breaks its lines to fit, so its text is joined into one line before the sentence from
    // the JSON is looked for in it.
    EXPECT_NE(PlainWords(help.out).find("Fields: " + fields), std::string::npos) << help.out;

    auto render = [&](const char* fieldsOption) {
      std::vector<std::string> args = {"render", entry.module, "-i", "-", "--size", "64x48", "--frames", "2", "-o", "-",
                                       "--fields", fieldsOption};
      // Without a value that changes over time, the two fields would be sampled alike, and an
      // effect that works by field could give the same picture as a whole-frame render.
      if (words.animated != nullptr) args.insert(args.end(), {"--set", words.animated});
      // Position 4 lies behind "render", the module, "-i" and "-", so the still becomes the second
      // input and the raw frames stay the first.
      if (entry.effect->sourceCount == 2) args.insert(args.begin() + 4, {"-i", (dir / "second.png").string()});
      const VfxRun run = RunVfx(args, frames, true);
      EXPECT_EQ(run.status, 0) << run.err;
      return run;
    };
    const VfxRun byField = render("on"), whole = render("off");
    // Checks both directions at once: equal bytes are demanded where the table has no field
    // wording, and different bytes where it has. Either mistake in the wording fails.
    EXPECT_EQ(byField.out == whole.out, words.fields == nullptr);
    // The note about field order appears only with --fields on, and only for the effects that have
    // one in the table. The render without fields has to be silent.
    EXPECT_EQ(byField.err, words.fieldOrder != nullptr ? std::string("vfx: ") + words.fieldOrder + "\n" : "");
    EXPECT_EQ(whole.err, "");
    if (std::string(entry.module) == "crop") {
      // The full sentence is spelled out in this test, because the check above only compares vfx's
      // message with the table's own words.
      EXPECT_EQ(byField.err, crop);
    }
  }
}

TEST(Describe, WritesTheIconInTheFormatItsExtensionNames) {
  const fs::path dir = TestFolder();
  auto lighten = vfxtest::Module::Load("lighten");
  ASSERT_NE(lighten, nullptr);
  EffectInfo info{};
  lighten->Call(1, CMD_DESCRIBE, &info);
  // The reference is the icon the module itself reports, turned into a picture by the same
  // function vfx's codecs offer; the test has nothing to compare with if the module had none.
  ASSERT_EQ(info.hasIcon, 1);
  const auto icon = vfxcli::IconPicture(info.iconBits).pixels;
  const std::pair<const char*, std::string> formats[] = {
      {"icon.png", "\x89PNG"}, {"icon.jpg", "\xff\xd8\xff"}, {"icon.bmp", "BM"}, {"icon.tif", "II*"}};
  for (const auto& [name, magic] : formats) {
    const std::string iconFile = (dir / name).string();
    const VfxRun run = RunVfx({"describe", "lighten", "--icon", iconFile});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(iconFile, std::ios::binary);
    // Sized to the signature being looked for, so just the file's first bytes are read and
    // compared: what counts is the format really written, not the extension.
    std::string head(magic.size(), '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, magic) << name;
  }
  // PNG, BMP and TIFF keep every pixel and are compared exactly. JPEG is lossy, so for it the
  // signature is all that is checked. The two inside the condition are read back with ffmpeg's
  // help.
  EXPECT_EQ(vfxcli::ReadImage((dir / "icon.png").string()).pixels, icon);
  if (HaveFfmpeg()) {
    EXPECT_EQ(vfxcli::ReadImage((dir / "icon.bmp").string()).pixels, icon);
    EXPECT_EQ(vfxcli::ReadImage((dir / "icon.tif").string()).pixels, icon);
  }
  // One extension that the option does not write and one name without any. Both are refused with
  // the list of formats, and no file may appear.
  for (const char* name : {"icon.webp", "icon"}) {
    const VfxRun refused = RunVfx({"describe", "lighten", "--icon", (dir / name).string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "vfx: --icon writes PNG, JPEG, BMP, TIFF or TGA (.png, .jpg, .jpeg, .bmp, .tif, .tiff, .tga), "
                           "chosen by its extension: " + (dir / name).string() + "\n");
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

TEST(Names, EffectsByFileNameInAnyCaseOrByDisplayName) {
  struct Case {
    const char* name;
    const char* module;
    int effect;  // 0: the whole module
  };
  const Case cases[] = {
      {"lighten", "lighten.vfx", 0},      {"lighten.vfx", "lighten.vfx", 0},
      {"Lighten", "lighten.vfx", 0},      {"fast blur", "quicksoft.vfx", 1},
      {"Displace Wrap Edges", "displace.vfx", 2}, {"displace wrap edges:1", "displace.vfx", 1},
  };
  for (const Case& c : cases) {
    const VfxRun run = RunVfx({"describe", c.name, "--json"});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["module"], c.module) << c.name;
    // A name with an effect in it must describe just that one. In "displace wrap edges:1" the
    // number after the colon wins over the sub-effect the name itself stands for, which is 2, as
    // the case before it shows. With 0, all effects of the module have to be listed.
    if (c.effect != 0) {
      ASSERT_EQ(json["effects"].size(), 1u) << c.name;
      EXPECT_EQ(json["effects"][0]["index"], c.effect) << c.name;
    } else {
      EXPECT_EQ(json["effects"].size(), json["effectCount"]) << c.name;
    }
  }
}

TEST(Names, HelpVersionAndNearMissesOfCommandsEffectsAndParameters) {
  const VfxRun help = RunVfx({"help"});
  EXPECT_EQ(help.status, 0) << help.err;
  for (const char* command : {"list", "describe", "render", "join", "demo"})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  const VfxRun renderHelp = RunVfx({"help", "render"});
  EXPECT_EQ(renderHelp.status, 0) << renderHelp.err;
  EXPECT_NE(renderHelp.out.find("--set"), std::string::npos) << renderHelp.out;
  EXPECT_EQ(renderHelp.out.find("demo"), std::string::npos) << renderHelp.out;  // that command's help only

  const VfxRun version = RunVfx({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("vfx ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nplug-in folder: "), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("\nffmpeg: "), std::string::npos) << version.out;

  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 4, 3, 1);
  const std::string a = (dir / "a.png").string(), out = (dir / "out.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the line after "vfx: "
    std::string also;     // further on in it
  };
  // Each case gives the start of the message and, where the middle depends on a folder name, a
  // second piece to be found further on. All of them are mistakes of spelling, which vfx answers
  // with the nearest valid name.
  const Case cases[] = {
      {{"lst"}, "unknown command \"lst\"; did you mean \"list\"? commands: list, describe", ""},
      {{"help", "rendr"}, "unknown command \"rendr\"; did you mean \"render\"?", ""},
      {{"list", "--bogus"}, "The following argument was not expected: --bogus", ""},
      {{"render", "lighen", "-i", a, "-o", out}, "no effect called \"lighen\" in ", "; did you mean \"lighten\"? effects: "},
      {{"render", "fast blurr", "-i", a, "-o", out}, "no effect called \"fast blurr\"", "quicksoft (fast blur)"},
      {{"render", "lighten", "-i", a, "-o", out, "--set", "brightnes=3"},
       "unknown parameter \"brightnes\"; did you mean \"Brightness\"? valid names: \"Brightness\"", ""},
  };
  for (const Case& c : cases) {
    const VfxRun run = RunVfx(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind("vfx: " + c.message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.also), std::string::npos) << run.err;
    // Exactly one line end: an error is one line, without usage text behind it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Checked once after all the cases, as they share the same output name.
  EXPECT_FALSE(fs::exists(out));

  // A parameter by number or in any case is that parameter.
  int renders = 0;
  // Each call writes to a file of its own, numbered by `renders`, so a render that failed cannot
  // be mistaken for a good one by reading an older picture.
  auto rendered = [&](const std::string& set) {
    const std::string file = (dir / ("set" + std::to_string(++renders) + ".png")).string();
    const VfxRun run = RunVfx({"render", "Lighten", "-i", a, "-o", file, "--set", set});
    EXPECT_EQ(run.status, 0) << set << ": " << run.err;
    return vfxcli::ReadImage(file).pixels;
  };
  const auto byName = rendered("Brightness=40");
  // Shows first that a brightness of 40 changes the picture. If it did not, the two comparisons
  // below would pass even with the parameter ignored.
  EXPECT_NE(byName, vfxcli::ReadImage(a).pixels);
  EXPECT_EQ(rendered("brightness=40"), byName);
  EXPECT_EQ(rendered("1=40"), byName);
}

TEST(List, ShowsEveryModuleAndWhyOneFailsToLoad) {
  const fs::path dir = TestFolder();
  fs::copy_file(ProbePath(), dir / "cliprobe.vfx");
  std::ofstream(dir / "broken.vfx") << "not a module";
  const VfxRun run = RunVfx({"list", dir.string()});
  // One bad file makes the status 2, yet the listing continues: the lines below expect the good
  // module in the same output.
  EXPECT_EQ(run.status, 2) << "a module did not load";
  EXPECT_NE(run.out.find("cliprobe.vfx: 2 effects, 3 parameters\n  1  Probe One  (2 sources)\n  2  Probe Two  (2 sources)\n"),
            std::string::npos)
      << run.out;
  const std::string broken = (dir / "broken.vfx").string();
  EXPECT_NE(run.out.find("broken.vfx: cannot load " + broken + ": "), std::string::npos) << run.out;
  // dlopen's message tends to begin with the path of the file. Behind vfx's own "cannot load PATH:
  // " that would name the file twice, so the doubled form must not occur.
  EXPECT_EQ(run.out.find(broken + ": " + broken), std::string::npos)
      << run.out;
  fs::remove(dir / "broken.vfx");
  // With the bad file gone the same folder lists without error, which shows that the status came
  // from that file alone.
  EXPECT_EQ(RunVfx({"list", dir.string()}).status, 0);

#if !defined(_WIN32)
  // A module of the Windows build is named as one: MZ, at 0x3c the offset of
  // the PE header, and its machine, i386.
  std::string pe = "MZ" + std::string(0x3a, '\0') + std::string("\x40\0\0\0PE\0\0\x4c\x01", 10) + std::string(64, '\0');
  // Written in binary, since the content is laid out by position: 2 bytes and 0x3a zeros reach
  // 0x3c, and the four bytes of the offset end at 0x40, the very position they point to.
  std::ofstream(dir / "windows.vfx", std::ios::binary) << pe;
  const VfxRun foreign = RunVfx({"list", dir.string()});
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.out.find("windows.vfx: cannot load " + (dir / "windows.vfx").string() +
                             ": it is a win32 module; vfx.exe (on Windows or under Wine) runs it\n"),
            std::string::npos)
      << foreign.out;
  const fs::path win32Plugins = fs::path(vfxtest::HostDir()) / ".." / ".." / "win32" / "plugins" / "lighten.vfx";
  // Only where the other build exists next to this one. The made-up header above covers the
  // message in any case; a real module shows that the detection does not depend on how that header
  // was simplified.
  if (fs::exists(win32Plugins)) {
    EXPECT_EQ(vfxcli::ModuleBuildOf(win32Plugins.string()), "win32");  // the real thing, when it is built
  }
  EXPECT_EQ(vfxcli::ModuleBuildOf(ProbePath()), "linux");
#endif
}

// Renders a.png (and b.png for two sources) through vfx and directly.
void ExpectSameAsDirect(const fs::path& dir, const std::string& module, int32_t effectIndex,
                        const std::vector<std::string>& options, const Keyframes& keyframes,
                        vfxtest::RenderSetup frame) {
  SCOPED_TRACE(module + ":" + std::to_string(effectIndex));
  // The module is loaded once just to ask how many sources the effect takes, which decides whether
  // b.png goes on the command line. RenderDirectly loads it again for itself.
  auto loaded = vfxtest::Module::Load(module);
  ASSERT_NE(loaded, nullptr);
  EffectInfo info{};
  loaded->Call(effectIndex, CMD_DESCRIBE, &info);
  const bool twoSources = info.sourceCount == 2;
  // Both pictures are read in either case, so `dir` has to contain a.png and b.png; the RenderPng
  // fixture sees to that. Reading the files gives the direct render the same pixels vfx gets.
  const Picture a = vfxcli::ReadImage((dir / "a.png").string()), b = vfxcli::ReadImage((dir / "b.png").string());

  const std::string out = (dir / "out.png").string();
  std::vector<std::string> args = {"render", module + ":" + std::to_string(effectIndex), "-i", (dir / "a.png").string()};
  if (twoSources) args.insert(args.end(), {"-i", (dir / "b.png").string()});
  args.insert(args.end(), {"-o", out});
  args.insert(args.end(), options.begin(), options.end());
  const VfxRun run = RunVfx(args);
  ASSERT_EQ(run.status, 0) << run.err;
  // A plain render of an 8-bit picture has nothing to tell, so even a harmless note on standard
  // error fails the comparison.
  EXPECT_EQ(run.err, "");
  // The size comes from the picture. Callers fill in only frame number, frame count and flags, the
  // things their options on the command line stand for.
  frame.width = a.width;
  frame.height = a.height;
  const auto expected =
      RenderDirectly(module, effectIndex, keyframes, frame, a.pixels, twoSources ? b.pixels : std::vector<Pixel>{});
  EXPECT_EQ(vfxcli::ReadImage(out).pixels, expected);
}

// Every sub-effect of every module in the plug-in folder, at its start values.
struct BuiltEffect {
  std::string path;
  int32_t index;
  // True for an effect with two sources, and for every effect of a module that has more than one.
  // The two tests below split the list by it, so together they cover all effects and none twice.
  bool twoSourcesOrVariants;
};
std::vector<BuiltEffect> BuiltEffects() {
  std::vector<BuiltEffect> effects;
  for (const auto& entry : fs::directory_iterator(vfxtest::PluginDir())) {
    if (entry.path().extension() != ".vfx") continue;
    std::string error;
    auto module = vfxtest::Module::Load(entry.path().string(), &error);
    if (module == nullptr) {
      // A module that does not load fails the test, but the loop goes on, so one run reports all
      // such modules.
      ADD_FAILURE() << "a module of the build does not load: " << error;
      continue;
    }
    vfxtest::Request request;
    // CMD_INIT answers with the number of effects in the module. They are numbered from 1, which
    // is why the loop includes `count` itself.
    const int32_t count = module->Call(1, CMD_INIT, &*request);
    for (int32_t i = 1; i <= count; ++i) {
      EffectInfo info{};
      module->Call(i, CMD_DESCRIBE, &info);
      effects.push_back({entry.path().string(), i, info.sourceCount == 2 || count > 1});
    }
  }
  return effects;
}

// Gives each test a folder with the two pictures that ExpectSameAsDirect reads by name. Their
// sides are odd, 9 and 7, so code that works on pairs of pixels or rows also meets a leftover one.
class RenderPng : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestFolder();
    SavedRandomPicture(dir / "a.png", 9, 7, 1);
    SavedRandomPicture(dir / "b.png", 9, 7, 2);
  }
  fs::path dir;
};

TEST_F(RenderPng, KeyframedResultsEqualTheModuleDrivenDirectly) {
  // The same request in two languages: "--frame 7/10" on the command line is frame index 7 and
  // frame count 10 in the setup, and the time and value pairs after "Brightness=" are the points
  // given to the harness.
  ExpectSameAsDirect(dir, "lighten", 1, {"--set", "Brightness=0:-80,1000:80", "--frame", "7/10"},
                     {{"Brightness", {{0, -80}, {1000, 80}}}}, {.frameIndex = 7, .frameCount = 10});
  // Shows how vfx completes a parameter. "Amount" finds the parameter called "Amount " with its
  // trailing blank; its last point at 400 holds to the end, so 1000 has 100 too; and the single
  // value 9 equals a line from 9 to 9.
  ExpectSameAsDirect(dir, ProbePath(), 2, {"--set", "Amount=0:0,400:100", "--set", "Level=9", "--frame", "1/3", "--fields"},
                     {{"Amount ", {{0, 0}, {400, 100}, {1000, 100}}}, {"Level", {{0, 9}, {1000, 9}}}},
                     {.frameIndex = 1, .frameCount = 3, .flags = RF_FIELDS});
}

// The build has effects of both kinds (twelve single-source ones; add,
// displace and emboss): a plug-in folder without them is a fault, not a skip.
TEST_F(RenderPng, SingleSourceEffectsOfTheBuild) {
  size_t checked = 0;
  for (const BuiltEffect& effect : BuiltEffects()) {
    if (effect.twoSourcesOrVariants) continue;
    // Empty options and keyframes mean the module's start values on both sides.
    ExpectSameAsDirect(dir, effect.path, effect.index, {}, {}, {});
    ++checked;
  }
  // A loop over an empty or wrong folder would check nothing and pass. The lower bound turns that
  // into a failure, while new effects may still be added.
  EXPECT_GE(checked, 12u);
}

TEST_F(RenderPng, TwoSourceAndTwoVariantEffectsOfTheBuild) {
  size_t checked = 0;
  for (const BuiltEffect& effect : BuiltEffects()) {
    if (!effect.twoSourcesOrVariants) continue;
    ExpectSameAsDirect(dir, effect.path, effect.index, {}, {}, {});
    ++checked;
  }
  EXPECT_GE(checked, 5u);  // add, both displace variants, both emboss variants
}

TEST(Render, FrameFieldsAndSampleTimesReachTheModule) {
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 4, 2, 3);
  SavedRandomPicture(dir / "b.png", 4, 2, 4);
  struct Case {
    std::vector<std::string> options;
    uint32_t frameIndex, frameCount, flags, effectIndex, level;
  };
  // Expected are the numbers the module receives. Because Level runs from 0 to 1000 over the times
  // 0 to 1000, the value read is the sample time itself: 699 for frame 7 of 10 and 479 for 12 of
  // 25, not 700 and 480, but the full 1000 for 3 of 3. Top field first sets no flag; bottom first
  // adds RF_FIELD_ORDER.
  const Case cases[] = {
      {{}, 0, 1, 0, 1, 0},
      {{"--fields"}, 0, 1, RF_FIELDS, 1, 0},
      {{"--fields", "--field-order", "top"}, 0, 1, RF_FIELDS, 1, 0},
      {{"--fields", "on", "--field-order", "bottom", "--frame", "7/10"}, 7, 10, RF_FIELDS | RF_FIELD_ORDER, 1, 699},  // t = 699
      {{"--frame", "12/25"}, 12, 25, 0, 1, 479},
      {{"--frame", "3/3"}, 3, 3, 0, 1, 1000},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", ProbePath(), "-i", (dir / "a.png").string(), "-i", (dir / "b.png").string(),
                                     "-o", (dir / "out.png").string(), "--set", "Level=0:0,1000:1000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pixels = vfxcli::ReadImage((dir / "out.png").string()).pixels;
    // The probe module writes these five numbers into its first five pixels, and a 4 x 2 picture
    // has eight, so they fit. PNG keeps them exactly, which makes a picture file a way to look
    // into the module's request.
    EXPECT_EQ(std::vector<Pixel>(pixels.begin(), pixels.begin() + 5),
              (std::vector<Pixel>{c.frameIndex, c.frameCount, c.flags, c.effectIndex, c.level}))
        << c.options.size();
  }
}

TEST(Render, VideoFramesFollowTheClip) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH (the win32 vfx.exe does no video)";
  const fs::path dir = TestFolder();
  const std::string clip = (dir / "clip.mkv").string();
  RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-c:v", "ffv1",
           "-pix_fmt", "bgra", clip});
  // The clip is stored losslessly in bgra, so what ffmpeg decodes here is bit for bit what vfx
  // hands to the module, and it can feed the direct render below.
  const std::string input = DecodeToBgra(clip);
  constexpr size_t kPixels = 32 * 24, kFrames = 10;
  ASSERT_EQ(input.size(), kPixels * 4 * kFrames);

  // A lossless video out: every frame is the module's at its own index.
  const std::string out = (dir / "out.mkv").string();
  const VfxRun run = RunVfx({"render", "lighten", "-i", clip, "-o", out, "--codec", "ffv1", "--set", "Brightness=0:-60,1000:60"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string output = DecodeToBgra(out);
  ASSERT_EQ(output.size(), input.size());
  for (size_t k = 0; k < kFrames; ++k) {
    // The frame number changes with k and the count stays 10, as the brightness runs from -60 to
    // 60 over the whole clip. A vfx that numbered frames wrongly would be off in brightness.
    vfxtest::RenderSetup frame{.width = 32, .height = 24, .frameIndex = static_cast<int32_t>(k), .frameCount = 10};
    const auto expected = RenderDirectly("lighten", 1, {{"Brightness", {{0, -60}, {1000, 60}}}}, frame,
                                         FrameOfBytes(input, k, kPixels));
    EXPECT_EQ(FrameOfBytes(output, k, kPixels), expected) << "frame " << k;
  }
  const auto info = vfxcli::ParseProbeOutput(RunTool(vfxcli::ProbeArguments(out)), out);
  // The rate is kept as the fraction ffprobe gives, not rounded to a number, which matters for
  // rates such as 30000/1001.
  EXPECT_EQ(info.frameRate, "10/1");

  // Raw frames out; a still second input stands for every frame.
  const Picture still = SavedRandomPicture(dir / "still.png", 32, 24, 5);
  const VfxRun raw = RunVfx({"render", ProbePath(), "-i", clip, "-i", (dir / "still.png").string(), "-o", "-"}, {}, true);
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(raw.out.size(), input.size());
  for (size_t k = 0; k < kFrames; ++k) {
    const auto frame = FrameOfBytes(raw.out, k, kPixels), source = FrameOfBytes(input, k, kPixels);
    // The probe puts the frame number and the count into pixels 0 and 1 and the exclusive or of
    // both sources into those checked after them. Pixel 10 and the last one therefore show that
    // this very frame of the clip met the still.
    EXPECT_EQ(frame[0], k);
    EXPECT_EQ(frame[1], kFrames);
    EXPECT_EQ(frame[10], source[10] ^ still.pixels[10]);
    EXPECT_EQ(frame.back(), source.back() ^ still.pixels.back());
  }
}

TEST(Render, RawPipeInAndOut) {
  constexpr int32_t kWidth = 5, kHeight = 3;
  std::string input;
  std::vector<std::vector<Pixel>> frames;
  for (uint32_t k = 0; k < 3; ++k) {
    frames.push_back(vfxtest::RandomFrame(kWidth, kHeight, 20 + k));
    // The frames are joined without anything between them; only --size tells vfx where one ends.
    // They are also kept separately for the direct renders.
    input += RawBytes(frames.back());
  }
  const std::vector<std::string> args = {"render", "lighten", "-i", "-", "--size", "5x3", "--frames", "3", "-o", "-",
                                         "--set", "Brightness=0:100,1000:-100"};
  const VfxRun run = RunVfx(args, input, true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string expected;
  // The expected output is built frame by frame, each at its own index of 3, since the brightness
  // falls from 100 to -100 over the three.
  for (int32_t k = 0; k < 3; ++k) {
    vfxtest::RenderSetup frame{.width = kWidth, .height = kHeight, .frameIndex = k, .frameCount = 3};
    expected += RawBytes(RenderDirectly("lighten", 1, {{"Brightness", {{0, 100}, {1000, -100}}}}, frame, frames[k]));
  }
  // Comparing the complete string also proves that no text of any kind got in among the frames.
  EXPECT_EQ(run.out, expected);  // frames only, byte for byte

  // One byte is missing from the last of three frames. A frame has 5 * 3 * 4 = 60 bytes, so vfx
  // finds 59 and must report a cut frame, unlike an input that ends between two frames.
  const VfxRun shortFrame = RunVfx(args, input.substr(0, input.size() - 1));
  EXPECT_EQ(shortFrame.status, 2);
  EXPECT_EQ(shortFrame.err, "vfx: short frame on input: 59 of 60 bytes\n");
}

TEST(Render, CtrlCInAPipeSaysHowManyFramesWentOut) {
#if defined(_WIN32)
  GTEST_SKIP() << "signals cannot be sent to one child process under Wine";
#else
  // Two frames go through; then Ctrl-C, which in a pipeline also ends the
  // process writing our input.
  const std::string frame = RawBytes(vfxtest::RandomFrame(4, 2, 9));
  FILE* err = vfxcli::OpenTemporaryFile();
  std::string error;
  auto child = vfxcli::ChildProcess::Start(
      {VfxPath(), "render", "lighten", "-i", "-", "--size", "4x2", "--frames", "5", "-o", "-"}, vfxcli::Stream::Piped(),
      vfxcli::Stream::Piped(), vfxcli::Stream::ToFile(err), &error);
  ASSERT_NE(child, nullptr) << error;
  // Each frame is read back before the next is sent, so exactly two have gone through when the
  // signal comes. Otherwise the number in the message would depend on timing.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(std::fwrite(frame.data(), 1, frame.size(), child->input()), frame.size());
    // The frame is smaller than the stdio buffer and would stay in it. vfx would wait for input
    // and the read below would wait for vfx.
    std::fflush(child->input());
    std::string back(frame.size(), '\0');
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), child->output()), back.size());
  }
  ASSERT_TRUE(child->Signal(SIGINT));
  // The input is closed right after the signal. vfx then sees both an interrupt and an early end
  // of its input, and it is the interrupt that has to be reported.
  child->CloseInput();
  EXPECT_EQ(child->Wait(), 128 + SIGINT);
  EXPECT_EQ(vfxcli::ReadWholeFile(err), "vfx: interrupted after 2 frames written to standard output\n");
  std::fclose(err);
#endif
}

TEST(Render, ClosedOutputPipeEndsQuietly) {
  // Far more frames than a pipe holds; the reader goes away at once.
  const std::string input = RawBytes(vfxtest::RandomFrame(64, 64, 7)) + std::string();
  std::string frames;
  // 64 frames of 64 * 64 * 4 = 16384 bytes make 1 MiB, far above the 64 KiB a Linux pipe usually
  // holds, so vfx is still writing when the reader goes.
  for (int i = 0; i < 64; ++i) frames += input;
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  std::fwrite(frames.data(), 1, frames.size(), in);
  std::rewind(in);
  std::string error;
  auto child = vfxcli::ChildProcess::Start(
      {VfxPath(), "render", "lighten", "-i", "-", "--size", "64x64", "--frames", "64", "-o", "-"},
      vfxcli::Stream::ToFile(in), vfxcli::Stream::Piped(), vfxcli::Stream::ToFile(err), &error);
  ASSERT_NE(child, nullptr) << error;
  char first[16];
  // Waiting for the first bytes makes sure that vfx has started its output before the pipe is
  // closed.
  ASSERT_EQ(std::fread(first, 1, sizeof first, child->output()), sizeof first);
  child->CloseOutput();
  // A reader that has seen enough, as head does, is no error: status 0 and no message, rather than
  // a broken-pipe complaint or a death by SIGPIPE.
  EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(vfxcli::ReadWholeFile(err), "");
  std::fclose(in);
  std::fclose(err);
}

TEST(Render, BadInputGivesOneLineStatusTwoAndNoOutput) {
  const fs::path dir = TestFolder();
  SavedRandomPicture(dir / "a.png", 4, 3, 1);
  SavedRandomPicture(dir / "wide.png", 5, 3, 2);
  std::ofstream(dir / "text.png") << "not a picture";
  // Creates a file of zero bytes, which has to be told apart from one with the wrong content in
  // it.
  std::ofstream(dir / "empty.png").flush();
  std::ofstream(dir / "broken.vfx") << "not a module";
  std::ofstream(dir / "clip.mkv") << "a video";
  const std::string a = (dir / "a.png").string(), out = (dir / "out.png").string();
  // Taken after all the fixtures are in place; comparing with it after each run finds an output as
  // well as a temporary file under any name.
  const std::vector<std::string> before = FolderNames(dir);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the line after "vfx: "
  };
  // A message is compared as a beginning; where it ends in a line end, it is the whole line. The
  // case with "." in the path shows that an output is recognised as an input by the file it means,
  // not by its spelling.
  const Case cases[] = {
      {{"lighten", "-i", (dir / "missing.png").string(), "-o", out}, "cannot open " + (dir / "missing.png").string()},
      {{"lighten", "-i", (dir / "text.png").string(), "-o", out}, "cannot decode " + (dir / "text.png").string() + ": "},
      {{"lighten", "-i", (dir / "empty.png").string(), "-o", out}, "cannot decode " + (dir / "empty.png").string() + ": not a PNG\n"},
      {{ProbePath(), "-i", a, "-i", (dir / "wide.png").string(), "-o", out},
       "the inputs differ in size: " + a + " is 4x3, " + (dir / "wide.png").string() + " is 5x3"},
      {{"lighten", "-i", a, "-o", out, "--set", "Blur Factor=3"},
       "unknown parameter \"Blur Factor\"; valid names: \"Brightness\""},
      {{"lighten", "-i", a, "-o", out, "--set", "Brightness=bright"}, "cannot read \"bright\" as a value of \"Brightness\""},
      {{"lighten", "-i", a, "-o", out, "--set", "Brightness=0:0,1000:101"},
       "\"Brightness\" value 101 is outside its range -100 to 100"},
      {{(dir / "broken.vfx").string(), "-i", a, "-o", out}, "cannot load " + (dir / "broken.vfx").string() + ": "},
      {{"nosuchmodule", "-i", a, "-o", out}, "no effect called \"nosuchmodule\" in "},
      {{ProbePath(), "-i", a, "-o", out}, "\"Probe One\" takes two inputs: -i FIRST -i SECOND, got 1"},
      {{"lighten", "-i", a, "-o", a}, "the output " + a + " is also an input"},
      {{"lighten", "-i", a, "-o", (dir / "." / "a.png").string()}, "the output "},
      {{"lighten", "-i", "-", "-o", out}, "raw frames on standard input need --size WxH"},
      {{"lighten", "-i", "-", "--size", "4x3", "--frames", "1", "-o", out}, "short frame on input: 5 of 48 bytes"},
      {{"lighten", "-i", a, "-o", out, "--frame", "4/3"}, "--frame expects I/N"},
      {{"lighten", "-i", a, "-o", out, "--field-order", "top"},
       "--field-order top orders the fields of a field render; add --fields"},
      // Every error names the file and the reason, the system's where it has one.
      {{"lighten", "-i", a, "-o", (dir / "out").string()},
       "cannot write " + (dir / "out").string() + ": its name has no extension to choose the format by; pictures are PNG, "},
      {{"lighten", "-i", dir.string(), "-o", out}, "cannot open " + dir.string() + ": " + std::strerror(EISDIR) + "\n"},
      {{"lighten", "-i", (dir / "none.mkv").string(), "-o", out},
       "cannot open " + (dir / "none.mkv").string() + ": " + std::strerror(ENOENT) + "\n"},
#if !defined(_WIN32)
      {{"lighten", "-i", a, "-o", (dir / "a.png" / "out.png").string()},
       "cannot write " + (dir / "a.png" / "out.png").string() + ": " + std::strerror(ENOTDIR) + "\n"},
#endif
      {{"lighten:2", "-i", a, "-o", out}, "lighten.vfx has effects 1 to 1, not 2"},
      {{"lighten", "-i", a, "-o", dir.string()}, "cannot write " + dir.string() + ": " + std::strerror(EISDIR) + "\n"},
      {{"lighten", "-i", a, "-o", (dir / "none" / "out.png").string()},
       "cannot write " + (dir / "none" / "out.png").string() + ": " + std::strerror(ENOENT) + "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The five bytes on standard input matter only to the cases reading "-": a 4 x 3 frame needs
    // 48 bytes, hence "5 of 48". The others leave them unread.
    const VfxRun run = RunVfx(args, "12345");
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind("vfx: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FolderNames(dir), before) << c.message;  // no output, no temporary file
  }

  // ffmpeg missing for a video: say what to install.
#if !defined(_WIN32)
  const std::string path = std::getenv("PATH");
  // PATH now names only the test folder, where there is no ffmpeg. It is put back straight after
  // the one run, because later tests look ffmpeg up through the same environment.
  setenv("PATH", dir.string().c_str(), 1);
#endif
  const VfxRun video = RunVfx({"render", "lighten", "-i", (dir / "clip.mkv").string(), "-o", (dir / "out.mkv").string()});
#if !defined(_WIN32)
  setenv("PATH", path.c_str(), 1);
#endif
  EXPECT_EQ(video.status, 2);
  // The output is checked first: this ffmpeg must be able to write it.
  EXPECT_EQ(video.err.rfind("vfx: cannot start ffmpeg (needed for video): ", 0), 0u) << video.err;
  // The hint is whatever follows the first semicolon. Its words may differ between systems, so it
  // is only required to mention ffmpeg and to say what works without it.
  const size_t hint = video.err.find("; ");
  ASSERT_NE(hint, std::string::npos);
  EXPECT_NE(video.err.find("ffmpeg", hint), std::string::npos) << video.err;  // what to install
  EXPECT_NE(video.err.find("PNG images and raw pipes work without"), std::string::npos);
  EXPECT_EQ(FolderNames(dir), before);

#if !defined(_WIN32)
  // A folder that takes no new file: the system's reason (root writes anywhere, so not there).
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  // Readable and searchable but not writable: vfx can look into the folder and fails only when it
  // creates the file.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() != 0) {
    const VfxRun denied = RunVfx({"render", "lighten", "-i", a, "-o", (locked / "out.png").string()});
    EXPECT_EQ(denied.status, 2);
    EXPECT_EQ(denied.err, "vfx: cannot write " + (locked / "out.png").string() + ": " + std::strerror(EACCES) + "\n");
  }
  // Gives the write permission back whether or not the check above ran, so the folder can be
  // emptied again.
  fs::permissions(locked, fs::perms::owner_all);
#endif
}

TEST(Render, ExistingOutputIsReplacedOnlyOnSuccess) {
  const fs::path dir = TestFolder();
  const Picture a = SavedRandomPicture(dir / "a.png", 4, 3, 1);
  const std::string out = (dir / "out.png").string();
  std::ofstream(out) << "old";
  // The value cannot be read as a number, so the run fails although the output name and the input
  // are good.
  const VfxRun failed = RunVfx({"render", "lighten", "-i", (dir / "a.png").string(), "-o", out, "--set", "Brightness=x"});
  EXPECT_EQ(failed.status, 2);
  std::ifstream old(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  old.close();
  const VfxRun done = RunVfx({"render", "grayscale", "-i", (dir / "a.png").string(), "-o", out});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(vfxcli::ReadImage(out).pixels, RenderDirectly("grayscale", 1, {}, {.width = 4, .height = 3}, a.pixels));
  // After the successful run too, the folder holds only the input and the output: the old file was
  // replaced and no intermediate one is left.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"a.png", "out.png"}));
}

#if !defined(_WIN32)
// A -j 2 render of a clip (`dir`/clip.mkv, made at the first call) and a
// still at 100 rows of 5 ms a frame: the encoder has its file open, and the
// workers are still rendering, for a few seconds.
std::unique_ptr<vfxcli::ChildProcess> StartSlowRender(const fs::path& dir, const std::string& out, FILE* in,
                                                      FILE* output, FILE* err) {
  const std::string clip = (dir / "clip.mkv").string();
  // The clip and the still are made only once, so a test can call this repeatedly in one folder.
  // 10 frames of half a second each on two workers keep the render going for about 2.5 s.
  if (!fs::exists(clip)) {
    RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=8x100:rate=10:duration=1", "-c:v", "ffv1",
             clip});
    SavedRandomPicture(dir / "b.png", 8, 100, 2);
  }
  return StartVfx({"render", ProbePath(), "-i", clip, "-i", (dir / "b.png").string(), "-o", out, "--codec", "ffv1",
                   "--set", "Row Delay=5", "-j", "2"},
                  in, output, err);
}
#endif

// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and SIGPIPE all end a render
// the same way: status 128 + signal, no output, no hidden temporary file, and
// an earlier output left as it was.
class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, EndsTheRenderWithoutOutput) {
#if defined(_WIN32)
  GTEST_SKIP() << "signals cannot be sent to one child process under Wine";
#else
  if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH";
  const fs::path dir = TestFolder();
  const std::string out = (dir / "out.mkv").string();
  // An earlier output under the same name: it must survive, which shows that the new file is
  // written elsewhere until it is complete.
  std::ofstream(out) << "old";
  FILE* in = vfxcli::OpenTemporaryFile();
  FILE* output = vfxcli::OpenTemporaryFile();
  FILE* err = vfxcli::OpenTemporaryFile();
  auto child = StartSlowRender(dir, out, in, output, err);
  ASSERT_NE(child, nullptr);
  // Long enough for the workers and the encoder to be running, and well before the roughly 2.5 s
  // of the render are over, so the signal falls into the middle of the work.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(child->Signal(GetParam()));
  EXPECT_EQ(child->Wait(), 128 + GetParam());
  EXPECT_EQ(vfxcli::ReadWholeFile(err), "vfx: interrupted; no output written\n");
  // A hidden temporary file would appear as a fourth name. out.mkv is the old one, as its content
  // shows below.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.png", "clip.mkv", "out.mkv"}));
  std::ifstream old(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
  for (FILE* f : {in, output, err}) std::fclose(f);
#endif
}

#if defined(_WIN32)
// The test body skips on Windows, so one value is enough; the other signals of the list below do
// not all exist there.
INSTANTIATE_TEST_SUITE_P(Render, StopSignal, ::testing::Values(SIGINT));
#else
INSTANTIATE_TEST_SUITE_P(Render, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The names INT, TERM, HUP and PIPE become part of the test names, so a
                           // failure says which signal it was instead of giving an index. Only
                           // letters and digits are allowed there.
                           return std::string(sigabbrev_np(info.param));
                         });
#endif

// Whichever process of a -j render is killed mid-frame, the others end: a
// worker killed ends the render with the reason, whatever the others were
// doing (status 2, no output, no temporary file); the run that fed them
// killed leaves no worker behind. A worker started by hand has no frames.
TEST(Render, AKilledWorkerOrRunEndsTheOthers) {
#if defined(_WIN32)
  GTEST_SKIP() << "a worker is found through /proc";
#else
  if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH";
  const fs::path dir = TestFolder();
  const std::string clip = (dir / "clip.mkv").string(), out = (dir / "out.mkv").string();
  // The processes of this test's renders: "--worker I/N" and the clip on their command line.
  auto workers = [&](const std::string& which) {
    // /proc/PID/cmdline holds the arguments separated by zero bytes, which is why one stands
    // between "--worker" and its value. An empty `which` matches any worker. The clip's path
    // limits the search to this test's renders, and the run itself is not found, as it has -j
    // instead. Entries that are no process give an empty line.
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream file(entry.path() / "cmdline", std::ios::binary);
      const std::string line((std::istreambuf_iterator<char>(file)), {});
      if (line.find(clip) != std::string::npos && line.find(std::string("--worker") + '\0' + which) != std::string::npos)
        found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
  };
  const struct {
    const char* what;
    bool killRun;  // else the second worker
  } cases[] = {{"a worker killed in its first frame", false}, {"the run killed", true}};
  for (const auto& c : cases) {
    FILE* in = vfxcli::OpenTemporaryFile();
    FILE* output = vfxcli::OpenTemporaryFile();
    FILE* err = vfxcli::OpenTemporaryFile();
    // Half a second a frame: the kill comes before the second worker's first frame is done.
    auto child = StartSlowRender(dir, out, in, output, err);
    ASSERT_NE(child, nullptr);
    std::vector<int> second;
    // Asks every 10 ms for up to 5 s until the worker exists, instead of sleeping for a fixed
    // time: the kill should come early in its first frame, however slow the start is.
    for (int tries = 0; tries < 500 && second.empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      second = workers("1/2");
    }
    ASSERT_EQ(second.size(), 1u) << c.what << ": no worker started";
    if (c.killRun) {
      ASSERT_TRUE(child->Signal(SIGKILL));
      // SIGKILL cannot be caught, so the run has no chance to stop its workers. They have to
      // notice for themselves that the pipes to it are closed.
      EXPECT_EQ(child->Wait(), 128 + SIGKILL);
      // The workers need a moment to find out, each at the latest when its frame is done, so they
      // too are given up to 5 s.
      std::vector<int> left = workers("");
      for (int tries = 0; tries < 500 && !left.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = workers("");
      }
      EXPECT_TRUE(left.empty()) << c.what << ": " << left.size() << " workers still running";
      // Only after a failure is there anything left to kill; this keeps such workers from running
      // on after the test.
      for (int pid : left) kill(pid, SIGKILL);
    } else {
      ASSERT_EQ(kill(second[0], SIGKILL), 0);
      // Status 2 is vfx's own error status: the run was not killed itself, it saw that a worker
      // was gone, stopped the other one and reported the reason.
      EXPECT_EQ(child->Wait(), 2);
      const std::string message = vfxcli::ReadWholeFile(err);
      // The number of frames depends on how far the run had come, so any number is accepted. The
      // rest of the line is fixed, and regex_match demands that nothing stands before or after it.
      const std::regex said("vfx: a worker ended after [0-9]+ frames: killed by signal 9 \\(Killed\\)\n");
      EXPECT_TRUE(std::regex_match(message, said)) << c.what << ": " << message;
    }
    for (FILE* f : {in, output, err}) std::fclose(f);
    // A run killed outright leaves its hidden temporary file (the next render there removes it).
    for (const auto& entry : fs::directory_iterator(dir))
      if (c.killRun && entry.path().filename().string().rfind(".vfx.", 0) == 0) fs::remove(entry.path());
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"b.png", "clip.mkv"})) << c.what;
  }

  // A worker takes its frames from shared memory that the run passes on as a descriptor. Started
  // by hand there is none, and it has to say so instead of waiting for frames.
  const VfxRun byHand = RunVfx({"render", "lighten", "-i", clip, "-o", "-", "-q", "--worker", "0/1"});
  EXPECT_EQ(byHand.status, 2);
  EXPECT_EQ(byHand.err, "vfx: --worker is for the workers -j starts: descriptor 3 holds no frames of this render\n");
#endif
}

TEST(Demo, PageShowsEveryModuleAndEveryImageItNamesExists) {
  const fs::path dir = TestFolder() / "demo";
  const VfxRun run = RunVfx({"demo", "--out", dir.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream page(dir / "index.html");
  const std::string html((std::istreambuf_iterator<char>(page)), {});
  ASSERT_FALSE(html.empty());
  // Two kinds of links: `reference` takes src and href values that do not begin with "#" and keeps
  // the name in its second group; `section` takes the links to places within the page.
  const std::regex reference("(src|href)=\"([^\"#][^\"]*)\""), section("href=\"#([^\"]+)\"");
  size_t images = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(fs::is_regular_file(dir / (*it)[2].str())) << (*it)[2].str();
    // Each file the page refers to must decode as a picture, not merely exist.
    EXPECT_NO_THROW(vfxcli::ReadImage((dir / (*it)[2].str()).string()));
    ++images;
  }
  // Guards the loop above: with a pattern that no longer fits the page, it would run zero times
  // and find nothing wrong.
  EXPECT_GT(images, 3u);
  size_t links = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), section); it != std::sregex_iterator(); ++it, ++links)
    EXPECT_NE(html.find(" id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[1].str();
  EXPECT_GT(links, 3u);
  for (const auto& entry : fs::directory_iterator(vfxtest::PluginDir())) {
    if (entry.path().extension() != ".vfx") continue;
    auto module = vfxtest::Module::Load(entry.path().string());
    ASSERT_NE(module, nullptr) << entry.path();
    vfxtest::Request request;
    const int32_t count = module->Call(1, CMD_INIT, &*request);
    for (int32_t i = 1; i <= count; ++i) {
      EffectInfo info{};
      module->Call(i, CMD_DESCRIBE, &info);
      // The heading is put together from the file name and the name the module reports, so a
      // module or sub-effect left out of the page is noticed without a list to maintain.
      const std::string title = "<h2>" + entry.path().filename().string() + ": " + info.name + "</h2>";
      EXPECT_NE(html.find(title), std::string::npos) << title;
    }
  }
}

TEST(Demo, BothBuildsDrawTheSamePictures) {
  const char* build = std::getenv("VFX_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const fs::path dir = fs::path(build) / "cli-demo";
  // The folder lies in the build tree and stays there after the test, since the other build's run
  // compares with it. Pictures from an older run would otherwise remain in the list of names.
  fs::remove_all(dir);
  const VfxRun run = RunVfx({"demo", "--quiet", "--out", dir.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> names = FolderNames(dir);
  EXPECT_NE(std::find(names.begin(), names.end(), "contact-sheet.png"), names.end());
#if defined(_WIN32)
  const fs::path native = fs::path(build) / ".." / "native" / "cli-demo";
  if (!fs::exists(native / "index.html")) GTEST_SKIP() << "no native demo to compare with: run the native tests first";
  // The file names are compared first: the loop below goes over this build's names only and needs
  // each to exist in the other folder.
  ASSERT_EQ(FolderNames(native), names);
  for (const std::string& name : names) {
    if (fs::path(name).extension() != ".png") continue;
    // Pixels, not file bytes: what must agree is what the two builds draw.
    EXPECT_EQ(vfxcli::ReadImage((native / name).string()).pixels, vfxcli::ReadImage((dir / name).string()).pixels)
        << name;
  }
  std::ifstream nativePage(native / "index.html", std::ios::binary), page(dir / "index.html", std::ios::binary);
  // The page is compared as text with its line ends made equal, since a text stream on Windows
  // writes them as two characters.
  EXPECT_EQ(PlainLines(std::string(std::istreambuf_iterator<char>(nativePage), {})),
            PlainLines(std::string(std::istreambuf_iterator<char>(page), {})));
#endif
}


std::string Unescaped(std::string text) {
  // The ampersand has to come last. Done first, "&amp;lt;" would turn into "&lt;" and then into
  // "<", although the page means the text "&lt;".
  for (const auto& [entity, plain] : {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), plain);
  return text;
}

// The file as it is, read in binary so that no line ends are changed. A file that cannot be opened
// reads as an empty string.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the demo once for all tests of the group, as drawing every picture takes a while. The tests
// only read the folder and the page; whatever they render goes to a folder of their own.
class DemoPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The random number in the name keeps two test programs running at the same time from writing
    // into one folder.
    dir_ = new fs::path(fs::temp_directory_path() / ("vfxcli-demo-page-" + std::to_string(std::random_device{}())));
    const VfxRun run = RunVfx({"demo", "--quiet", "--out", dir_->string()});
    ASSERT_EQ(run.status, 0) << run.err;
    html_ = new std::string(FileBytes(*dir_ / "index.html"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
    delete html_;
  }
  // Every command line the page shows for pictures whose names start with `prefix`.
  static std::vector<std::vector<std::string>> Commands(const std::string& prefix) {
    // Each command is returned as words, ready for RunVfx once the leading "vfx" is dropped and
    // the file names are moved to real folders.
    std::vector<std::vector<std::string>> commands;
    // [\s\S] stands for any character including line ends, which a dot does not match in this kind
    // of regex. The question mark ends the match at the first closing tag, so two code blocks are
    // not taken as one.
    const std::regex code("<pre><code>([\\s\\S]*?)</code></pre>");
    // Tags are removed before the entities are decoded. The other way round, a "<" that belongs to
    // the text would look like the start of a tag and be cut out.
    for (auto it = std::sregex_iterator(html_->begin(), html_->end(), code); it != std::sregex_iterator(); ++it) {
      // The text of the code, as the Copy button takes it: markup inside left out.
      std::stringstream lines(Unescaped(std::regex_replace((*it)[1].str(), std::regex("<[^>]*>"), "")));
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words = ShellWords(line);
        const auto output = std::find(words.begin(), words.end(), "-o");
        // Lines without -o, or with nothing behind it, are passed over. The output's name tells
        // which effect a command belongs to.
        if (output != words.end() && output + 1 != words.end() && (output + 1)->rfind(prefix, 0) == 0)
          commands.push_back(std::move(words));
      }
    }
    return commands;
  }
  static Picture Read(const std::string& name) { return vfxcli::ReadImage((*dir_ / name).string()); }

  // Plain pointers, made in SetUpTestSuite and deleted in TearDownTestSuite: nothing is built
  // before the tests start, and a run that leaves these tests out does not draw the demo.
  static fs::path* dir_;
  static std::string* html_;
};
fs::path* DemoPage::dir_ = nullptr;
std::string* DemoPage::html_ = nullptr;

// Run as shown, in the demo's folder, each command writes the very bytes the
// demo wrote: one and two sources, showcases, keyframes with --frame.
TEST_F(DemoPage, CommandsMakeThePicturesAgain) {
  const fs::path again = TestFolder();
  for (const std::string prefix : {"emboss-2-", "haloedge-1-", "softmask-1-"}) {
    const std::vector<std::vector<std::string>> commands = Commands(prefix);
    EXPECT_GE(commands.size(), 7u) << prefix;  // start values, a showcase, five frames
    for (std::vector<std::string> words : commands) {
      ASSERT_GE(words.size(), 2u);
      EXPECT_EQ(words[0], "vfx");
      std::string output;
      // Inputs are taken from the demo's folder and the output goes to a new one, so the demo's
      // picture is not overwritten by the very file it is compared with. The page's commands name
      // files without a folder.
      for (size_t i = 1; i + 1 < words.size(); ++i) {
        if (words[i] == "-i") words[i + 1] = (*dir_ / words[i + 1]).string();
        if (words[i] == "-o") {
          output = words[i + 1];
          words[i + 1] = (again / output).string();
        }
      }
      const VfxRun run = RunVfx(std::vector<std::string>(words.begin() + 1, words.end()));
      ASSERT_EQ(run.status, 0) << run.err;
      // EXPECT_TRUE around the comparison keeps two whole PNG files out of the log when they
      // differ; the name of the picture is enough.
      EXPECT_TRUE(FileBytes(again / output) == FileBytes(*dir_ / output)) << output << " is not the demo's picture";
    }
  }
}

// At their showcase settings the two emboss variants must look different:
// that is what the showcases are for.
TEST_F(DemoPage, EmbossVariantsDifferAtTheirShowcaseSettings) {
  for (const std::string name : {"showcase-1.png", "showcase-2.png"}) {
    const Picture first = Read("emboss-1-" + name), second = Read("emboss-2-" + name);
    ASSERT_EQ(first.pixels.size(), second.pixels.size());
    size_t differing = 0;
    // Counts pixels that are not exactly equal, by adding a comparison that is 0 or 1. The sizes
    // were asserted to be the same, so the index is valid in both pictures.
    for (size_t i = 0; i < first.pixels.size(); ++i) differing += first.pixels[i] != second.pixels[i];
    EXPECT_GT(differing, first.pixels.size() / 20) << name;  // more than 5 % of the picture
  }
}

// The strips whose settings the effects' words choose show something else
// in every picture: a blur grows without becoming a wash (each picture keeps
// a sixth of the sharp picture's detail and is softer than the one before),
// and the emboss light's sweep shades the relief (each picture has half as
// much detail again as the texture it lights, and none looks like the next).
TEST_F(DemoPage, StripsShowSomethingElseInEveryPicture) {
  // Detail: the mean difference of horizontal neighbours, over every channel.
  auto detail = [](const Picture& p) {
    // Sums how much each pixel differs from its right neighbour. The last column has none, so a
    // row gives width - 1 differences in three channels, and that is what the sum is divided by. A
    // flat picture gives 0.
    double sum = 0;
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x + 1 < p.width; ++x) {
        const size_t at = static_cast<size_t>(y) * p.width + x;
        const Pixel a = p.pixels[at], b = p.pixels[at + 1];
        // The channels are converted to int before subtracting: as unsigned numbers, 10 - 12 would
        // wrap round to a huge value instead of giving -2.
        sum += std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b))) +
               std::abs(int(BlueOf(a)) - int(BlueOf(b)));
      }
    return sum / (3.0 * p.height * (p.width - 1));
  };
  auto strip = [](const std::string& prefix) {
    std::vector<Picture> pictures;
    // The five pictures of a strip are numbered from 0 to 4 and belong to the quarters of the
    // animation.
    for (int i = 0; i < 5; ++i) pictures.push_back(Read(prefix + "-anim-" + std::to_string(i) + ".png"));
    return pictures;
  };
  // The yardsticks are the demo's own sources: the meadow that the blurs soften, and the bricks
  // that the emboss effects use as texture.
  const double sharp = detail(Read("source-meadow.png")), texture = detail(Read("source-bricks.png"));
  for (const std::string blur : {"quicksoft-1", "bellsoft-1", "discsoft-1"}) {
    const std::vector<Picture> pictures = strip(blur);
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_GT(detail(pictures[i]), sharp / 6) << blur << " picture " << i << " is a wash";
      if (i > 0) {
        // Strictly less detail than the picture before. Two equal pictures in a row, where the
        // blur has stopped growing, fail as well.
        EXPECT_LT(detail(pictures[i]), detail(pictures[i - 1])) << blur << " picture " << i;
      }
    }
  }
  for (const std::string emboss : {"emboss-1", "emboss-2"}) {
    const std::vector<Picture> pictures = strip(emboss);
    for (size_t i = 0; i < pictures.size(); ++i) {
      EXPECT_GT(detail(pictures[i]), texture * 1.5) << emboss << " picture " << i << " shows no relief";
      if (i == 0) continue;
      size_t differing = 0;  // by more than a few levels
      for (size_t k = 0; k < pictures[i].pixels.size(); ++k) {
        const Pixel a = pictures[i].pixels[k], b = pictures[i - 1].pixels[k];
        // A pixel counts when its three channel differences add up to more than 24, so small
        // shifts in tone are not taken for a new picture. The comparison applies to the whole sum,
        // since + binds tighter than >.
        differing += std::abs(int(RedOf(a)) - int(RedOf(b))) + std::abs(int(GreenOf(a)) - int(GreenOf(b))) +
                         std::abs(int(BlueOf(a)) - int(BlueOf(b))) > 24;
      }
      EXPECT_GT(differing, pictures[i].pixels.size() / 4) << emboss << " picture " << i << " looks like the one before";
    }
  }
}

// The strip's label is the value the effect reads at that frame: Brightness
// 12 at a quarter of 0 to 50, the int reader truncating 12.5.
TEST_F(DemoPage, StripLabelIsTheValueTheEffectReads) {
  // One quarter of the way from 0 to 50 is 12.5, which an integer parameter reads as 12.
  EXPECT_NE(html_->find("frame 1/4: Brightness 12"), std::string::npos);
  const fs::path out = TestFolder() / "constant.png";
  const VfxRun run = RunVfx({"render", "lighten", "-i", (*dir_ / "source-meadow.png").string(), "-o", out.string(),
                             "--set", "Brightness=12"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Proves the label by rendering: a constant 12 must give the same pixels as the strip's second
  // picture, which was drawn from keyframes.
  EXPECT_EQ(vfxcli::ReadImage(out.string()).pixels, Read("lighten-1-anim-1.png").pixels);
}

// Real-footage cases: fixtures made by ffmpeg with the property to keep,
// the property checked on vfx's output.
class Footage : public ::testing::Test {
 protected:
  // A skip in SetUp also skips the test body, so the tests of this group can use ffmpeg without
  // asking again.
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH (the win32 vfx.exe does no video)";
    dir = TestFolder();
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(Footage, AudioAndSubtitlesGoAlongReEncodedOnlyWhereTheContainerNeedsIt) {
  const std::string clip = File("clip.mkv");
  std::ofstream(dir / "words.srt") << "1\n00:00:00,000 --> 00:00:00,800\nhello\n";
  // The three -map options fix the order of the streams as video, sound, subtitles. The expected
  // codec lists below are in that order.
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=1", "-i", File("words.srt"), "-map", "0", "-map", "1", "-map", "2",
                  "-c:v", "ffv1", "-c:a", "pcm_s16le", "-c:s", "srt"});
  MakeClip(File("flac.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=1", "-c:v", "ffv1", "-c:a", "flac"});
  struct Case {
    std::string output;
    std::vector<std::string> options;
    std::vector<std::string> codecs;  // of the output's streams, in order
    int notices;                      // lines on standard error
    std::string input = "clip.mkv";
  };
  // `notices` is the number of streams that had to be re-encoded, one line for each: none for a
  // copy into Matroska, sound and subtitles for mp4 and webm, subtitles alone for mov, which can
  // hold the PCM sound.
  const Case cases[] = {
      {"out.mkv", {}, {"ffv1", "pcm_s16le", "subrip"}, 0},  // copied as they are
      {"out.mp4", {}, {"h264", "aac", "mov_text"}, 2},       // mp4 holds neither
      {"out.webm", {}, {"vp9", "opus", "webvtt"}, 2},
      {"out.mov", {}, {"h264", "pcm_s16le", "mov_text"}, 1},
      {"quiet.mkv", {"--no-audio"}, {"ffv1"}, 0},
      {"flac.mp4", {}, {"h264", "aac"}, 1, "flac.mkv"},  // flac in MP4 is experimental to ffmpeg
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", "lighten", "-i", File(c.input), "-o", File(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // ffv1 is named for the two Matroska cases to match the lists above; the other containers show
    // the codec vfx picks by itself.
    if (c.output == "out.mkv" || c.output == "quiet.mkv") args.insert(args.end(), {"--codec", "ffv1"});
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << c.output << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.notices) << run.err;
    std::vector<std::string> codecs;
    for (const auto& stream : Streams(File(c.output))) codecs.push_back(stream["codec_name"]);
    EXPECT_EQ(codecs, c.codecs) << c.output;
  }
  // The sound itself is the input's: a copy decodes to the same samples.
  auto samples = [&](const std::string& path) {
    // The sound is decoded to plain samples before it is compared, because the two files may pack
    // the same stream differently.
    return RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"});
  };
  // Equality alone would also hold for two files without sound, so the next line demands that
  // there are samples.
  EXPECT_EQ(samples(File("out.mkv")), samples(clip));
  EXPECT_FALSE(samples(clip).empty());
}

// The probe module writes frameIndex and frameCount into its first two
// Pixels: every frame must carry its place in the whole clip, whether one
// process renders the range or several.
TEST_F(Footage, RangesKeepTheFrameTimesOfTheWholeClipInEveryWorker) {
  const std::string clip = File("clip.mkv");
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=8x6:rate=10:duration=2", "-c:v", "ffv1"});
  SavedRandomPicture(dir / "b.png", 8, 6, 5);
  struct Case {
    std::vector<std::string> options;
    uint32_t first, count;
  };
  // At 10 frames a second 1.5 s is frame 15, and 5 of the 20 remain. The parts fit cuts at 20 *
  // 1/3 = 6 and 20 * 2/3 = 13, rounded down, so part 2 is frames 6 to 12. With --start 10 the
  // remaining 10 frames are divided: 10 * 2/3 gives 6, so part 3 starts at 16 and has 4.
  const Case cases[] = {
      {{"--start", "3", "--frames", "5"}, 3, 5},
      {{"--start-time", "1.5"}, 15, 5},
      {{"--start-time", "0.2", "--duration", "0.5"}, 2, 5},
      {{"--part", "2/3"}, 6, 7},  // frames 6 to 12 of 20
      {{"--part", "3/3", "--start", "10"}, 16, 4},  // the last third of frames 10 to 19
  };
  for (const Case& c : cases) {
    // Three workers share 4, 5 or 7 frames unevenly, so some render one more than others; the
    // order and the numbering must be those of one process.
    for (const char* jobs : {"1", "3"}) {
      std::vector<std::string> args = {"render", ProbePath(), "-i", clip, "-i", File("b.png"), "-o", "-", "-j", jobs};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const VfxRun run = RunVfx(args, {}, true);
      ASSERT_EQ(run.status, 0) << run.err;
      // 8 * 6 = 48 pixels a frame. The size is asserted before frames are cut out of the output.
      ASSERT_EQ(run.out.size(), c.count * 48 * sizeof(Pixel)) << c.options[0] << " -j " << jobs;
      for (uint32_t k = 0; k < c.count; ++k) {
        const auto frame = FrameOfBytes(run.out, k, 48);
        // Pixel 0 carries the position in the whole clip, not in the range, and pixel 1 stays 20.
        // Keyframe times therefore do not change when only a piece is rendered.
        EXPECT_EQ(frame[0], c.first + k) << c.options[0] << " -j " << jobs;
        EXPECT_EQ(frame[1], 20u);
      }
    }
  }
  // Frames count from 0, so 19 is the last and 20 is the first number that has to be refused.
  const VfxRun past = RunVfx({"render", "lighten", "-i", clip, "-o", File("out.mkv"), "--start", "20"});
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.err, "vfx: --start 20 is past the last frame of " + clip + " (20 frames)\n");
}

#if !defined(_WIN32)  // the stand-in ffmpeg is a shell script
// -j decodes and probes each input once, in the run that starts the workers,
// and writes their frames in order through one encoder: every kind of output
// has the bytes one process writes. ffmpeg and ffprobe run through stand-ins
// that log their command lines, so the decoders and the probes are counted.
TEST_F(Footage, WorkersGiveTheBytesOfOneProcessFromOneDecoderAnInput) {
  const std::string clip = File("clip.mkv"), other = File("other.mkv");
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=48x32:rate=10:duration=2", "-f", "lavfi", "-i", "sine=d=2",
                  "-c:v", "libx264", "-c:a", "aac", "-shortest"});
  MakeClip(other, {"-f", "lavfi", "-i", "testsrc2=size=48x32:rate=10:duration=2,negate", "-c:v", "ffv1"});
  SavedRandomPicture(dir / "b.png", 48, 32, 7);
  std::string raw;
  for (uint32_t k = 0; k < 20; ++k) raw += RawBytes(vfxtest::RandomFrame(48, 32, 100 + k));

  const fs::path bin = dir / "bin", log = dir / "ffmpeg.log";
  fs::create_directories(bin);
  for (const std::string tool : {"ffmpeg", "ffprobe"}) {
    std::string path = RunTool({"sh", "-c", "command -v " + tool});
    // Cuts off the line end behind the path, which would otherwise break the script's exec line in
    // two.
    path.erase(path.find_last_not_of("\r\n") + 1);
    // The script appends its name and arguments as one line to the log and then replaces itself
    // with the real tool. Through exec there is no shell in between: vfx's signals and the exit
    // status go directly to and from the tool.
    std::ofstream(bin / tool) << "#!/bin/sh\necho \"" << tool << " $*\" >> '" << log.string() << "'\nexec '" << path
                              << "' \"$@\"\n";
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  // Counts the lines of the log that contain `what`; one line is one started process.
  auto count = [&](const std::string& what) {
    std::ifstream lines(log);
    int found = 0;
    for (std::string line; std::getline(lines, line);) found += line.find(what) != std::string::npos;
    return found;
  };

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // "-": raw frames; "%": a picture sequence
    int decoders;
    std::string input = {};
  };
  const Case cases[] = {
      {"a clip with its audio", {"render", "lighten", "-i", clip, "--set", "Brightness=0:-50,1000:50"}, "out.mp4", 1},
      {"fields, and a module with buffers of its own",
       {"render", "quicksoft", "-i", clip, "--fields", "--set", "Blur Factor=0:0,1000:8", "--codec", "ffv1"},
       "out.mkv", 1},
      {"a picture sequence", {"render", "lighten", "-i", clip, "--set", "Brightness=0:-50,1000:50"}, "%", 1},
      {"a piece", {"render", "lighten", "-i", clip, "--part", "2/3", "--set", "Brightness=0:-50,1000:50"}, "piece.mkv",
       1},
      {"a range as raw frames", {"render", "lighten", "-i", clip, "--start", "3", "--frames", "11"}, "-", 1},
      {"a clip and a still", {"render", "displace", "-i", clip, "-i", File("b.png")}, "out.mkv", 1},
      {"two clips", {"render", ProbePath(), "-i", clip, "-i", other}, "-", 2},
      {"a clip and raw frames",
       {"render", ProbePath(), "-i", clip, "-i", "-", "--size", "48x32", "--rate", "10", "--frames", "20"},
       "-",
       1,
       raw},
  };
  for (const Case& c : cases) {
    std::string one;
    int probes = 0;
    // One process comes first: its output and its number of probes are what the runs with 2 and 5
    // workers are measured against.
    for (const char* jobs : {"1", "2", "5"}) {
      const std::string tag = std::string("j") + jobs;
      const std::string output = c.output == "-"   ? "-"
                                 : c.output == "%" ? File(tag + "_%03d.png")
                                                   : File(tag + "-" + c.output);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", output, "-j", jobs, "-q"});
      // The log starts anew for each run, so the counts below belong to that run alone.
      fs::remove(log);
      const VfxRun run = RunVfx(args, c.input, true);
      ASSERT_EQ(run.status, 0) << c.what << " -j " << jobs << ": " << run.err;
      // One decoder for each clip among the inputs, whatever the number of workers. If every
      // worker decoded for itself, -j 5 would show five. Stills and raw frames add none.
      EXPECT_EQ(count("-f rawvideo"), c.decoders) << c.what << " -j " << jobs;
      // The workers take what this run probed.
      if (probes == 0) probes = count("ffprobe ");
      EXPECT_GT(probes, 0) << c.what;
      EXPECT_EQ(count("ffprobe "), probes) << c.what << " -j " << jobs;
      std::string bytes = run.out;
      if (c.output == "%")
        for (const std::string& name : FolderNames(dir))
          if (name.rfind(tag + "_", 0) == 0) bytes += FileBytes(dir / name) + "|";
      if (c.output != "-" && c.output != "%") bytes = FileBytes(output);
      if (one.empty()) {
        one = bytes;
        // The reference must be larger than 48 * 32 = 1536 bytes, so that empty or stunted outputs
        // cannot agree with each other.
        ASSERT_GT(one.size(), 48u * 32) << c.what;
      }
      EXPECT_TRUE(bytes == one) << c.what << ": -j " << jobs << " differs from -j 1";
    }
  }
  // A clip rendered whole is decoded by a decoder started before its frames
  // were counted: the same bytes as the same frames asked for as a range.
  const VfxRun range = RunVfx({"render", "lighten", "-i", clip, "--set", "Brightness=0:-50,1000:50", "--start", "0",
                               "--frames", "20", "-o", File("range.mp4"), "-j", "5", "-q"});
  ASSERT_EQ(range.status, 0) << range.err;
  // Compared with the first case's output, which has the same clip, the same settings and the same
  // default codec.
  EXPECT_TRUE(FileBytes(File("range.mp4")) == FileBytes(File("j1-out.mp4")));
  // Puts back the PATH of before, as the tests that follow use the same environment.
  setenv("PATH", oldPath.c_str(), 1);
  // The pictures of a sequence, the frames of a range and the whole clip's frame times came through.
  const std::vector<std::string> names = FolderNames(dir);
  // Only the picture sequence puts an underscore behind the tag; the other outputs of that run
  // begin with "j5-".
  const auto isFive = [](const std::string& name) { return name.rfind("j5_", 0) == 0; };
  EXPECT_EQ(std::count_if(names.begin(), names.end(), isFive), 20);
  EXPECT_EQ(FrameTimes(File("j5-out.mp4")), FrameTimes(File("j1-out.mp4")));
  EXPECT_EQ(FrameTimes(File("j5-out.mp4")).size(), 20u);
}
#endif

TEST_F(Footage, PartsRunByGnuParallelJoinIntoTheSingleRun) {
  if (std::system("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs GNU parallel (Debian: parallel)";
  const std::string clip = File("clip.mkv");
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=2", "-c:v", "ffv1"});
  // One command line is shared by the parts and by the single run, so only the output name and
  // --part differ. -j 1 keeps each part to one process, as parallel already starts several.
  const std::vector<std::string> render = {VfxPath(), "render", "lighten", "-i", clip, "--codec", "ffv1", "-j", "1",
                                           "--set", "Brightness=0:-50,1000:50"};
  // parallel -q quotes every word of the command: no shell reads the names.
  std::vector<std::string> argv = {"parallel", "--will-cite", "-q"};
  argv.insert(argv.end(), render.begin(), render.end());
  // parallel puts 1, 2 and 3 in the place of {}, in the part as well as in the file name, and may
  // run the jobs in any order. The order of the pieces is then given to join by hand.
  argv.insert(argv.end(), {"--part", "{}/3", "-o", File("piece{}.mkv"), ":::", "1", "2", "3"});
  RunTool(argv);
  const VfxRun join = RunVfx({"join", File("piece1.mkv"), File("piece2.mkv"), File("piece3.mkv"), "-o", File("joined.mkv")});
  ASSERT_EQ(join.status, 0) << join.err;
  // The first word is the path of the program, which RunVfx adds itself.
  std::vector<std::string> single(render.begin() + 1, render.end());
  single.insert(single.end(), {"-o", File("single.mkv")});
  ASSERT_EQ(RunVfx(single).status, 0);
  const std::string whole = DecodeToBgra(File("single.mkv"));
  // 20 frames of 32 x 24 pixels with 4 bytes each: the single run is complete before it serves as
  // the reference.
  EXPECT_EQ(whole.size(), 20u * 32 * 24 * 4);
  EXPECT_EQ(DecodeToBgra(File("joined.mkv")), whole);
  EXPECT_EQ(FrameTimes(File("joined.mkv")), FrameTimes(File("single.mkv")));

  const VfxRun missing = RunVfx({"join", File("piece1.mkv"), File("none.mkv"), "-o", File("x.mkv")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "vfx: cannot open " + File("none.mkv") + ": No such file or directory\n");
  const VfxRun over = RunVfx({"join", File("piece1.mkv"), File("piece2.mkv"), "-o", File("piece2.mkv")});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "vfx: the output " + File("piece2.mkv") + " is also a piece; choose another output name\n");
  // The two refused joins leave no x.mkv, and piece2.mkv, which was named as an output, is still
  // there.
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"clip.mkv", "joined.mkv", "piece1.mkv", "piece2.mkv",
                                                        "piece3.mkv", "single.mkv"}));
}

// Which codec each container gets, with and without alpha in the frames,
// and what is refused: one row per case.
TEST_F(Footage, CodecsByContainerKeepAlphaOrRefuse) {
  // A picture whose alpha falls from left to right, and an opaque one.
  MakeClip(File("alpha.png"), {"-f", "lavfi", "-i", "testsrc2=size=16x16,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                                                   "b='b(X,Y)':a='255-X*15'", "-frames:v", "1"});
  // Without an alpha channel at all, in contrast to the picture above, whose alpha goes from 255
  // in the first column to 255 - 15 * 15 = 30 in the last.
  MakeClip(File("opaque.png"), {"-f", "lavfi", "-i", "testsrc2=size=16x16", "-frames:v", "1"});
  // Made by scaling an even picture down to 17 x 15, sides that cannot be halved for 4:2:0 chroma.
  MakeClip(File("odd.png"), {"-f", "lavfi", "-i", "testsrc2=size=18x16,scale=17:15", "-frames:v", "1"});
  struct Case {
    // One row of the table. With a codec the file must be written with that codec and pixel
    // format, and standard error must be exactly `said`. Without one the run must fail, and
    // `refusal` is the start of its message.
    std::string input, output;
    std::vector<std::string> options;
    std::string codec, pixelFormat;  // codec empty: refused with `refusal` at the start of the message
    bool alphaKept;
    std::string refusal;
    std::string said = "";  // on standard error when written
  };
  const std::string odd = "vfx: 17x15 has an odd side, which libx264 cannot code as yuv420p: writing yuv444p, which "
                          "keeps every pixel but which browsers and many players do not play; for those, make both "
                          "sides even (with a crop) first\n";
  const std::string flatten = "flatten them with --background COLOUR or write a file that keeps alpha: prores_ks in "
                              ".mov, libvpx-vp9 in .webm, ffv1 in .mkv";
  const Case cases[] = {
      {"opaque.png", "a.mp4", {}, "h264", "yuv420p", false, ""},
      {"opaque.png", "a.mov", {}, "h264", "yuv420p", false, ""},
      {"opaque.png", "b.mov", {"--codec", "libx264"}, "h264", "yuv420p", false, ""},
      {"opaque.png", "a.webm", {}, "vp9", "yuv420p", false, ""},
      {"opaque.png", "b.webm", {"--codec", "libvpx"}, "vp8", "yuv420p", false, ""},
      {"alpha.png", "c.mov", {}, "prores", "yuva444p12le", true, ""},
      {"alpha.png", "c.webm", {}, "vp9", "yuv420p", true, ""},
      {"alpha.png", "d.webm", {"--codec", "libvpx"}, "vp8", "yuv420p", true, ""},
      {"alpha.png", "c.mkv", {}, "ffv1", "bgra", true, ""},
      {"alpha.png", "e.mp4", {"--codec", "libx264", "--background", "white"}, "h264", "yuv420p", false, ""},
      {"alpha.png", "c.mp4", {}, "", "", false, "the frames have transparent pixels, which a .mp4 file cannot keep; " + flatten},
      {"alpha.png", "d.mp4", {"--codec", "libx264"}, "", "", false,
       "the frames have transparent pixels, which libx264 in a .mp4 file cannot keep; " + flatten},
      {"opaque.png", "f.mp4", {"--codec", "ffv1"}, "", "", false, "a .mp4 file cannot hold ffv1 video; it holds libx264"},
      {"opaque.png", "g.mkv", {"--codec", "nosuchcodec"}, "", "", false,
       "cannot write " + File("g.mkv") + ": this ffmpeg has no encoder called nosuchcodec (ffmpeg -encoders lists those it has)\n"},
      {"opaque.png", "g.mp4", {"--codec", "nosuchcodec"}, "", "", false,
       "cannot write " + File("g.mp4") + ": this ffmpeg has no encoder called nosuchcodec (ffmpeg -encoders lists those it has)\n"},
      // Odd sides: every pixel kept, in 4:4:4 where H.264 has no 4:2:0 for them, and that said.
      {"odd.png", "h.mp4", {}, "h264", "yuv444p", false, "", odd},
      {"odd.png", "h.mov", {}, "h264", "yuv444p", false, "", odd},
      {"odd.png", "h.webm", {}, "vp9", "yuv420p", false, ""},
      {"odd.png", "h.avi", {}, "mpeg4", "yuv420p", false, ""},
      // GIF keeps one transparent colour, said, or is flattened when told.
      {"alpha.png", "a.gif", {}, "gif", "bgra", true, "",
       "vfx: a .gif file keeps one transparent colour: pixels less than half opaque become transparent, the others "
       "opaque; --background COLOUR flattens them onto a colour instead\n"},
      {"alpha.png", "b.gif", {"--background", "white"}, "gif", "bgra", false, ""},
      {"opaque.png", "c.gif", {}, "gif", "bgra", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"render", "lighten", "-i", File(c.input), "-o", File(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args);
    // A refusal comes before anything is written: status 2, a single line, and no file under the
    // output's name.
    if (c.codec.empty()) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err.rfind("vfx: " + c.refusal, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(fs::exists(dir / c.output));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.said);
    const auto stream = Streams(File(c.output))[0];
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["pix_fmt"], c.pixelFormat);
    // ffprobe reports WebM video with alpha as yuv420p, as the alpha is stored beside the picture.
    // ffmpeg's built-in decoders for VP8 and VP9 leave it out, so the libvpx ones are asked for,
    // or the alpha would seem lost.
    const std::string decoder = c.codec == "vp9" ? "libvpx-vp9" : c.codec == "vp8" ? "libvpx" : "";
    const std::string frame = DecodeToBgra(File(c.output), decoder);
    const Picture input = vfxcli::ReadImage(File(c.input));
    ASSERT_EQ(frame.size(), PixelCount(input.height, input.width) * 4);
    bool transparent = false;
    // The fourth byte of each bgra pixel is its alpha. The source falls by 15 a column, so from
    // column 4 on, at 255 - 60 = 195, it is below 200; one such pixel is enough. Flattened and
    // opaque files stay at 255.
    for (size_t i = 3; i < frame.size(); i += 4) transparent = transparent || static_cast<uint8_t>(frame[i]) < 200;
    EXPECT_EQ(transparent, c.alphaKept);
  }
  // Flattened onto white: a pixel of alpha a shows a parts colour, the rest white.
  const std::string white = DecodeToBgra(File("e.mp4"));
  // Pixel 15 of the first row, whose alpha was 30: about 88 % of it is the white background, so
  // each channel is at least near 225. A black background would leave it dark.
  EXPECT_GT(static_cast<uint8_t>(white[4 * 15]), 200);  // the right edge is nearly transparent: white
}

TEST_F(Footage, RotatedClipsComeOutUpright) {
  // 4:4:4, so that turning before or after the conversion to bgra is the same.
  MakeClip(File("plain.mp4"), {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=0.3", "-c:v", "libx264",
                               "-pix_fmt", "yuv444p"});
  // Copies the stream without coding it again and only adds the rotation, so both clips hold the
  // same pictures.
  MakeClip(File("phone.mp4"), {"-i", File("plain.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  // Makes sure that this ffmpeg really stored the rotation. If it did not, both clips would be the
  // same and the test would say nothing.
  ASSERT_NE(Streams(File("phone.mp4"))[0].dump().find("\"rotation\""), std::string::npos);
  for (const char* clip : {"phone.mp4", "plain.mp4"}) {
    const VfxRun run = RunVfx({"render", "lighten", "-i", File(clip), "-o", File(std::string("out-") + clip + ".mkv"),
                               "--codec", "ffv1"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const auto stream = Streams(File("out-phone.mp4.mkv"))[0];
  // The sides of the 32 x 24 clip have changed places.
  EXPECT_EQ(stream["width"], 24);
  EXPECT_EQ(stream["height"], 32);
  EXPECT_FALSE(stream.contains("side_data_list"));  // turned once, not again by the player
  // The frames the effect saw were the upright picture: the plain clip's, turned
  // as ffmpeg's players turn this display matrix (a quarter counter-clockwise).
  EXPECT_EQ(DecodeToBgra(File("out-phone.mp4.mkv")),
            RunTool({"ffmpeg", "-v", "error", "-i", File("out-plain.mp4.mkv"), "-vf", "transpose=cclock", "-f",
                     "rawvideo", "-pix_fmt", "bgra", "-"}));
}

TEST_F(Footage, VariableFrameTimesPassThrough) {
  // Gaps that grow frame by frame: 0, 0.1, 0.2, 0.4, 0.5, 0.8 ... seconds.
  MakeClip(File("vfr.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-vf",
                             "setpts='(N+N*N/8)/10/TB'", "-vsync", "passthrough", "-c:v", "ffv1"});
  // The times as stored in the file are the reference, not those of the formula: the container's
  // time base has already rounded them.
  const std::vector<double> times = FrameTimes(File("vfr.mkv"));
  ASSERT_EQ(times.size(), 10u);
  ASSERT_NE(times[3] - times[2], times[2] - times[1]);  // the fixture is variable
  // Two containers with different clocks; both have to give back the very same times.
  for (const char* out : {"out.mp4", "out.mkv"}) {
    ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("vfr.mkv"), "-o", File(out)}).status, 0);
    EXPECT_EQ(FrameTimes(File(out)), times) << out;
    // The duration also includes how long the last frame stays, which no following frame tells. It
    // is allowed to differ by half a frame at 10 a second.
    EXPECT_NEAR(Duration(File(out)), Duration(File("vfr.mkv")), 0.05) << out;
  }
}

TEST_F(Footage, FramesLargerThanTheEncodersProbeKeepTheirRateAndDurations) {
  // 1280 x 1024 bgra is over the 5 MB that ffmpeg reads to learn a stream's
  // rate: the encoder used to code such frames without it (HD and larger),
  // writing packets without durations and a wrong average rate.
  MakeClip(File("big.mkv"), {"-f", "lavfi", "-i", "color=c=gray:size=1280x1024:rate=25:duration=0.4", "-c:v", "ffv1"});
  // One frame has 1280 * 1024 * 4 = 5242880 bytes. 0.4 s at 25 a second are 10 frames, the number
  // of lines expected from the packets below.
  for (const char* out : {"out.mp4", "out.mkv"}) {
    ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("big.mkv"), "-o", File(out)}).status, 0);
    const nlohmann::json video = Streams(File(out))[0];
    EXPECT_EQ(video["avg_frame_rate"], "25/1") << out;
    const std::string durations = RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=duration_time", "-of", "csv=p=0", File(out)});
    // Each packet has to carry its own length of 1/25 s = 0.04 s. Players and joins use it, and a
    // missing one would be printed as N/A.
    EXPECT_EQ(durations, "0.040000\n0.040000\n0.040000\n0.040000\n0.040000\n0.040000\n0.040000\n0.040000\n"
                         "0.040000\n0.040000\n") << out;
  }
}

TEST_F(Footage, IdentityRenderOfBt709LimitedKeepsColoursAndTags) {
  struct Case {
    const char* pixelFormat;
    const char* size;
    double outliers;  // share of values allowed beyond 2 levels
  };
  // 4:2:0 chroma at a saturated colour edge can mean a colour outside
  // bgra's range, which is clipped: a few values there are allowed out
  // (about 0.3% of this picture's).
  for (const Case c : {Case{"yuv444p", "64x48", 0.0}, Case{"yuv420p", "320x240", 0.01}}) {
    SCOPED_TRACE(c.pixelFormat);
    const std::string in = File(std::string(c.pixelFormat) + ".mkv"), out = File(std::string(c.pixelFormat) + "-out.mkv");
    MakeClip(in, {"-f", "lavfi", "-i", std::string("testsrc2=size=") + c.size + ":rate=10:duration=0.5", "-vf",
                  std::string("scale=out_color_matrix=bt709:out_range=tv,format=") + c.pixelFormat, "-colorspace",
                  "bt709", "-color_range", "tv", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "ffv1"});
    // A brightness of 0 leaves the pixels as they are, so any difference comes from the way into
    // bgra and back.
    const VfxRun run = RunVfx({"render", "lighten", "-i", in, "-o", out, "--codec", "ffv1", "--set", "Brightness=0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto inStream = Streams(in)[0], outStream = Streams(out)[0];
    for (const char* tag : {"pix_fmt", "color_space", "color_range", "color_transfer", "color_primaries"})
      EXPECT_EQ(outStream[tag], inStream[tag]) << tag;
    // Compared as players show them: every channel within 1 on average and 2 at most.
    auto rgb = [&](const std::string& path) {
      // Both files are converted to RGB by the same ffmpeg, which follows their tags. An output
      // with right values and a wrong tag would therefore differ here as well.
      return RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    };
    const std::string a = rgb(in), b = rgb(out);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(b.size(), a.size());
    for (size_t channel = 0; channel < 3; ++channel) {
      double sum = 0;
      size_t beyond = 0;
      for (size_t i = channel; i < a.size(); i += 3) {
        // The bytes are taken as unsigned before subtracting, since char may be signed and 200
        // would then count as -56. The subtraction itself is done in int, so it can go below zero
        // before abs.
        const int d = std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
        sum += d;
        beyond += d > 2;
      }
      // Each channel has a third of the bytes, hence the division by size / 3. Channels are judged
      // one by one, because a colour shift in one of them could hide in the average of all three.
      EXPECT_LE(sum / (a.size() / 3), 1.0) << "channel " << channel;
      EXPECT_LE(static_cast<double>(beyond) / (a.size() / 3), c.outliers) << "channel " << channel;
    }
  }
}

// Colours as ffmpeg itself decodes the input: untagged clips as players
// guess them (BT.601 up to standard definition, BT.709 above), full-range
// clips at full range, and every video output tagged with what it holds.
TEST_F(Footage, ColoursAreReadAsPlayersShowThemAndOutputsSayWhatTheyHold) {
  const std::string red = "color=c=0xED333B:size=64x48:rate=10:duration=0.2,format=yuva444p10le,"
                          "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='64+X*2'";
  const std::string bars = "testsrc2=size=320x240:rate=10:duration=0.2";
  const std::string hd = "testsrc2=size=1280x720:rate=10:duration=0.1,scale=out_color_matrix=bt709:out_range=tv";
  struct Case {
    std::string clip;
    std::vector<std::string> make;  // ffmpeg's arguments for the clip
    std::string output;
    std::vector<std::string> tags;  // the output's color_space, color_range, color_primaries, color_transfer
    std::string reference = "";     // the file ffmpeg decodes for the colours; empty: the clip
    double within = 1.0;            // levels on average over every channel (H.264's own loss is about 2)
  };
  // Color matrix, range, primaries and transfer of standard-definition video in this order: what
  // vfx has to write when it has read an untagged small clip as BT.601.
  const std::vector<std::string> sd = {"smpte170m", "tv", "smpte170m", "smpte170m"};
  // The order of the cases counts: an empty `make` reuses the clip that the case before it made
  // under the same name. Empty `tags` belong to picture outputs, which are compared only by their
  // colours.
  const Case cases[] = {
      {"prores.mov", {"-f", "lavfi", "-i", red, "-c:v", "prores_ks", "-profile:v", "4444"}, "prores-out.mov", sd},
      {"prores.mov", {}, "prores-out.png", {}},
      {"h264.mp4", {"-f", "lavfi", "-i", bars, "-c:v", "libx264", "-pix_fmt", "yuv420p"}, "h264-out.mp4", sd, "", 3.0},
      {"h264.mp4", {}, "h264-out.png", {}},
      {"full.mkv", {"-f", "lavfi", "-i", bars + ",scale=out_range=pc", "-c:v", "libx264", "-pix_fmt", "yuv444p",
                    "-color_range", "pc"}, "full-out.mkv", {"smpte170m", "pc", "smpte170m", "smpte170m"}, "", 4.0},
      {"full.mkv", {}, "full-out.png", {}},
      {"untagged-hd.mkv", {"-f", "lavfi", "-i", hd, "-c:v", "ffv1", "-pix_fmt", "yuv420p"}, "hd-out.png", {},
       "tagged-hd.mkv"},
  };
  // The same frames as the untagged HD clip, but with the tags written down. ffmpeg then decodes
  // them as BT.709, which is how players take an untagged clip of that size, so this file shows
  // the expected colours.
  MakeClip(File("tagged-hd.mkv"), {"-f", "lavfi", "-i", hd, "-c:v", "ffv1", "-pix_fmt", "yuv420p", "-colorspace",
                                   "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  auto rgb = [&](const std::string& path) {
    return RunTool({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    if (!c.make.empty()) MakeClip(File(c.clip), c.make);
    const VfxRun run = RunVfx({"render", "lighten", "-i", File(c.clip), "-o", File(c.output), "--set", "Brightness=0",
                               "--frames", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (!c.tags.empty()) {
      const auto stream = Streams(File(c.output))[0];
      EXPECT_EQ((std::vector<std::string>{stream.value("color_space", ""), stream.value("color_range", ""),
                                          stream.value("color_primaries", ""), stream.value("color_transfer", "")}),
                c.tags);
    }
    // Only the first frame of each is decoded, matching the single frame that vfx renders;
    // otherwise the sizes would differ.
    const std::string a = rgb(File(c.reference.empty() ? c.clip : c.reference)), b = rgb(File(c.output));
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(b.size(), a.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
    // The limit is an average over all bytes, and it is wider for H.264 outputs, whose coding
    // alone changes the values.
    EXPECT_LE(sum / a.size(), c.within);
  }
}

// HDR side data as ffprobe reads it from a file's first video frame (where
// HEVC and AV1 carry it) or its stream (where containers do): each field
// of the mastering display and content light levels, as numbers.
std::map<std::string, double> HdrSideData(const std::string& path) {
  const auto probed =
      nlohmann::json::parse(RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                     "-show_entries", "stream_side_data:frame_side_data", "-of", "json", path}));
  std::map<std::string, double> fields;
  for (const char* section : {"streams", "frames"})
    for (const auto& owner : probed.value(section, nlohmann::json::array()))
      for (const auto& side : owner.value("side_data_list", nlohmann::json::array())) {
        const std::string type = side.value("side_data_type", "");
        // Other side data, such as a display matrix, is passed over. The two kinds do not share
        // field names, so they fit in one map; a value found both in the stream and in the frame
        // is stored under one key and counts once.
        if (type != "Mastering display metadata" && type != "Content light level metadata") continue;
        for (const auto& [key, value] : side.items()) {
          if (key == "side_data_type") continue;
          if (value.is_number()) {
            fields[key] = value.get<double>();
          } else {
            // ffprobe prints fractions as text: "34000/50000" becomes 0.68. Dividing makes files
            // comparable that store the same value with different denominators. Text without a
            // slash is divided by 1.
            const std::string text = value.get<std::string>();
            const size_t slash = text.find('/');
            const double denominator = slash == std::string::npos ? 1 : std::stod(text.substr(slash + 1));
            fields[key] = std::stod(text.substr(0, slash)) / denominator;
          }
        }
      }
  return fields;
}

// A 10-bit PQ/BT.2020 HEVC clip with its mastering display and content
// light levels: kept where the output's encoder writes them, and what is
// lost (the bits past 8, metadata the output cannot hold) said once.
TEST_F(Footage, HdrMetadataIsKeptWhereTheOutputHoldsItAndWhatIsLostIsSaid) {
  const std::string hdr = File("hdr.mkv");
  MakeClip(hdr, {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10:duration=0.3", "-pix_fmt", "yuv420p10le", "-c:v",
                 "libx265", "-x265-params",
                 "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):"
                 "max-cll=1000,400",
                 "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
  MakeClip(File("deep.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10:duration=0.3", "-pix_fmt",
                              "yuv422p10le", "-c:v", "prores_ks"});
  MakeClip(File("plain.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10:duration=0.3", "-c:v", "ffv1"});
  const std::map<std::string, double> original = HdrSideData(hdr);
  // Ten values describe the mastering display: x and y of three primaries and of the white point,
  // and the lowest and highest luminance. The content light level adds two.
  ASSERT_EQ(original.size(), 12u);  // the fixture has both
  ASSERT_EQ(original.at("max_content"), 1000);

  const std::string deep = "vfx: " + hdr + " is a 10-bit video; the effects get it as 8-bit RGBA\n";
  // The message names what cannot hold the data and a codec that can. For WebM that is libsvtav1,
  // as the container does not take HEVC; elsewhere it is libx265.
  auto lost = [&](const std::string& holder, const std::string& keeper = "libx265") {
    return "vfx: the HDR metadata of " + hdr + " (mastering display and content light levels) is left out: " + holder +
           " cannot hold it; a video written with --codec " + keeper + " keeps it\n";
  };
  struct Case {
    std::string input;
    std::vector<std::string> options;
    std::string output;
    bool kept;            // the output's side data is the clip's
    std::string message;  // standard error
  };
  // Covers the places where the metadata can be stored, by encoder and by container, and those
  // where it is lost. deep.mkv has more than 8 bits and no HDR data, so it gets only the first
  // message; plain.mkv has neither and gets none.
  const Case cases[] = {
      {"hdr.mkv", {}, "x264.mp4", false, deep + lost("libx264")},
      {"hdr.mkv", {"--codec", "libx265"}, "x265.mp4", true, deep},
      {"hdr.mkv", {"--codec", "libx265", "-j", "2"}, "x265.mkv", true, deep},  // said once with workers too
      {"hdr.mkv", {"--codec", "libx265"}, "x265.ts", true, deep},
      {"hdr.mkv", {"--codec", "libsvtav1"}, "av1.webm", true, deep},
      {"hdr.mkv", {}, "vp9.webm", false, deep + lost("libvpx-vp9", "libsvtav1")},
      {"hdr.mkv", {"--codec", "prores_ks"}, "prores.mov", false, deep + lost("prores_ks")},
      {"hdr.mkv", {"--frame", "0"}, "still.png", false, deep + lost("a .png file")},
      {"deep.mkv", {"--codec", "ffv1"}, "deep-out.mkv", false,
       "vfx: " + File("deep.mkv") + " is a 10-bit video; the effects get it as 8-bit RGBA\n"},
      {"plain.mkv", {"--codec", "libx265"}, "plain-out.mkv", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"render", "lighten", "-i", File(c.input), "-o", File(c.output), "--set",
                                     "Brightness=0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole of standard error is compared, so a notice repeated by each worker of -j 2 would
    // fail.
    EXPECT_EQ(run.err, c.message);
    const std::map<std::string, double> kept = HdrSideData(File(c.output));
    // Nothing may be left rather than a part: half of the metadata would mislead a player.
    if (!c.kept) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    EXPECT_EQ(kept.size(), original.size());
    // Leaves before the loop below, where looking up a missing field would throw.
    if (kept.size() != original.size()) continue;
    // AV1 counts chromaticity in 1/65536 and luminance in 1/256 or 1/16384.
    for (const auto& [key, value] : original) EXPECT_NEAR(kept.at(key), value, 1e-4 * std::max(value, 1.0)) << key;
    // The colour tags go along.
    const auto stream = Streams(File(c.output))[0];
    EXPECT_EQ(stream.value("color_transfer", ""), "smpte2084");
    EXPECT_EQ(stream.value("color_primaries", ""), "bt2020");
  }
}

// A transport stream's clock rarely starts at 0: the output starts when
// its clip starts where its container can, with the frames' spacing.
TEST_F(Footage, OutputsStartWhenTheirClipStarts) {
  const std::string ts = File("late.ts");
  MakeClip(ts, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25:duration=1", "-f", "lavfi", "-i", "sine=duration=1",
                "-c:v", "libx264", "-c:a", "aac", "-output_ts_offset", "10"});
  const std::vector<double> times = FrameTimes(ts);
  ASSERT_EQ(times.size(), 25u);
  const auto format = nlohmann::json::parse(
      RunTool({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "json", ts}));
  const double start = std::stod(format["format"]["start_time"].get<std::string>());
  // Shows that the fixture is what it should be, a clip whose first time is far from 0.
  ASSERT_GT(start, 11.0);  // the muxer's own delay on top of the offset
  char startText[32];
  // Three decimals, the form in which vfx's message gives the start.
  std::snprintf(startText, sizeof startText, "%.3f", start);
  // Shifts a list of times so that its first is `at`, with all distances kept. The expected output
  // of each case is made with it from the times of the clip.
  auto starting = [](std::vector<double> times, double at) {
    const double first = times.front();
    for (double& t : times) t = t - first + at;
    return times;
  };
  struct Case {
    std::string output;
    std::vector<std::string> options;
    std::vector<double> times;  // the output's frames
    std::string message;
  };
  const std::vector<std::string> silent = {"--no-audio"};
  // Containers that can start late have to begin at the clip's start. AVI cannot, so its frames
  // begin at 0 and a message says by how much they moved.
  const Case cases[] = {
      {"out.ts", silent, starting(times, start), ""},
      {"out.mp4", silent, starting(times, start), ""},
      {"out.mkv", {}, starting(times, start), ""},  // the sound comes along, in step
      {"out.mov", silent, starting(times, start), ""},
      // A range starts when the clip starts, not after a gap.
      {"range.mkv", {"--no-audio", "--start", "5", "--frames", "5"},
       starting(std::vector<double>(times.begin() + 5, times.begin() + 10), start), ""},
      {"out.avi", silent, starting(times, 0),
       "vfx: " + ts + " starts at " + startText +
           " s, but a .avi file starts at 0: the output's frames are shown that much earlier\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"render", "lighten", "-i", ts, "-o", File(c.output)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.message);
    const std::vector<double> out = FrameTimes(File(c.output));
    ASSERT_EQ(out.size(), c.times.size());
    // One millisecond of tolerance, as Matroska rounds its times to that unit and the transport
    // stream counts in 1/90000 s.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.times[i], 1e-3) << i;
  }
  // The sound keeps its place before the first picture.
  const auto streams = Streams(File("out.mkv"));
  ASSERT_EQ(streams.size(), 2u);
  // How far the first picture comes after the first sound in the source. The same distance is
  // looked for in the output, where the absolute times may be shifted.
  const double lead = times.front() - std::stod(Streams(ts)[1]["start_time"].get<std::string>());  // of the video
  auto startOf = [](const nlohmann::json& stream) { return std::stod(stream["start_time"].get<std::string>()); };
  EXPECT_NEAR(startOf(streams[0]) - startOf(streams[1]), lead, 0.03);
}

TEST_F(Footage, InterlacedClipsRenderByFieldsInTheirOwnOrderAndStayInterlaced) {
  for (const char* order : {"tff", "bff"}) {
    MakeClip(File(std::string(order) + ".mkv"), {"-f", "lavfi", "-i", "testsrc2=size=16x32:rate=25:duration=0.12", "-vf",
                                                 std::string("setfield=") + order, "-flags", "+ildct+ilme", "-c:v",
                                                 "libx264", "-pix_fmt", "yuv420p"});
  }
  MakeClip(File("progressive.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=16x32:rate=25:duration=0.12", "-c:v", "ffv1"});
  SavedRandomPicture(dir / "b.png", 16, 32, 5);  // interlaced H.264 is coded in 32-row pairs
  struct Case {
    std::string clip;
    std::vector<std::string> options;
    uint32_t flags;  // what the module is given
  };
  // Without options the order is taken from the clip. Top first is the frame's own order and sets
  // only RF_FIELDS; bottom first adds RF_FIELD_ORDER. An explicit order wins over the clip's, and
  // --fields off clears both.
  const Case cases[] = {
      {"tff.mkv", {}, RF_FIELDS},  // top field first: the plug-in frame's own order
      {"bff.mkv", {}, RF_FIELDS | RF_FIELD_ORDER},
      {"bff.mkv", {"--field-order", "top"}, RF_FIELDS},
      {"tff.mkv", {"--fields", "off"}, 0},
      {"progressive.mkv", {}, 0},
      {"progressive.mkv", {"--fields", "--field-order", "bottom"}, RF_FIELDS | RF_FIELD_ORDER},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render", ProbePath(), "-i", File(c.clip), "-i", File("b.png"), "-o", "-", "-j", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const VfxRun run = RunVfx(args, {}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    // 0.12 s at 25 a second are 3 frames of 16 * 32 = 512 pixels.
    ASSERT_EQ(run.out.size(), 3u * 512 * sizeof(Pixel)) << c.clip;
    // Pixel 2 holds the flags that the probe module was given. Two workers render these frames, so
    // it is also checked that each of them gets the clip's field order.
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(FrameOfBytes(run.out, k, 512)[2], c.flags) << c.clip << " frame " << k;
  }
  // An order for fields that are switched off contradicts itself, so it is refused instead of
  // being ignored.
  const VfxRun refused = RunVfx({"render", "lighten", "-i", File("tff.mkv"), "-o", File("x.mkv"), "--fields", "off",
                                 "--field-order", "top"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "vfx: --field-order top orders the fields of a field render; add --fields instead of --fields off\n");

  // The output is flagged interlaced, in the order rendered.
  auto topFieldFirst = [&](const std::string& path) {
    const auto frames = nlohmann::json::parse(RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                       "frame=interlaced_frame,top_field_first", "-of", "json", path}))["frames"];
    std::vector<int> flags;
    // Puts two flags into one number: 1 * (1 + 1) = 2 for top first, 1 * (1 + 0) = 1 for bottom
    // first, and 0 for a progressive frame whatever its order flag says.
    for (const auto& frame : frames) flags.push_back(frame["interlaced_frame"].get<int>() * (1 + frame["top_field_first"].get<int>()));
    return flags;  // 2: top first, 1: bottom first, 0: progressive
  };
  for (const char* out : {"tff-out.mp4", "tff-out.mkv"}) {
    ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("tff.mkv"), "-o", File(out)}).status, 0);
    EXPECT_EQ(topFieldFirst(File(out)), (std::vector<int>{2, 2, 2})) << out;
  }
  ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("bff.mkv"), "-o", File("bff-out.mkv")}).status, 0);
  EXPECT_EQ(topFieldFirst(File("bff-out.mkv")), (std::vector<int>{1, 1, 1}));
  ASSERT_EQ(RunVfx({"render", "lighten", "-i", File("progressive.mkv"), "-o", File("p-out.mkv")}).status, 0);
  EXPECT_EQ(topFieldFirst(File("p-out.mkv")), (std::vector<int>{0, 0, 0}));
}

TEST_F(Footage, StillsOutOfClipsAndPictureSequencesInAndOut) {
  const std::string clip = File("clip.mkv");
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=8x6:rate=10:duration=2", "-c:v", "ffv1"});
  SavedRandomPicture(dir / "b.png", 8, 6, 5);
  // One frame of a clip keeps its place in the clip (frameIndex, frameCount).
  for (const auto& [option, value, index] : {std::tuple{"--frame", "7", 7u}, std::tuple{"--start-time", "1.0", 10u}}) {
    // Both options choose one frame, by number or by time; at 10 frames a second, 1.0 s is frame
    // 10. The module must see that number and the clip's 20 frames, so an animated value is the
    // one the whole clip would have there.
    const VfxRun run = RunVfx({"render", ProbePath(), "-i", clip, "-i", File("b.png"), "-o", File("still.png"), option, value});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pixels = vfxcli::ReadImage(File("still.png")).pixels;
    EXPECT_EQ(pixels[0], index) << option;
    EXPECT_EQ(pixels[1], 20u) << option;
  }
  const VfxRun past = RunVfx({"render", "lighten", "-i", clip, "-o", File("x.png"), "--frame", "20"});
  EXPECT_EQ(past.err, "vfx: --frame of a video expects a frame number from 0 to 19, got \"20\"\n");
  // Twenty frames do not fit into one PNG. vfx does not pick one silently: it refuses and names
  // the option that does.
  const VfxRun many = RunVfx({"render", "lighten", "-i", clip, "-o", File("x.png")});
  EXPECT_EQ(many.status, 2);
  EXPECT_NE(many.err.find("pick one frame with --frame I"), std::string::npos) << many.err;

  // A sequence of pictures with alpha in, numbered as ffmpeg numbers them,
  // comes out as a sequence with every pixel kept (lighten at 0 changes nothing).
  fs::create_directory(dir / "in");
  std::vector<Picture> pictures;
  // The names begin with 1 and have four digits, as the pattern %04d expects; k is also the seed,
  // so the three pictures differ.
  for (int k = 1; k <= 3; ++k)
    pictures.push_back(SavedRandomPicture(dir / "in" / ("in_" + std::string(k < 10 ? "000" : "00") + std::to_string(k) + ".png"), 8, 6, k));
  const std::string inPattern = (dir / "in" / "in_%04d.png").string();
  const VfxRun sequence = RunVfx({"render", "lighten", "-i", inPattern, "-o", File("out_%02d.png"), "--rate", "5"});
  ASSERT_EQ(sequence.status, 0) << sequence.err;
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(vfxcli::ReadImage(File("out_0" + std::to_string(k) + ".png")).pixels, pictures[k - 1].pixels) << k;
  // Three pictures in, three out: no extra one at the end.
  EXPECT_FALSE(fs::exists(dir / "out_04.png"));
  ASSERT_EQ(RunVfx({"render", "lighten", "-i", inPattern, "-o", File("seq.mkv"), "--rate", "5", "--codec", "ffv1"}).status, 0);
  EXPECT_EQ(Streams(File("seq.mkv"))[0]["r_frame_rate"], "5/1");
  // At 5 pictures a second they are 0.2 s apart, beginning at 0. Pictures carry no times of their
  // own, so the spacing comes from --rate.
  EXPECT_EQ(FrameTimes(File("seq.mkv")), (std::vector<double>{0.0, 0.2, 0.4}));
}

TEST_F(Footage, JpegPicturesAreFlattenedOntoTheBackground) {
  // Opaque on the left half, fully transparent on the right.
  MakeClip(File("half.png"), {"-f", "lavfi", "-i", "color=c=red:size=16x16,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                                                  "b='b(X,Y)':a='if(lt(X,8),255,0)'", "-frames:v", "1"});
  // The expected value on the right is the background: black, 0, without the option, and 255 for
  // white.
  for (const auto& [options, right] : {std::pair{std::vector<std::string>{}, 0}, std::pair{std::vector<std::string>{"--background", "white"}, 255}}) {
    std::vector<std::string> args = {"render", "lighten", "-i", File("half.png"), "-o", File("out.jpg")};
    args.insert(args.end(), options.begin(), options.end());
    const VfxRun run = RunVfx(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture jpeg = vfxcli::ReadImage(File("out.jpg"));
    // Columns 4 and 13 of row 8, well away from the edge at column 8, around which JPEG coding
    // would blur the two halves.
    const Pixel left = jpeg.pixels[4 + 8 * 16], far = jpeg.pixels[13 + 8 * 16];
    EXPECT_GT(RedOf(left), 230u);
    EXPECT_LT(GreenOf(left), 25u);
    // JPEG does not give the values back exactly, hence the tolerance of 25 levels.
    for (uint32_t channel : {RedOf(far), GreenOf(far), BlueOf(far)}) EXPECT_NEAR(static_cast<int>(channel), right, 25);
  }
}

TEST(Render, RawPipeRateAndAnOpenEnd) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "needs ffmpeg on PATH";
  const fs::path dir = TestFolder();
  std::string input;
  for (uint32_t k = 0; k < 3; ++k) input += RawBytes(vfxtest::RandomFrame(4, 2, 40 + k));
  // Without --frames the render ends with the input; --rate times the frames.
  const std::string out = (dir / "out.mkv").string();
  const VfxRun open = RunVfx({"render", "lighten", "-i", "-", "--size", "4x2", "--rate", "50", "-o", out, "--codec", "ffv1"}, input);
  ASSERT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(FrameTimes(out), (std::vector<double>{0.0, 0.02, 0.04}));
  // Three frames came and three went out unchanged, alpha included: the brightness of the effect
  // is at its start value, and ffv1 loses nothing.
  EXPECT_EQ(DecodeToBgra(out), input);
  // A count that is not reached is said.
  const VfxRun shortRun = RunVfx({"render", "lighten", "-i", "-", "--size", "4x2", "--frames", "5", "-o", "-"}, input, true);
  // Fewer frames than announced, but all of them whole: what was there is rendered, the status
  // stays 0, and a message gives both numbers. A frame cut in the middle is an error instead.
  EXPECT_EQ(shortRun.status, 0);
  EXPECT_EQ(shortRun.out, input);
  EXPECT_EQ(shortRun.err, "vfx: standard input ended after 3 of 5 frames\n");
  // Keyframes need the span's length.
  const VfxRun keyframes = RunVfx({"render", "lighten", "-i", "-", "--size", "4x2", "-o", "-", "--set", "Brightness=0:0,1000:9"}, input);
  // Keyframe times run from 0 to 1000 over the whole span, so without an end no frame could be
  // given its place. The run is refused before it reads a frame.
  EXPECT_EQ(keyframes.status, 2);
  EXPECT_EQ(keyframes.err, "vfx: keyframes of \"Brightness\" need the span's length: give --frames N for raw frames\n");
}

TEST_F(Footage, CountsNotReachedRatesThatDifferAndFormatsOnlyFfmpegWrites) {
  const std::string clip = File("clip.mkv"), fast = File("fast.mkv");
  MakeClip(clip, {"-f", "lavfi", "-i", "testsrc2=size=8x6:rate=10:duration=2", "-c:v", "ffv1"});
  MakeClip(fast, {"-f", "lavfi", "-i", "testsrc2=size=8x6:rate=25:duration=1", "-c:v", "ffv1"});
  MakeClip(File("grey.png"), {"-f", "lavfi", "-i", "testsrc2=size=8x6", "-frames:v", "1", "-pix_fmt", "gray"});
  std::ofstream(dir / "empty.bmp").flush();
  std::ofstream(dir / "junk.mkv") << "not a video";
  // A count past the clip's end: the clip is rendered to its end and that is said (a warning, status 0).
  const VfxRun over = RunVfx({"render", "lighten", "-i", clip, "-o", File("over.mkv"), "--codec", "ffv1", "--frames", "50"});
  // Status 0 with a message: asking for too much is not an error as long as the clip has frames to
  // render.
  ASSERT_EQ(over.status, 0) << over.err;
  EXPECT_EQ(over.err, "vfx: --frames 50 goes past the end of " + clip + ": rendering its 20 frames from 0\n");
  EXPECT_EQ(FrameTimes(File("over.mkv")).size(), 20u);
  // A grey picture becomes 8-bit RGBA, said once.
  const VfxRun grey = RunVfx({"render", "lighten", "-i", File("grey.png"), "-o", File("grey-out.png")});
  ASSERT_EQ(grey.status, 0) << grey.err;
  EXPECT_EQ(grey.err, "vfx: " + File("grey.png") + " is a grey PNG; the effects get it as 8-bit RGBA\n");
  // One picture as WebP, which reads back.
  const VfxRun webp = RunVfx({"render", "lighten", "-i", clip, "-o", File("still.webp"), "--frame", "3"});
  ASSERT_EQ(webp.status, 0) << webp.err;
  const VfxRun back = RunVfx({"render", "lighten", "-i", File("still.webp"), "-o", File("back.png")});
  ASSERT_EQ(back.status, 0) << back.err;
  // The WebP picture is read back through vfx itself and has kept the clip's width of 8 pixels.
  EXPECT_EQ(vfxcli::ReadImage(File("back.png")).width, 8);

  const std::vector<std::string> before = FolderNames(dir);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last three cases concern the order of messages: with a bad input and a bad output at once,
  // the output is the one reported, although the two checks run side by side.
  const Case refused[] = {
      {{"add", "-i", clip, "-i", fast, "-o", File("sum.mkv")},
       "the inputs differ in frame rate: " + clip + " has 10/1 frames a second, " + fast + " 25/1; "},
      {{"lighten", "-i", clip, "-o", File("out.xyz")}, "cannot write " + File("out.xyz") + ": this ffmpeg knows no format for .xyz files"},
      {{"lighten", "-i", clip, "-o", File("out.png"), "--size", "8x6"},
       "--size gives the size of raw frames on standard input (-i -); " + clip + " has a size of its own"},
      // ffmpeg's reason, without the URL it was handed for the file.
      {{"lighten", "-i", File("empty.bmp"), "-o", File("out.png")},
       "cannot decode " + File("empty.bmp") + ": Invalid data found when processing input\n"},
      {{"lighten", "-i", File("junk.mkv"), "-o", File("out.mkv")},
       "cannot decode " + File("junk.mkv") + ": Invalid data found when processing input\n"},
      // The output's trial runs while the input is probed: its refusal comes first all the same.
      {{"lighten", "-i", File("junk.mkv"), "-o", File("out.xyz")},
       "cannot write " + File("out.xyz") + ": this ffmpeg knows no format for .xyz files\n"},
      {{"lighten", "-i", File("none.mkv"), "-o", File("out.xyz")},
       "cannot write " + File("out.xyz") + ": this ffmpeg knows no format for .xyz files\n"},
  };
  for (const Case& c : refused) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const VfxRun run = RunVfx(args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind("vfx: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // After each refusal the folder is exactly as before, so neither an output nor a temporary
    // file was left.
    EXPECT_EQ(FolderNames(dir), before);
  }
}

TEST_F(Footage, AudioStaysInStepWhenTheVideoStartsLater) {
  // Sound from 0 s, pictures from 0.5 s: the output starts with its first
  // picture, so the sound before it is left out.
  MakeClip(File("parts.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1", "-f", "lavfi", "-i",
                               "sine=duration=1.5", "-map", "0", "-map", "1", "-c:v", "ffv1", "-c:a", "pcm_s16le"});
  // -itsoffset moves only the input that follows it. The same file is opened twice, and its
  // pictures are taken from the shifted one and its sound from the other, which puts the pictures
  // 0.5 s behind.
  MakeClip(File("late.mkv"), {"-itsoffset", "0.5", "-i", File("parts.mkv"), "-i", File("parts.mkv"), "-map", "0:v",
                              "-map", "1:a", "-c", "copy"});
  // Length of the sound by counting: one channel of 8000 samples a second with 2 bytes each is
  // 16000 bytes a second.
  auto audioSeconds = [&](const std::string& path) {
    return RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar", "8000", "-"})
               .size() / 16000.0;
  };
  ASSERT_NEAR(audioSeconds(File("late.mkv")), 1.5, 0.05);
  const VfxRun run = RunVfx({"render", "lighten", "-i", File("late.mkv"), "-o", File("out.mkv"), "--codec", "ffv1"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Of the 1.5 s of sound the first 0.5 s lie before the first picture, so 1.0 s remains. A result
  // of 1.5 would mean that the sound was kept whole and runs half a second late.
  EXPECT_NEAR(audioSeconds(File("out.mkv")), 1.0, 0.05);
  EXPECT_NEAR(FrameTimes(File("out.mkv")).front(), 0.0, 1e-6);
}

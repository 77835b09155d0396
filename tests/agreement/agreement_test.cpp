/*
 * Renders each registered case to a block of bytes and compares builds by those bytes. Render
 * drives the module through the harness and joins the three frames, the flags and the progress
 * calls. The test renders each case twice, stores the bytes under the build folder, and on Windows
 * also compares them with what the native build stored, so the native tests have to run first.
 */
#include "agreement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kernel_harness.h"

namespace vfxtest {

// The list is built on the first call, so cases can be added while other files' static objects are
// still being initialised, in whatever order that happens.
std::vector<AgreementCase>& Registry() {
  static std::vector<AgreementCase> cases;
  return cases;
}

bool AddAgreementCases(std::vector<AgreementCase> cases) {
  for (auto& c : cases) Registry().push_back(std::move(c));
  // The value lets a call stand as the initialiser of a namespace-scope variable.
  return true;
}

const std::vector<AgreementCase>& AgreementCases() { return Registry(); }

}  // namespace vfxtest

namespace {

using namespace vfxtest;

std::vector<uint8_t> Render(const AgreementCase& c) {
  HostLibrary& host = HostLibrary::Get();
  host.Reset();
  for (const auto& [name, points] : c.keyframes) host.Keyframes(name.c_str(), points);
  std::string error;
  auto module = Module::Load(c.module, &error);
  if (module == nullptr) {
    ADD_FAILURE() << error;
    return {};
  }
  const int32_t w = c.setup.width, h = c.setup.height;
  // The seeds come from the case, so both builds and both renders start from the same input; the
  // two sources and the target get different ones.
  RenderResult result = RenderFrames(*module, c.setup, RandomFrame(w, h, c.seed), RandomFrame(w, h, c.seed + 1),
                                     RandomFrame(w, h, c.seed + 2));
  std::vector<uint8_t> bytes;
  for (const auto* frame : {&result.sourceA, &result.sourceB, &result.target}) {
    const auto* p = reinterpret_cast<const uint8_t*>(frame->data());
    bytes.insert(bytes.end(), p, p + frame->size() * sizeof(Pixel));
  }
  const auto* flags = reinterpret_cast<const uint8_t*>(&result.flags);
  bytes.insert(bytes.end(), flags, flags + sizeof(result.flags));
  // Progress reports must agree as well.
  for (const ProgressCall& call : CallbackRecorder::progressCalls()) {
    const auto* p = reinterpret_cast<const uint8_t*>(&call);
    // The struct is compared as it lies in memory, so it must have the same layout in both builds
    // and hold neither pointers nor padding.
    bytes.insert(bytes.end(), p, p + sizeof(call));
  }
  return bytes;
}

std::string BuildDir() {
  const char* dir = std::getenv("VFX_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}

TEST(CrossBuildAgreement, EveryCaseRendersTheSameBytesInBothBuilds) {
  ASSERT_FALSE(AgreementCases().empty());
  const std::string outDir = BuildDir() + "/agreement/";
  std::filesystem::create_directories(outDir);
  for (const AgreementCase& c : AgreementCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Render(c);
    // Render returns no bytes when the module does not load; the ASSERT then ends the test for the
    // remaining cases too.
    ASSERT_FALSE(bytes.empty());
    // Each build on its own: a second render of the same case gives the same
    // bytes (no state left over from the first, no uninitialised memory read).
    EXPECT_TRUE(Render(c) == bytes) << "a second render of the case differs from the first";
    std::ofstream(outDir + c.name + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
#if defined(_WIN32)
    // The native build folder is expected beside this one, under the name native.
    std::ifstream native(BuildDir() + "/../native/agreement/" + c.name + ".bin", std::ios::binary);
    if (!native) {
      ADD_FAILURE() << "no native output for this case: run the native tests first";
      continue;
    }
    const std::vector<uint8_t> nativeBytes{std::istreambuf_iterator<char>(native), {}};
    EXPECT_TRUE(nativeBytes == bytes) << "win32 and native outputs differ";
#endif
  }
}

}  // namespace

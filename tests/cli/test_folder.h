// A fresh folder for each test, unique to this run of the program (builds of
// other worktrees run the same tests at the same time) and removed at exit.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

inline std::filesystem::path TestFolder() {
  namespace fs = std::filesystem;
  static struct Created {
    std::vector<fs::path> folders;
    ~Created() {
      std::error_code ec;
      for (const fs::path& folder : folders) fs::remove_all(folder, ec);
    }
  } created;
  static const std::string run = std::to_string(std::random_device{}());
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder =
      fs::temp_directory_path() / ("vfxcli-" + run + "-" + info->test_suite_name() + "-" + info->name());
  fs::remove_all(folder);
  fs::create_directories(folder);
  created.folders.push_back(folder);
  return folder;
}

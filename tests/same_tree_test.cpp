// Extract and the mount show the same tree for a table of hostile CDs,
// entry by entry: the same paths, the same contents, every name within 255
// bytes and every path within the limit.  The page's .zip of the same CDs
// is compared with extract in the browser suite (web/tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/mount_reader.h"
#include "cli/mount_tree.h"
#include "tests/support/hostile_trees.h"
#include "tests/support/test_support.h"
#include "viewer/base/codepage.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/viewer_file.h"
#include "viewer/extract/engine.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

std::string from_1252(const std::string& text) {
  return to_utf8(text, "windows-1252").value_or(text);
}

// Every folder ("path/") and file (path -> contents) below root.
std::map<std::string, std::string> extracted(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[path + "/"] = "";
    } else {
      const auto bytes = test::read_file(entry.path());
      tree[path] = std::string(bytes.begin(), bytes.end());
    }
  }
  return tree;
}

std::map<std::string, std::string> mounted(const ViewerFile& viewer, const Catalogue& catalogue) {
  const cli::MountTree tree = cli::build_mount_tree(catalogue, from_1252);
  const cli::MountReader reader(viewer, catalogue, tree, viewer.Settings.content_key());
  std::map<std::string, std::string> shown;
  for (cli::MountNodeIndex n = 1; n < tree.Nodes.size(); ++n) {
    const cli::MountNode& node = tree.Nodes[n];
    if (node.Folder) {
      shown[tree.path_of(n) + "/"] = "";
      continue;
    }
    std::string contents(node.Size, '\0');
    const long got = reader.read(n, 0, contents.size(), contents.data());
    contents.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    shown[tree.path_of(n)] = contents;
  }
  return shown;
}

TEST(SameTree, ExtractAndTheMountAgreeOnEveryHostileCd) {
  for (test::HostileTree& hostile : test::hostile_trees()) {
    test::TempDir dir;
    CdDescription d;
    d.Items = hostile.Items;
    const WrittenCd written = write_cd(d, dir.path() / "cd");
    ViewerFile viewer;
    Catalogue catalogue;
    ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
    ASSERT_TRUE(load_catalogue(viewer, catalogue));
    test::MessageRecorder quiet;
    ExportOptions options;
    options.LocalText = from_1252;
    Extractor x(viewer, catalogue, viewer.Settings.content_key(), options);
    export_whole_cd(x, (dir.path() / "out").string());
    const auto written_tree = extracted(dir.path() / "out");
    EXPECT_EQ(mounted(viewer, catalogue), written_tree) << hostile.Name;
    for (const auto& [path, contents] : written_tree) {
      EXPECT_LE(path.size(), MAX_BUILT_PATH + 1) << hostile.Name;
      EXPECT_LE(fs::path(path).parent_path().filename().string().size(), MAX_NAME_BYTES);
      EXPECT_LE(fs::path(path).filename().string().size(), MAX_NAME_BYTES) << hostile.Name;
    }
    EXPECT_EQ(x.Result.FilesWritten + x.Result.FilesFailed, x.Progress.FilesTotal) << hostile.Name;
  }
}

}  // namespace
}  // namespace kelvora

// Writes the hostile CDs of tests/support/hostile_trees.h, each into a
// folder of its name below OUT_DIR (the page's tests export them), or one
// CD of N files of one name (the benchmark of twins).
//
//   write_hostile_cds OUT_DIR
//   write_hostile_cds OUT_DIR --twins N
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/hostile_trees.h"

int main(int argc, char** argv) {
  using namespace kelvora;
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--twins")) {
    std::fprintf(stderr, "usage: write_hostile_cds OUT_DIR [--twins N]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  auto write = [&](const std::string& name, std::vector<WriterItem> items) {
    CdDescription d;
    d.Items = std::move(items);
    write_cd(d, out / name);
  };
  if (argc == 4) {
    write("twins-" + std::string(argv[3]),
          test::twins_cd(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))));
    return 0;
  }
  for (test::HostileTree& tree : test::hostile_trees()) write(tree.Name, std::move(tree.Items));
  return 0;
}

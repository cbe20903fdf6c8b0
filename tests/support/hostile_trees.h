// CDs a hostile sender could make to have the front ends disagree on where
// an entry lands: twins (files, folders, letter case, a name that looks
// numbered), twins of names at the 255-byte limit, a folder without a
// parent, a second root, refused names, and paths far past the limit.
// Names are windows-1252 bytes.  The same-tree tests extract, mount and
// export each of them through the page and compare the trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/writer.h"

namespace kelvora::test {

struct HostileTree {
  const char* Name;  // also the folder its CD is written to
  std::vector<WriterItem> Items;
};

inline WriterItem hostile_item(std::uint32_t id, std::uint32_t parent, std::uint32_t kind,
                               std::string name, const std::string& contents = {}) {
  WriterItem item;
  item.Id = id;
  item.ParentId = parent;
  item.Kind = kind;
  item.Name = std::move(name);
  item.Contents.assign(contents.begin(), contents.end());
  return item;
}

// n files of one name in one folder.
inline std::vector<WriterItem> twins_cd(std::uint32_t n) {
  std::vector<WriterItem> items{hostile_item(1, 0, KIND_WHOLE_CD, "Kelvora")};
  for (std::uint32_t i = 0; i < n; ++i)
    items.push_back(hostile_item(i + 2, 1, KIND_FILE, "same.txt", std::to_string(i)));
  return items;
}

inline std::vector<HostileTree> hostile_trees() {
  auto root = [](std::uint32_t id) { return hostile_item(id, 0, KIND_WHOLE_CD, "Kelvora"); };
  auto folder = [](std::uint32_t id, std::uint32_t parent, std::string name) {
    return hostile_item(id, parent, KIND_FOLDER, std::move(name));
  };
  auto file = [](std::uint32_t id, std::uint32_t parent, std::string name) {
    return hostile_item(id, parent, KIND_FILE, name, "contents of " + std::to_string(id));
  };
  const std::string long_file = std::string(251, 'n') + ".txt";  // 255 bytes
  const std::string long_folder(255, 'f');
  std::vector<HostileTree> trees{
      {"twins",
       {root(1), file(2, 1, "same.txt"), file(3, 1, "same.txt"), file(4, 1, "Same.TXT"),
        file(5, 1, "same (2).txt"), file(6, 1, "caf\xE9.txt"), file(7, 1, "caf\xE9.txt"),
        folder(8, 1, "Sub"), file(9, 8, "one.txt"), folder(10, 1, "Sub"), file(11, 10, "one.txt"),
        folder(12, 1, "sub"), file(13, 1, "Sub"), folder(14, 1, "v1.2"), folder(15, 1, "v1.2")}},
      {"long-twins",
       {root(1), file(2, 1, long_file), file(3, 1, long_file), folder(4, 1, long_folder),
        file(5, 4, "in.txt"), folder(6, 1, long_folder), file(7, 6, "in.txt"),
        file(8, 1, std::string(125, '\xE9') + ".txt"),
        file(9, 1, std::string(125, '\xE9') + ".txt")}},
      {"orphans",
       {root(1), file(2, 1, "top.txt"), folder(3, 1, "Lost"), folder(4, 99, "Lost"),
        file(5, 4, "found.txt"), folder(6, 98, "Other"), file(7, 6, "x.txt"),
        file(8, 97, "orphan file.txt")}},
      {"second-root",
       {root(1), file(2, 1, "a.txt"), folder(3, 1, "Docs"), file(4, 3, "d.txt"), root(20),
        file(21, 20, "a.txt"), folder(22, 20, "Docs"), file(23, 22, "d.txt")}},
      {"refused",
       {root(1), file(2, 1, ".."), file(3, 1, "CON.txt"), file(4, 1, "a:b"),
        file(5, 1, "sub\\x.txt"), file(6, 1, "sub/y.txt"), file(7, 1, "\\abs"), file(8, 1, ""),
        folder(9, 1, "PRN"), file(10, 9, "inside.txt"), file(11, 1, std::string(200, '\xE9')),
        file(12, 1, "kept.txt")}},
  };
  // 260 folders of 120 accented letters (240 bytes in UTF-8), a file at
  // each level: far past the path limit, and past a .zip's 65,535-byte
  // name if nothing stopped it.
  HostileTree deep{"deep-path", {root(1)}};
  std::uint32_t parent = 1;
  for (std::uint32_t level = 0; level < 260; ++level) {
    const std::uint32_t id = 2 + 2 * level;
    deep.Items.push_back(folder(id, parent, std::string(120, '\xE9')));
    deep.Items.push_back(file(id + 1, id, "level.txt"));
    parent = id;
  }
  trees.push_back(std::move(deep));
  return trees;
}

}  // namespace kelvora::test

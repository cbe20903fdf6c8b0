// Writes a CD whose files' data lies in the reverse of the catalogue's
// order, as a disc burned from another program's list may: the read-order
// test and benchmark measure the seeks this costs.
//
//   make_laid_cd OUT FILES BYTES [FOLDERS]
//
// OUT/source/ gets the plain files (FILES of BYTES bytes each, spread over
// FOLDERS folders), OUT/cd/ the CD (viewer.exe and KELVORA1.DAT, enciphered
// with a content key).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "viewer/container/ciphers.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_laid_cd OUT FILES BYTES [FOLDERS]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const unsigned files = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::size_t bytes = std::strtoul(argv[3], nullptr, 10);
  const unsigned folders = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1;
  if (files == 0 || folders == 0) return 2;
  try {
    const fs::path source = out / "source";
    for (unsigned i = 0; i < files; ++i) {
      // Names built by appending: GCC 12 warns falsely (-Wrestrict) on "d" + text.
      std::string folder = "d", file = "f";
      folder += std::to_string(i % folders);
      file += std::to_string(i);
      file += ".bin";
      const fs::path dir = source / folder;
      fs::create_directories(dir);
      std::vector<char> data(bytes);
      std::uint32_t state = 2654435761u * (i + 1);
      for (char& c : data) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
      }
      std::ofstream(dir / file, std::ios::binary)
          .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    kelvora::CdDescription cd = kelvora::describe_directory(source);
    const std::string key = "laid-out";
    kelvora::set_content_key(cd.Settings, key);
    const std::uint8_t key_byte = kelvora::xor_all_key_byte(key.c_str());
    // The catalogue's files, laid last first.
    std::vector<kelvora::WriterItem*> laid;
    for (kelvora::WriterItem& item : cd.Items)
      if (item.Kind == kelvora::KIND_FILE) laid.insert(laid.begin(), &item);
    std::vector<std::uint8_t> data_file;
    for (kelvora::WriterItem* item : laid) {
      std::ifstream in(item->SourcePath, std::ios::binary);
      std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)), {});
      kelvora::xor_bytes(key_byte, contents.data(), contents.size());
      item->DataFile = "KELVORA1.DAT";
      item->DataOffset = static_cast<std::uint32_t>(data_file.size());
      item->Size = static_cast<std::uint32_t>(contents.size());
      item->SourcePath.clear();
      data_file.insert(data_file.end(), contents.begin(), contents.end());
    }
    kelvora::write_cd(cd, out / "cd");
    std::ofstream(out / "cd" / "KELVORA1.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(data_file.data()),
               static_cast<std::streamsize>(data_file.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_laid_cd: %s\n", e.what());
    return 1;
  }
  return 0;
}

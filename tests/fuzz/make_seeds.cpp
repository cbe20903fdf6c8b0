// Writes the seed corpora of the fuzz targets from writer-built CDs:
//   make_fuzz_seeds DIR  ->  DIR/<target>/<seed>
// The image target's seeds are the first CD's folder made into images by
// xorriso and genisoimage (where installed), cut after their last used
// sector, and a hand-laid image with Rock Ridge continuation areas.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/iso_bytes.h"
#include "viewer/base/little_endian.h"
#include "viewer/container/ciphers.h"
#include "viewer/container/stored_values.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

// Reads the whole file into bytes, so that a CD's viewer file or a built image can be cut and
// rewritten as seeds.
std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Creates dir as needed, then writes name in it; a seed of the same name from an earlier run is
// overwritten.
void put(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Builds one catalogue item; contents is copied byte by byte into Contents, and an empty default
// leaves it empty.
WriterItem item(std::uint32_t id, std::uint32_t parent, std::uint32_t kind, std::string name,
                std::string contents = "") {
  WriterItem i;
  i.Id = id;
  i.ParentId = parent;
  i.Kind = kind;
  i.Name = std::move(name);
  i.Contents.assign(contents.begin(), contents.end());
  return i;
}

// Four CDs, each a different shape of catalogue for the seeds to start from.
std::vector<CdDescription> sample_cds() {
  std::vector<CdDescription> cds;
  CdDescription plain;
  // Besides nesting, "c\\d.txt" holds a backslash, so a seed carries a separator inside one name.
  plain.Items = {item(1, 0, KIND_WHOLE_CD, "CD"),         item(2, 1, KIND_FOLDER, "Docs"),
                 item(3, 2, KIND_FILE, "a.txt", "alpha"), item(4, 1, KIND_FILE, "b.bin", "bb"),
                 item(5, 2, KIND_FOLDER, "Sub"),          item(6, 5, KIND_FILE, "c\\d.txt", "cd")};
  cds.push_back(plain);
  // The same items as plain, with every optional block and a password filled in, so the settings
  // and licence regions are not empty.
  CdDescription rich = plain;
  rich.Licence = "licence";
  rich.Logo = {1, 2, 3, 4};
  rich.Background = {5, 6, 7};
  rich.Font = {8, 9};
  rich.Password = "pw";
  rich.Settings.ScreenText = "Hello\r\nWorld";
  rich.Settings.BackgroundFile = "C:\\pics\\sun.bmp";
  rich.Stub = {'M', 'Z'};
  cds.push_back(rich);
  CdDescription odd;
  // Records no writer would make on its own: a parent id 9 that does not exist, id 2 twice, a
  // folder that is its own parent, a ".." file and an empty name.
  odd.Items = {item(1, 0, KIND_WHOLE_CD, "CD"),  item(2, 9, KIND_FOLDER, "orphan"),
               item(2, 1, KIND_FOLDER, "dup"),   item(3, 3, KIND_FOLDER, "self"),
               item(4, 1, KIND_FILE, "..", "x"), item(5, 1, KIND_FILE, "", "")};
  cds.push_back(odd);
  // Thousands of records: folders of one name, files of one name in two
  // letter cases.
  CdDescription many;
  many.Items = {item(1, 0, KIND_WHOLE_CD, "CD")};
  // Every tenth record is a folder named D0 to D6 (i % 7), so folder names repeat; each other
  // record is a file in its decade's folder: i = 13 gives id 23 with parent 20. A third of them (i
  // % 3 == 0) are F.TXT, the rest f.txt.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    if (i % 10 == 0)
      many.Items.push_back(item(10 + i, 1, KIND_FOLDER, "D" + std::to_string(i % 7)));
    else
      many.Items.push_back(
          item(10 + i, 10 + i - i % 10, KIND_FILE, i % 3 ? "f.txt" : "F.TXT", "x"));
  }
  cds.push_back(many);
  return cds;
}

// Rock Ridge continuation areas as a hostile image lays them: one that
// points back at itself, two that point at each other, one shared by many
// records whose name pieces go on past any name's length, and a chain.
std::vector<std::uint8_t> continuation_loops() {
  using namespace kelvora::test;
  IsoBytes laid(32);
  laid.primary(20, 4096);
  Bytes pieces;
  for (int i = 0; i < 7; ++i) pieces = pieces + rr_nm(std::string(250, 'n'), 1);
  // The area's length covers the seven pieces and the 28-byte CE entry after them, so the CE that
  // points back to sector 24 is read every time.
  const auto shared = static_cast<std::uint32_t>(pieces.size() + 28);
  laid.put(24 * 2048, pieces + rr_ce(24, 0, shared));
  // 37 bytes are the NM entry of a four-letter name and one CE entry; the chain's 34 below are the
  // same for a one-letter name.
  laid.put(25 * 2048, rr_nm("self", 1) + rr_ce(25, 0, 37));
  laid.put(26 * 2048, rr_nm("ping", 1) + rr_ce(27, 0, 37));
  laid.put(27 * 2048, rr_nm("pong", 1) + rr_ce(26, 0, 37));
  // Sectors 28 to 30 each point at the next; the last link points at sector 31, which holds the
  // file's contents rather than an area.
  for (std::uint32_t s = 28; s < 31; ++s) laid.put(s * 2048, rr_nm("c", 1) + rr_ce(s + 1, 0, 34));
  std::vector<Bytes> records{iso_record(20, 4096, 2, iso_dot(), rr_sp()),
                             iso_record(20, 4096, 2, iso_dotdot()),
                             iso_record(31, 5, 0, iso_name("SELF"), rr_ce(25, 0, 37)),
                             iso_record(31, 5, 0, iso_name("PINGPONG"), rr_ce(26, 0, 37)),
                             iso_record(31, 5, 0, iso_name("CHAIN"), rr_ce(28, 0, 34))};
  // Forty records share the one looping area, so a reader that joins names without a bound would
  // do the same work forty times.
  for (int i = 0; i < 40; ++i)
    records.push_back(iso_record(31, 5, 0, iso_name("SHARED"), rr_ce(24, 0, shared)));
  laid.directory(20, records);
  laid.text(31, "hello");
  return laid.bytes();
}

// The CD's folder as images of each kind, without the zero sectors that
// pad their ends.
void image_seeds(const fs::path& cd, const fs::path& out) {
  const char* makers[][2] = {
      {"xorriso-joliet-rr", "xorriso -as mkisofs -quiet -J -r"},
      {"xorriso-plain", "xorriso -as mkisofs -quiet --norock"},
      {"genisoimage-joliet", "genisoimage -quiet -J"},
      {"genisoimage-rr", "genisoimage -quiet -R"},
  };
  const fs::path image = fs::temp_directory_path() / "kelvora-seed.iso";
  for (const auto& [name, command] : makers) {
    fs::remove(image);
    const std::string line =
        std::string(command) + " -o '" + image.string() + "' '" + cd.string() + "' >/dev/null 2>&1";
    // A maker that is not installed or fails gives no seed; the others still run.
    if (std::system(line.c_str()) != 0) continue;
    auto bytes = read_all(image);
    // Drops whole zero sectors from the end: an image of 50 sectors whose last 10 are zero is cut
    // to 40. A remainder shorter than a sector stops the loop.
    std::size_t used = bytes.size();
    while (used >= 2048 && std::all_of(bytes.begin() + static_cast<long>(used - 2048),
                                       bytes.begin() + static_cast<long>(used),
                                       [](std::uint8_t b) { return b == 0; }))
      used -= 2048;
    bytes.resize(used);
    put(out, name, bytes);
  }
  fs::remove(image);

  using namespace kelvora::test;
  IsoBytes laid(24);
  laid.primary(20, 2048);
  laid.joliet(21, 2048);
  // A name that continues into an area whose CE points back at its own sector.
  laid.put(22 * 2048, rr_nm("continued name", 1) + rr_ce(22, 0, 21) + rr_nm("end"));
  laid.directory(
      20, {iso_record(20, 2048, 2, iso_dot(), rr_sp()), iso_record(20, 2048, 2, iso_dotdot()),
           iso_record(23, 5, 0, iso_name("A.TXT;1"), rr_ce(22, 0, 40)),
           iso_record(20, 2048, 2, iso_name("SUB"), rr_nm("sub")),
           iso_record(23, 2048, 0x80, iso_name("BIG")), iso_record(23, 5, 0, iso_name("BIG"))});
  // A Joliet tree beside the primary one, its name in UCS-2, so both name sets are seeded.
  laid.directory(21, {iso_record(21, 2048, 2, iso_dot()), iso_record(21, 2048, 2, iso_dotdot()),
                      iso_record(23, 5, 0, iso_ucs2(u"a.txt;1"))});
  laid.text(23, "hello");
  put(out, "laid-rock-ridge", laid.bytes());
  put(out, "laid-continuation-loops", continuation_loops());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  // Called before any CD is written or ContainerKey is used.
  unscramble_stored_values();
  const fs::path out = argv[1];
  const fs::path work = fs::temp_directory_path() / "kelvora-seeds";
  int n = 0;
  for (const CdDescription& cd : sample_cds()) {
    // Each CD is written into an emptied folder, so no file of the one before ends up in its
    // seeds.
    fs::remove_all(work);
    const WrittenCd written = write_cd(cd, work);
    const auto viewer = read_all(written.ViewerPath);
    const std::string name = "cd" + std::to_string(++n);
    put(out / "fuzz_viewer_file", name, viewer);

    // The deciphered regions, as the other targets take them.
    const VIEWER_TRAILER& t = written.Trailer;
    // The catalogue lies right after the stub; deciphering it gives the region fuzz_catalogue
    // takes, and fuzz_extract enciphers it again itself.
    std::vector<std::uint8_t> catalogue(viewer.begin() + t.StubSize,
                                        viewer.begin() + t.StubSize + t.CatalogueSize);
    xor_all(ContainerKey.data(), catalogue.data(), catalogue.size());
    const std::size_t settings_at = t.StubSize + t.CatalogueSize + t.LicenceSize;
    std::vector<std::uint8_t> settings(viewer.begin() + static_cast<long>(settings_at),
                                       viewer.begin() + static_cast<long>(settings_at) + 4636);
    xor_all(ContainerKey.data(), settings.data(), settings.size());
    put(out / "fuzz_settings", name, settings);

    // The layout fuzz_catalogue reads: four bytes of item count, then the region.
    std::vector<std::uint8_t> counted(4);
    write_le32(counted.data(), t.ItemCount);
    counted.insert(counted.end(), catalogue.begin(), catalogue.end());
    put(out / "fuzz_catalogue", name, counted);

    // fuzz_extract's nine-byte header: item count, catalogue size, and the choices byte.
    std::vector<std::uint8_t> extract(9);
    write_le32(extract.data(), t.ItemCount);
    write_le32(extract.data() + 4, static_cast<std::uint32_t>(catalogue.size()));
    // Plain contents, the target planted with the user's files and links.
    extract[8] = 0x10;
    extract.insert(extract.end(), catalogue.begin(), catalogue.end());
    if (!written.DataFiles.empty()) {
      auto data = read_all(written.DataFiles[0]);
      // The extract target deciphers with an empty key: store plain.
      const std::string key = cd.Password ? *cd.Password : cd.Settings.content_key();
      xor_all(key.c_str(), data.data(), data.size());
      extract.insert(extract.end(), data.begin(), data.end());
    }
    put(out / "fuzz_extract", name, extract);
    // Only while work still holds the first CD, before the next loop empties it.
    if (n == 1) image_seeds(work, out / "fuzz_iso_image");
  }
  fs::remove_all(work);
  return 0;
}

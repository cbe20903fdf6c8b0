// Fixity records of the tool, checked with other programs and from the
// rules: checksum lists that sha256sum, sha512sum and md5sum -c accept in an
// extraction, BagIt bags against a validator written here from RFC 8493's
// rules, and DFXML reports against the DFXML schema (xmllint) and, field by
// field, against the CD and the image's layout as xorriso reports it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tool_runner.h"
#include "viewer/base/digest.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ToolRun;

// Runs the tool with these arguments; the result has the exit code and both output streams.
ToolRun kelvora(const std::vector<std::string>& args) { return test::run_tool(args); }

struct Shell {
  int Code = -1;
  std::string Out;
};

// Runs a shell command under a timeout; its standard output and exit code.
Shell shell(const std::string& command) {
  Shell r;
  std::FILE* pipe = popen(("timeout 120 sh -c " + test::shell_quoted(command)).c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  // Reads until fread returns 0, so all output is collected before pclose waits for the exit.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    r.Out.append(buffer, n);
  const int status = pclose(pipe);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string text_of(const fs::path& path) {
  const auto bytes = test::read_file(path);
  return {bytes.begin(), bytes.end()};
}

// Digest of a whole buffer in one update, as hex text.
template <class Hash>
std::string digest_hex(const std::vector<std::uint8_t>& bytes) {
  Hash hash;
  hash.update(bytes.data(), bytes.size());
  return hex_text(hash.finish());
}

// An unknown algorithm gives an empty string, which matches no digest in a manifest, so its lines
// all count as wrong.
std::string digest_hex(const std::string& algorithm, const std::vector<std::uint8_t>& bytes) {
  if (algorithm == "sha256") return digest_hex<Sha256>(bytes);
  if (algorithm == "sha512") return digest_hex<Sha512>(bytes);
  if (algorithm == "md5") return digest_hex<Md5>(bytes);
  return {};
}

// Splits at line feeds; a final line feed does not add an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- A BagIt validator from RFC 8493's rules ----

// A manifest path with %0A, %0D and %25 decoded (section 2.1.3).
std::string percent_decoded(const std::string& path, bool& bad) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // The two characters after the '%'; fewer than two at the end of the path match no code and
    // set bad.
    const std::string code = path.substr(i + 1, 2);
    if (code == "0A" || code == "0a")
      out += '\n';
    else if (code == "0D" || code == "0d")
      out += '\r';
    else if (code == "25")
      out += '%';
    else
      bad = true;
    // Skips the two code characters.
    i += 2;
  }
  return out;
}

bool is_hex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Checks one manifest (payload or tag); returns the paths it lists.
std::set<std::string> check_manifest(const fs::path& bag, const std::string& name, bool payload,
                                     std::vector<std::string>& problems) {
  std::set<std::string> listed;
  // The algorithm sits between the first '-' and the ".txt": for "manifest-sha256.txt" (19
  // characters, '-' at 8) it is 6 characters from 9, "sha256".
  const std::string algorithm =
      name.substr(name.find('-') + 1, name.size() - name.find('-') - 1 - 4);
  for (const std::string& line : lines_of(text_of(bag / name))) {
    // A line is a checksum, one or more blanks or tabs, then the path; with no blank, start is
    // npos and the line is refused.
    const std::size_t gap = line.find_first_of(" \t");
    const std::size_t start = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    if (start == std::string::npos || !is_hex(line.substr(0, gap))) {
      problems.push_back(name + ": not \"checksum filepath\": " + line);
      continue;
    }
    bool bad = false;
    const std::string path = percent_decoded(line.substr(start), bad);
    if (bad) problems.push_back(name + ": a % that is not %0A, %0D or %25: " + line);
    if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos)
      problems.push_back(name + ": a path that leaves the bag: " + path);
    // Payload manifests may list only paths under data/, and tag manifests only paths outside it.
    if (payload != (path.rfind("data/", 0) == 0))
      problems.push_back(name + (payload ? ": a path outside data/: " : ": a payload file: ") +
                         path);
    // A path listed twice is reported but still checked against its file.
    if (!listed.insert(path).second) problems.push_back(name + ": listed twice: " + path);
    if (!fs::is_regular_file(bag / path)) {
      problems.push_back(name + ": no file " + path);
      continue;
    }
    // The checksum may be written in either case, so it is compared in lower case.
    std::string expected = line.substr(0, gap);
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (digest_hex(algorithm, test::read_file(bag / path)) != expected)
      problems.push_back(name + ": wrong " + algorithm + " for " + path);
  }
  // The set is compared with the payload files, or searched for the tag files, by bag_problems.
  return listed;
}

// Every rule a bag of this tool can break, as a list of what is wrong
// (empty: a valid bag).
std::vector<std::string> bag_problems(const fs::path& bag) {
  std::vector<std::string> problems;
  // 2.1.1: bagit.txt, its two lines in their order.
  if (!fs::is_regular_file(bag / "bagit.txt")) return {"no bagit.txt"};
  if (text_of(bag / "bagit.txt") != "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n")
    problems.push_back("bagit.txt is not the version 1.0 declaration");
  // 2.1.2: the payload directory.
  if (!fs::is_directory(bag / "data")) problems.push_back("no data/ directory");
  std::set<std::string> payload;
  std::uint64_t octets = 0;
  // Payload paths are kept relative to the bag with '/' separators, the form the manifests use.
  for (const auto& entry : fs::recursive_directory_iterator(bag / "data"))
    if (entry.is_regular_file()) {
      payload.insert(fs::relative(entry.path(), bag).generic_string());
      octets += entry.file_size();
    }
  // 2.1.3 and 3: every payload manifest lists every payload file, with its
  // digest; 2.2.1: the tag manifests' files are there with theirs.
  std::vector<std::string> manifests, tag_manifests, tag_files;
  // Only the bag's top level holds tag files; payload manifests are tag files too, while tag
  // manifests are not, as they cannot list themselves.
  for (const auto& entry : fs::directory_iterator(bag)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("manifest-", 0) == 0) manifests.push_back(name);
    if (name.rfind("tagmanifest-", 0) == 0)
      tag_manifests.push_back(name);
    else if (entry.is_regular_file())
      tag_files.push_back(name);
  }
  if (manifests.empty()) problems.push_back("no payload manifest");
  // Each payload manifest must list exactly the payload files, no more and no fewer.
  for (const std::string& m : manifests)
    if (check_manifest(bag, m, true, problems) != payload)
      problems.push_back(m + " does not list exactly the payload's files");
  for (const std::string& m : tag_manifests) {
    const std::set<std::string> listed = check_manifest(bag, m, false, problems);
    for (const std::string& tag : tag_files)
      if (!listed.count(tag)) problems.push_back(m + " leaves out " + tag);
  }
  // 2.2.2: bag-info.txt's labels; a Payload-Oxum that holds.
  if (fs::is_regular_file(bag / "bag-info.txt")) {
    for (const std::string& line : lines_of(text_of(bag / "bag-info.txt"))) {
      // A line starting with a blank or tab continues the value above it and has no label.
      if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) continue;  // continued
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0)
        problems.push_back("bag-info.txt: not \"label: value\": " + line);
      else if (line.substr(0, colon) == "Payload-Oxum" &&
               line.substr(colon + 1) !=
                   " " + std::to_string(octets) + "." + std::to_string(payload.size()))
        problems.push_back("Payload-Oxum does not match the payload: " + line);
    }
  }
  return problems;
}

// ---- The CD of the tests ----

std::vector<std::uint8_t> big_contents() { return test::pattern_bytes(3 * 1048576 + 5, 29); }

// Names with blanks, a line feed, a percent sign and a letter of the code
// page (é), in two data files; an empty folder.
struct OddCd {
  TempDir Dir;
  // The path extract writes, in UTF-8, and the contents.
  std::map<std::string, std::vector<std::uint8_t>> Files;
  fs::path Cd;

  OddCd() : Cd(Dir / "cd") {
    CdDescription d;
    d.Items = {test::root_item(1, "stored"),
               test::folder_item(2, 1, "Docs"),
               test::file_item(3, 1, "a.txt", "hello"),
               test::file_item(4, 2, "with blank \xE9.txt", test::pattern_bytes(5000, 3)),
               test::file_item(5, 2, "50%.txt", "percent"),
               test::file_item(6, 2, "line\nfeed.txt", "line feed"),
               test::file_item(7, 1, "big.bin", big_contents()),
               test::folder_item(8, 1, "Empty"),
               test::file_item(9, 2, "empty.txt", "")};
    d.Settings.ContentKey[0] = 'k';
    d.MaxDataFile = 1000000;
    write_cd(d, Cd);
    Files = {{"Kelvora/a.txt", test::bytes_of("hello")},
             {"Kelvora/Docs/with blank \xC3\xA9.txt", test::pattern_bytes(5000, 3)},
             {"Kelvora/Docs/50%.txt", test::bytes_of("percent")},
             {"Kelvora/Docs/line\nfeed.txt", test::bytes_of("line feed")},
             {"Kelvora/Docs/empty.txt", {}},
             {"Kelvora/big.bin", big_contents()}};
  }
};

using test::files_below;

// ---- Checksum lists ----

TEST(Hashes, ListsThatTheSumToolsAcceptInAnExtraction) {
  OddCd cd;
  const fs::path out = cd.Dir / "out";
  // The lists are checked by the sum tools against this extraction, not against the CD.
  ASSERT_EQ(kelvora({"extract", cd.Cd.string(), "-d", out.string(), "-q"}).code, 0);
  for (const std::string algorithm : {"sha256", "sha512", "md5"}) {
    SCOPED_TRACE(algorithm);
    const ToolRun r = kelvora({"test", cd.Cd.string(), "--hashes", algorithm});
    ASSERT_EQ(r.code, 0) << r.err;
    // Six, the count of entries in Files.
    EXPECT_NE(r.err.find("6 files checked"), std::string::npos) << r.err;
    // The line of the name with a line feed is escaped as the tools do.
    EXPECT_NE(r.out.find("\n\\" + digest_hex(algorithm, test::bytes_of("line feed")) +
                         "  Kelvora/Docs/line\\nfeed.txt\n"),
              std::string::npos)
        << r.out;
    test::write_file(cd.Dir / "list", r.out);
    const Shell check = shell("cd " + test::shell_quoted(out.string()) + " && " + algorithm +
                              "sum -c --strict " + test::shell_quoted((cd.Dir / "list").string()));
    EXPECT_EQ(check.Code, 0) << check.Out;
    std::size_t ok = 0;
    // One ": OK" line per file the tool checked, so each file of the CD must have been read and
    // matched.
    for (const std::string& line : lines_of(check.Out)) ok += line.ends_with(": OK");
    EXPECT_EQ(ok, cd.Files.size()) << check.Out;
  }
}

// ---- Bags ----

TEST(Bag, TheValidatorCatchesWhatBreaksABag) {
  OddCd cd;
  const fs::path bag = cd.Dir / "bag";
  ASSERT_EQ(kelvora({"extract", cd.Cd.string(), "--bag", bag.string()}).code, 0);
  ASSERT_EQ(bag_problems(bag), std::vector<std::string>{});
  struct Fault {
    const char* What;
    void (*Make)(const fs::path&);
    const char* Expected;
  };
  const std::vector<Fault> faults = {
      {"a payload byte changed",
       [](const fs::path& b) { test::write_file(b / "data/Kelvora/a.txt", "hellO"); },
       "wrong sha256 for data/Kelvora/a.txt"},
      {"a payload file added",
       [](const fs::path& b) { test::write_file(b / "data/Kelvora/new.txt", "x"); },
       "does not list exactly"},
      {"a tag file changed",
       [](const fs::path& b) { test::write_file(b / "bag-info.txt", "Payload-Oxum: 1.1\n"); },
       "wrong sha256 for bag-info.txt"},
      {"no bagit.txt", [](const fs::path& b) { fs::remove(b / "bagit.txt"); }, "no bagit.txt"},
  };
  // Each fault is made on a fresh copy of the good bag, so faults never add up.
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.What);
    const fs::path copy = cd.Dir / "copy";
    fs::remove_all(copy);
    fs::copy(bag, copy, fs::copy_options::recursive);
    f.Make(copy);
    const std::vector<std::string> problems = bag_problems(copy);
    bool found = false;
    for (const std::string& p : problems) found |= p.find(f.Expected) != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(problems);
  }
}

TEST(Bag, AFolderCdBagsWholeWithItsNamesEncoded) {
  OddCd cd;
  const fs::path bag = cd.Dir / "bag";
  const ToolRun r =
      kelvora({"extract", cd.Cd.string(), "--bag", bag.string(), "-q", "--source-organization",
               "Harbour Archive", "--external-description", "Photos of the harbour\nfrom 1998"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bag_problems(bag), std::vector<std::string>{});
  // The payload holds the names in UTF-8, the line feed and percent sign included, under data/.
  EXPECT_EQ(files_below(bag / "data"), cd.Files);
  const std::string manifest = text_of(bag / "manifest-sha256.txt");
  // In a manifest a line feed in a name is written %0A and a percent sign %25.
  EXPECT_NE(manifest.find("  data/Kelvora/Docs/line%0Afeed.txt\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("  data/Kelvora/Docs/50%25.txt\n"), std::string::npos) << manifest;
  const std::string info = text_of(bag / "bag-info.txt");
  EXPECT_NE(info.find("Bag-Software-Agent: kelvora "), std::string::npos) << info;
  EXPECT_NE(info.find("Bagging-Date: 20"), std::string::npos) << info;
  EXPECT_NE(info.find("Source-Organization: Harbour Archive\n"), std::string::npos) << info;
  // The value's line feed is kept as a continuation line starting with two blanks.
  EXPECT_NE(info.find("External-Description: Photos of the harbour\n  from 1998\n"),
            std::string::npos)
      << info;

  // Without them, neither label is there; one manifest when one is asked.
  const fs::path plain = cd.Dir / "plain";
  ASSERT_EQ(
      kelvora({"extract", cd.Cd.string(), "--bag", plain.string(), "-q", "--manifests", "sha512"})
          .code,
      0);
  EXPECT_TRUE(fs::exists(plain / "manifest-sha512.txt"));
  // Asking for sha512 alone gives no sha256 manifest.
  EXPECT_FALSE(fs::exists(plain / "manifest-sha256.txt"));
  const std::string plain_info = text_of(plain / "bag-info.txt");
  EXPECT_EQ(plain_info.find("Source-Organization"), std::string::npos) << plain_info;
  EXPECT_EQ(plain_info.find("External-Description"), std::string::npos) << plain_info;
  EXPECT_EQ(bag_problems(plain), std::vector<std::string>{});
}

TEST(Bag, ADirectoryThatIsNotEmptyIsRefusedAndLeftAsItWas) {
  OddCd cd;
  test::write_file(cd.Dir / "full" / "keep.txt", "mine");
  test::write_file(cd.Dir / "a file", "mine too");
  // Both a directory with a file in it and a plain file at the target are refused.
  for (const char* name : {"full", "a file"}) {
    SCOPED_TRACE(name);
    const fs::path target = cd.Dir / name;
    // A plain file has no files below it, so an empty map is used for it.
    const auto before =
        fs::is_directory(target) ? files_below(target) : decltype(files_below(target)){};
    const ToolRun r = kelvora({"extract", cd.Cd.string(), "--bag", target.string()});
    // Exit code 2 for this refusal, unlike the 1 of a run that failed while reading.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    if (fs::is_directory(target)) {
      EXPECT_EQ(files_below(target), before);
    } else {
      EXPECT_EQ(text_of(target), "mine too");
    }
  }
  // An empty one is taken.
  fs::create_directory(cd.Dir / "empty");
  EXPECT_EQ(kelvora({"extract", cd.Cd.string(), "--bag", (cd.Dir / "empty").string()}).code, 0);
  EXPECT_EQ(bag_problems(cd.Dir / "empty"), std::vector<std::string>{});
}

TEST(Bag, AFailedRunLeavesNoBagitTxt) {
  OddCd cd;
  // Cut to 1000 bytes, the data file holding big.bin ends before big.bin does.
  fs::resize_file(cd.Cd / "KELVORA2.DAT", 1000);  // big.bin ends early
  const fs::path bag = cd.Dir / "bag";
  const ToolRun r = kelvora({"extract", cd.Cd.string(), "--bag", bag.string(), "-q"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("no bagit.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(bag / "bagit.txt"));
  EXPECT_FALSE(fs::exists(bag / "bag-info.txt"));
  // Without bagit.txt the validator stops at once, so this is its only problem.
  EXPECT_EQ(bag_problems(bag), std::vector<std::string>{"no bagit.txt"});
  // What was written is listed; what failed is neither there nor listed.
  EXPECT_FALSE(fs::exists(bag / "data/Kelvora/big.bin"));
  EXPECT_EQ(text_of(bag / "manifest-sha256.txt").find("big.bin"), std::string::npos);
  EXPECT_NE(text_of(bag / "manifest-sha256.txt").find("data/Kelvora/a.txt"), std::string::npos);
}

// True when the shell finds the program on the path.
bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Makes an ISO 9660 image of the CD folder with Joliet (-J) and Rock Ridge (-r) names.
fs::path image_of(const OddCd& cd) {
  const fs::path image = cd.Dir / "cd.iso";
  const Shell made =
      shell("xorriso -as mkisofs -quiet -J -r -o " + test::shell_quoted(image.string()) + " " +
            test::shell_quoted(cd.Cd.string()) + " 2>&1");
  EXPECT_EQ(made.Code, 0) << made.Out;
  return image;
}

TEST(Bag, AnIsoImageBagsLikeItsFolder) {
  // Fails rather than skips, so a machine without xorriso cannot pass the test unseen.
  if (!have("xorriso")) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  OddCd cd;
  const fs::path bag = cd.Dir / "bag";
  const ToolRun r = kelvora({"extract", image_of(cd).string(), "--bag", bag.string(), "-q"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(bag_problems(bag), std::vector<std::string>{});
  EXPECT_EQ(files_below(bag / "data"), cd.Files);
}

// ---- DFXML ----

const fs::path SCHEMA = fs::path(PROJECT_SOURCE_DIR) / "tests/data/dfxml/dfxml.xsd";

void expect_valid_dfxml(const fs::path& report) {
  const Shell v = shell("xmllint --noout --schema " + test::shell_quoted(SCHEMA.string()) + " " +
                        test::shell_quoted(report.string()) + " 2>&1");
  EXPECT_EQ(v.Code, 0) << v.Out;
}

// Undoes \n and \t; any other escaped character stands for itself, and a backslash at the end is
// kept.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// The fileobjects of a report by filename: name_type, filesize,
// offset_kind, offset, len, data_file, sha256, md5, error, unread.
std::map<std::string, std::vector<std::string>> dfxml_objects(const fs::path& report) {
  const Shell s =
      shell("python3 " + test::shell_quoted(PROJECT_SOURCE_DIR "/tests/support/dfxml_fields.py") +
            " " + test::shell_quoted(report.string()));
  EXPECT_EQ(s.Code, 0) << s.Out;
  std::map<std::string, std::vector<std::string>> objects;
  for (const std::string& line : lines_of(s.Out)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(unescaped(line.substr(start, tab - start)));
    fields.push_back(unescaped(line.substr(start)));
    // Eleven fields; field 1 is taken as the filename and dropped, so the ten left line up with
    // the list above.
    EXPECT_EQ(fields.size(), 11u) << line;
    const std::string name = fields[1];
    fields.erase(fields.begin() + 1);
    // Each filename must come once.
    EXPECT_TRUE(objects.emplace(name, fields).second) << "twice: " << name;
  }
  return objects;
}

// Where each file's bytes lie on the CD, from kelvora list --json: data
// file and offset in it, by the path extract writes.
std::map<std::string, std::pair<std::string, std::uint64_t>> data_places(const fs::path& cd) {
  const ToolRun r = kelvora({"list", "--json", cd.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::pair<std::string, std::uint64_t>> places;
  // Each file object starts at its "kind":"file"; the keys after it are searched from there.
  for (std::size_t at = 0; (at = r.out.find("\"kind\":\"file\"", at)) != std::string::npos; ++at) {
    auto value_of = [&](const std::string& key) {
      // Adding 3 skips the key's two quotes and the colon; the value runs to the next comma or
      // closing brace.
      const std::size_t from = r.out.find("\"" + key + "\":", at) + key.size() + 3;
      const std::size_t to = r.out.find_first_of(",}", from);
      return r.out.substr(from, to - from);
    };
    std::string path = value_of("path");
    path = unescaped(path.substr(1, path.size() - 2));  // JSON's \n as the one escape here
    const std::string data = value_of("data_file");
    // String values lose their quotes; the offset is a bare number.
    places[path] = {data.substr(1, data.size() - 2), std::stoull(value_of("data_offset"))};
  }
  return places;
}

// The start of each file of an image in bytes, from xorriso's layout.
std::map<std::string, std::uint64_t> image_layout(const fs::path& image) {
  const Shell s = shell("xorriso -indev " + test::shell_quoted(image.string()) +
                        " -find / -exec report_lba -- 2>/dev/null");
  EXPECT_EQ(s.Code, 0);
  std::map<std::string, std::uint64_t> starts;
  for (const std::string& line : lines_of(s.Out)) {
    // Only data lines name a file and its start; other lines are skipped.
    if (line.rfind("File data lba:", 0) != 0) continue;
    // "File data lba:  0 ,       33 ,        3 ,     5008 , '/KELVORA1.DAT'"
    std::vector<std::string> parts;
    // Parts are the comma-separated fields after the colon; parts[1] is the start in 2048-byte
    // blocks.
    std::stringstream fields(line.substr(line.find(':') + 1));
    for (std::string part; std::getline(fields, part, ',');) parts.push_back(part);
    const std::string name =
        line.substr(line.find("'/") + 2, line.rfind('\'') - line.find("'/") - 2);
    // Multiplied by the 2048-byte block size: 33 in the example above gives 67584.
    starts[name] = std::stoull(parts[1]) * 2048;
  }
  return starts;
}

void expect_report_matches(const fs::path& report, const OddCd& cd, bool image) {
  expect_valid_dfxml(report);
  const auto objects = dfxml_objects(report);
  const auto places = data_places(cd.Cd);
  // The layout is read only for an image; a folder needs none.
  const auto layout = image ? image_layout(cd.Dir / "cd.iso") : decltype(image_layout({})){};
  for (const auto& [path, bytes] : cd.Files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(objects.count(path));
    const std::vector<std::string>& o = objects.at(path);
    const auto& [data_file, offset] = places.at(path);
    // In an image a file starts at its data file's place plus its offset there, for example 67584
    // + 100 = 67684; in a folder it is the offset within the data file.
    const std::uint64_t start = image ? layout.at(data_file) + offset : offset;
    // A regular file whose length equals its size, with both digests and no error or unread range.
    EXPECT_EQ(o, (std::vector<std::string>{
                     "r", std::to_string(bytes.size()), image ? "img_offset" : "file_offset",
                     std::to_string(start), std::to_string(bytes.size()), data_file,
                     digest_hex<Sha256>(bytes), digest_hex<Md5>(bytes), "", ""}));
  }
  for (const char* folder : {"Kelvora", "Kelvora/Docs", "Kelvora/Empty"}) {
    ASSERT_TRUE(objects.count(folder)) << folder;
    EXPECT_EQ(objects.at(folder)[0], "d");
  }
  // Six files and three folders: nothing else may be reported.
  EXPECT_EQ(objects.size(), cd.Files.size() + 3);
}

TEST(Dfxml, ReportsOfAFolderAndAnImageValidateAndMatchTheCdFieldByField) {
  OddCd cd;
  const ToolRun t = kelvora({"test", cd.Cd.string(), "--dfxml", (cd.Dir / "test.xml").string()});
  ASSERT_EQ(t.code, 0) << t.err;
  expect_report_matches(cd.Dir / "test.xml", cd, false);
  const std::string head = text_of(cd.Dir / "test.xml");
  EXPECT_NE(head.find("<program>kelvora</program>"), std::string::npos);
  EXPECT_NE(head.find("<command_line>kelvora test "), std::string::npos);
  // For a folder the image_filename is the CD folder's path.
  EXPECT_NE(head.find("<image_filename>" + cd.Cd.string() + "</image_filename>"),
            std::string::npos);

  if (!have("xorriso")) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  const fs::path image = image_of(cd);
  const ToolRun x = kelvora({"extract", image.string(), "-d", (cd.Dir / "out").string(), "-q",
                             "--dfxml", (cd.Dir / "image.xml").string()});
  ASSERT_EQ(x.code, 0) << x.err;
  expect_report_matches(cd.Dir / "image.xml", cd, true);
  EXPECT_NE(text_of(cd.Dir / "image.xml").find("<image_filename>" + image.string()),
            std::string::npos);
}

// A report without the lines that differ between two runs by nature.
std::string comparable(const std::string& report) {
  std::string out;
  for (const std::string& line : lines_of(report))
    if (line.find("<command_line>") == std::string::npos &&
        line.find("<start_time>") == std::string::npos)
      out += line + "\n";
  return out;
}

TEST(Dfxml, ExtractAndTestAgree) {
  OddCd cd;
  ASSERT_EQ(kelvora({"test", cd.Cd.string(), "--dfxml", (cd.Dir / "t.xml").string()}).code, 0);
  ASSERT_EQ(kelvora({"extract", cd.Cd.string(), "-d", (cd.Dir / "out").string(), "-q", "--dfxml",
                     (cd.Dir / "x.xml").string()})
                .code,
            0);
  // A test and an extraction of the same CD must report the same objects.
  EXPECT_EQ(comparable(text_of(cd.Dir / "t.xml")), comparable(text_of(cd.Dir / "x.xml")));
}

TEST(Dfxml, AFileNotReadWholeHasAnErrorAndNoDigests) {
  OddCd cd;
  fs::resize_file(cd.Cd / "KELVORA2.DAT", 1000);
  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    const fs::path report = cd.Dir / (std::string(command) + ".xml");
    std::vector<std::string> args{command, cd.Cd.string(), "--dfxml", report.string()};
    // Extract also needs a directory to write into.
    if (std::string(command) == "extract") args.insert(args.end(), {"-d", (cd.Dir / "o").string()});
    EXPECT_EQ(kelvora(args).code, 1);
    expect_valid_dfxml(report);
    const auto objects = dfxml_objects(report);
    const std::vector<std::string>& big = objects.at("Kelvora/big.bin");
    // The size is the CD's size of the file even though not all of it was read.
    EXPECT_EQ(big[1], std::to_string(big_contents().size()));
    EXPECT_EQ(big[6], "");  // no digests of what was not read
    EXPECT_EQ(big[7], "");
    // The read fails while a.txt, in another data file, still reads without error.
    EXPECT_NE(big[8], "");
    EXPECT_EQ(objects.at("Kelvora/a.txt")[8], "");
  }
}

TEST(Dfxml, AHoleOfARescueMapIsNamedAndNoBagClaimsToBeWhole) {
  if (!have("xorriso")) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  OddCd cd;
  const fs::path image = image_of(cd);
  const fs::path clean = cd.Dir / "clean.xml";
  ASSERT_EQ(kelvora({"test", image.string(), "--dfxml", clean.string()}).code, 0);
  // One sector inside big.bin's data on the image was never rescued.
  const std::vector<std::string> placed = dfxml_objects(clean).at("Kelvora/big.bin");
  ASSERT_EQ(placed[2], "img_offset");
  // The block two after the one where big.bin starts: an offset of 100000 lies in block 48, so the
  // hole is block 50, at 102400.
  const std::uint64_t hole = (std::stoull(placed[3]) / 2048 + 2) * 2048;
  const std::uint64_t size = fs::file_size(image);
  const fs::path map = cd.Dir / "disc.map";
  char text[256];
  // The map marks the image read in full except one 2048-byte block at the hole, marked "-".
  std::snprintf(text, sizeof text,
                "# Mapfile\n0x0 +\n0x0 0x%llx +\n0x%llx 0x800 -\n0x%llx 0x%llx +\n",
                static_cast<unsigned long long>(hole), static_cast<unsigned long long>(hole),
                static_cast<unsigned long long>(hole + 2048),
                static_cast<unsigned long long>(size - hole - 2048));
  test::write_file(map, text);
  // The hole's place inside big.bin: with the numbers above, 102400 - 100000 = 2400, so the unread
  // range is "2400-4448".
  const std::uint64_t start = hole - std::stoull(placed[3]);
  const std::string unread = std::to_string(start) + "-" + std::to_string(start + 2048);

  const fs::path report = cd.Dir / "holed.xml";
  EXPECT_EQ(
      kelvora({"test", image.string(), "--map", map.string(), "--dfxml", report.string()}).code, 1);
  expect_valid_dfxml(report);
  const std::vector<std::string> big = dfxml_objects(report).at("Kelvora/big.bin");
  EXPECT_EQ(big[6], "");  // no digests of what was not read
  EXPECT_NE(big[8], "");
  EXPECT_EQ(big[9], unread);

  // Salvaged into a bag, the file is there in full length, but the bag
  // never says it is whole.
  const fs::path bag = cd.Dir / "bag";
  // --salvage writes what it can, so the file is there at full length, but the run still fails and
  // leaves no bagit.txt.
  EXPECT_EQ(kelvora({"extract", image.string(), "--map", map.string(), "--salvage", "--bag",
                     bag.string(), "-q"})
                .code,
            1);
  EXPECT_FALSE(fs::exists(bag / "bagit.txt"));
  EXPECT_EQ(fs::file_size(bag / "data" / "Kelvora" / "big.bin"), big_contents().size());
}

// ---- Memory ----

// Peak resident memory of a run of the tool, in KiB.
long peak_kib(const std::vector<std::string>& args) {
  // %M is the peak resident size in KiB; time writes it to standard error.
  std::string command = "/usr/bin/time -f %M " + test::shell_quoted(KELVORA_BINARY);
  for (const std::string& a : args) {
    command += ' ';
    command += test::shell_quoted(a);
  }
  // Standard error goes into the pipe and the tool's own output is dropped; the last line is the
  // figure. atol gives 0 if that line is not a number.
  command += " 2>&1 >/dev/null | tail -1";
  const Shell s = shell(command);
  return std::atol(s.Out.c_str());
}

TEST(Fixity, RecordsOfManyFilesTakeNoMoreMemoryThanTheExtraction) {
#if defined(KELVORA_TOOL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#endif
  if (!have("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time";
  TempDir dir;
  CdDescription d;
  d.Items = {test::root_item(1, "stored")};
  // Thirty thousand files spread over 100 folders, each a few bytes, so per-file records weigh
  // more than the contents.
  constexpr std::uint32_t FILES = 30000;
  for (std::uint32_t f = 0; f < 100; ++f)
    d.Items.push_back(test::folder_item(2 + f, 1, "folder " + std::to_string(f)));
  for (std::uint32_t i = 0; i < FILES; ++i)
    d.Items.push_back(test::file_item(1000 + i, 2 + i % 100, "file " + std::to_string(i) + ".txt",
                                      std::to_string(i)));
  write_cd(d, dir / "cd");
  const long plain = peak_kib({"extract", (dir / "cd").string(), "-d", (dir / "plain").string()});
  const long recorded = peak_kib({"extract", (dir / "cd").string(), "--bag", (dir / "bag").string(),
                                  "--dfxml", (dir / "report.xml").string()});
  EXPECT_GT(plain, 0);
  ASSERT_TRUE(fs::exists(dir / "bag" / "bagit.txt"));
  // Forty bytes held per file would be more than a MiB here.
  EXPECT_LT(recorded - plain, 1024) << plain << " KiB without records, " << recorded << " KiB with";
}

}  // namespace
}  // namespace kelvora

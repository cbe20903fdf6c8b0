/*
 * Gathers fixity records while files are exported or tested. The export calls a FileObserver's
 * folder, begin_file, file_bytes and end_file, and FixityRecorder turns these calls into a DFXML
 * report, sha256sum-style lines on stdout and BagIt payload manifests. Each file's bytes pass once
 * through FileDigests, which hashes them in place or, for large files, on one HashThread per
 * digest. Fixity is the front the commands use, in this order: check_bag before anything is
 * written, target for the extraction directory, start, observer during the export, and finish,
 * which closes the report and writes the bag's tag files with bagit.txt last.
 */
#include "cli/fixity.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "kelvora_version.h"
#include "viewer/base/digest.h"
#include "viewer/base/directory.h"
#include "viewer/base/file_system.h"

namespace kelvora::cli {

// The namespace of what DFXML has no element for: the data file a file's
// bytes lie in, and the ranges of a file that could not be read.
constexpr const char* KELVORA_DFXML_NAMESPACE = "urn:x-kelvora:dfxml:1";
constexpr const char* DFXML_NAMESPACE =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr const char* DFXML_VERSION = "2.0.0-beta.0";

namespace {

// Formats the current time in UTC or local time; the two formats used here fit the 64-byte buffer.
std::string time_text(const char* format, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#if defined(_WIN32)
  // The Windows and POSIX reentrant conversions take their arguments in opposite orders.
  utc ? gmtime_s(&parts, &now) : localtime_s(&parts, &now);
#else
  utc ? gmtime_r(&now, &parts) : localtime_r(&now, &parts);
#endif
  char text[64];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

// Works through the pieces of one stream on a thread of its own, in order.
// At most a few pieces wait, so a slow digest holds the copy back instead of
// filling memory.
class HashThread {
 public:
  using Piece = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Update = std::function<void(const std::uint8_t*, std::size_t)>;

  explicit HashThread(Update update) : update_(std::move(update)), thread_([this] { run(); }) {}
  // Stopping drops no work: run() returns only once the queue is empty, so pieces still waiting
  // are hashed before join returns.
  ~HashThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    thread_.join();
  }
  HashThread(const HashThread&) = delete;
  HashThread& operator=(const HashThread&) = delete;

  void push(Piece piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks while MOST_WAITING (16) pieces wait, so with a slow digest the copying thread stalls
    // here instead of queueing ever more copies.
    space_.wait(lock, [this] { return queue_.size() < MOST_WAITING; });
    queue_.push_back(std::move(piece));
    work_.notify_one();
  }
  // Returns once every piece pushed has been hashed.
  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ matters here: the queue empties as soon as run() takes the last piece, but that piece
    // is only hashed once busy_ is false again.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  static constexpr std::size_t MOST_WAITING = 16;

  // Holds the lock except while hashing, so push can queue further pieces while update_ runs.
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // The queue can only be empty here when stop_ was set, since the wait needs one or the
      // other.
      if (queue_.empty()) return;
      const Piece piece = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // A slot has just freed, so one blocked push may go on.
      space_.notify_one();
      lock.unlock();
      update_(piece->data(), piece->size());
      lock.lock();
      busy_ = false;
      // Wakes drain only when nothing is left to hash.
      if (queue_.empty()) idle_.notify_all();
    }
  }

  Update update_;
  std::mutex mutex_;
  std::condition_variable work_, space_, idle_;
  std::deque<Piece> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts with everything above in place
};

// The digests one file needs, fed as its bytes pass.  A large file's
// digests each run on a thread of their own while the copy reads and writes
// the next piece: a bag's SHA-512 alone is slower than the disc.
class FileDigests {
 public:
  bool Sha256Wanted = false;
  bool Sha512Wanted = false;
  bool Md5Wanted = false;

  // Decides per file: a file of at least PARALLEL_FROM bytes, on a machine reporting more than one
  // hardware thread, is hashed on threads, and smaller files inline. The threads are made on the
  // first such file, one per wanted digest, and kept for later files, so the wanted flags must be
  // set before then. For example, a 3 MiB file wanting SHA-256 and MD5 gets two threads; a 1 MiB
  // file is hashed on the caller's thread.
  void begin(std::uint64_t size) {
    parallel_ = size >= PARALLEL_FROM && std::thread::hardware_concurrency() > 1;
    if (parallel_ && threads_.empty()) {
      if (Sha256Wanted)
        threads_.push_back(std::make_unique<HashThread>(
            [this](const std::uint8_t* p, std::size_t n) { sha256_.update(p, n); }));
      if (Sha512Wanted)
        threads_.push_back(std::make_unique<HashThread>(
            [this](const std::uint8_t* p, std::size_t n) { sha512_.update(p, n); }));
      if (Md5Wanted)
        threads_.push_back(std::make_unique<HashThread>(
            [this](const std::uint8_t* p, std::size_t n) { md5_.update(p, n); }));
    }
  }

  void update(const std::uint8_t* data, std::size_t size) {
    bytes_ += size;
    if (parallel_) {
      // The copy's buffer is used again for the next piece.
      const auto piece = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
      for (const auto& thread : threads_) thread->push(piece);
      return;
    }
    if (Sha256Wanted) sha256_.update(data, size);
    if (Sha512Wanted) sha512_.update(data, size);
    if (Md5Wanted) md5_.update(data, size);
  }
  std::uint64_t bytes() const { return bytes_; }
  // Ends the file: the wanted digests in hexadecimal, the others empty.
  void finish(std::string& sha256, std::string& sha512, std::string& md5) {
    // Draining first means no thread is still updating a digest while it is finished.
    if (parallel_)
      for (const auto& thread : threads_) thread->drain();
    sha256 = Sha256Wanted ? hex_text(sha256_.finish()) : std::string();
    sha512 = Sha512Wanted ? hex_text(sha512_.finish()) : std::string();
    md5 = Md5Wanted ? hex_text(md5_.finish()) : std::string();
    // Reset for the next file, whose begin decides afresh whether to go parallel.
    bytes_ = 0;
    parallel_ = false;
  }

 private:
  // 2 * 1048576 is 2 MiB, that is 2097152 bytes.
  static constexpr std::uint64_t PARALLEL_FROM = 2 * 1048576;  // the tests' big.bin is above

  Sha256 sha256_;
  Sha512 sha512_;
  Md5 md5_;
  std::uint64_t bytes_ = 0;
  bool parallel_ = false;
  std::vector<std::unique_ptr<HashThread>> threads_;  // last: they use the digests
};

// A text file written through a checked stream.
class TextOut {
 public:
  bool open(const std::string& path) {
    file_ = open_file(path, "wb");
    return file_ != nullptr;
  }
  void adopt(FilePtr file) { file_ = std::move(file); }
  void put(const std::string& text) {
    // Without an open file put does nothing; a short write marks the stream failed for good, so
    // close reports it even if later writes succeed.
    if (file_ && std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) ok_ = false;
  }
  // A stream never opened counts as failed; otherwise both the close and every earlier write must
  // have succeeded.
  bool close() {
    if (!file_) return false;
    return close_checked(file_) && ok_;
  }

 private:
  FilePtr file_;
  bool ok_ = true;
};

// For example attribute("len", 4096) gives len="4096" with a leading space, ready to append inside
// a tag.
std::string attribute(const char* name, std::uint64_t value) {
  return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

// Why a file's DFXML object says it was not read whole, or empty.
std::string file_error(const ObservedFile& file, const FileEnd& end, std::uint64_t bytes) {
  // The checks run in this order and the first that applies wins, so a file kept in the target is
  // reported as such whatever else happened; a file with two unread ranges gives "2 ranges could
  // not be read; zeros stand in their place".
  if (end.Outcome == FileOutcome::NotWritten)
    return "not extracted: a file of its name was kept in the target";
  if (file.Path.empty()) return "not extracted: its name cannot be used as a file name";
  if (!file.Located) return "its data file could not be opened, or ends before its contents";
  if (bytes < file.Size) return "not read whole: its data file could not be read to its end";
  if (!end.Unread.empty())
    return std::to_string(end.Unread.size()) + (end.Unread.size() == 1 ? " range" : " ranges") +
           " could not be read; zeros stand in their place";
  if (end.Outcome == FileOutcome::Failed) return "read, but not written whole";
  return {};
}

}  // namespace

// Builds the line sha256sum -c reads: digest, two spaces, path. A path holding a backslash, CR or
// LF makes the line start with a backslash and has those characters escaped; for a path of a, line
// feed, b, the line is a backslash, the digest, two spaces, then a, backslash, n, b.
std::string checksum_line(const std::string& hex, const std::string& path) {
  const bool escaped = path.find_first_of("\\\r\n") != std::string::npos;
  std::string line = escaped ? "\\" : "";
  line += hex;
  line += "  ";
  for (char c : path) {
    if (escaped && c == '\\')
      line += "\\\\";
    else if (escaped && c == '\n')
      line += "\\n";
    else if (escaped && c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return line + "\n";
}

// Percent-encodes what a BagIt manifest line cannot hold as is; % itself is encoded so that a name
// already containing %0A is not read back as a line feed. For example a%b becomes a%25b.
std::string bag_manifest_path(const std::string& path) {
  std::string text;
  for (char c : path) {
    if (c == '%')
      text += "%25";
    else if (c == '\r')
      text += "%0D";
    else if (c == '\n')
      text += "%0A";
    else
      text += c;
  }
  return text;
}

// Escapes text for element content and double-quoted attributes, the only places it is used here,
// which is why apostrophes are left as they are.
std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Compared as unsigned so that bytes from 0x80 up, the parts of UTF-8 sequences, pass through
    // unchanged instead of reading as negative.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':  // a reader would turn a plain one into a line feed
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F)
          out += "\xEF\xBF\xBD";  // XML 1.0 has no way to say it
        else
          out += c;
    }
  }
  return out;
}

// Renders the command line for the report in shell quoting, always giving the first argument as
// kelvora whatever path started the program. An argument free of the listed characters goes as is.
// Any other argument, and an empty one, goes in single quotes with each ' written as '\'' so that
// it's becomes 'it'\''s'.
std::string command_line_text(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = i == 0 ? std::string("kelvora") : arguments[i];
    if (i > 0) text += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\"'\\$`") == std::string::npos) {
      text += a;
      continue;
    }
    text += '\'';
    for (char c : a) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    text += '\'';
  }
  return text;
}

// --dfxml goes on every command given this; --hashes appears only where extract is false, and the
// bag options only where it is true, with --manifests, --source-organization and
// --external-description each refused without --bag.
void add_fixity_options(CLI::App* command, FixityOptions& options, bool extract) {
  command->add_option("--dfxml", options.Dfxml,
                      "Write a DFXML report of every file and folder (size, SHA-256 and MD5, "
                      "where its bytes lie on the CD, errors) to this file");
  if (!extract) {
    command
        ->add_option("--hashes", options.Hashes,
                     "Print each file's digest as sha256sum, sha512sum or md5sum write it, with "
                     "the path extract writes (check with sha256sum -c in the extraction "
                     "directory); the closing line goes to stderr")
        ->check(CLI::IsMember({"sha256", "sha512", "md5"}));
    return;
  }
  auto* bag = command->add_option(
      "--bag", options.Bag,
      "Write the CD as a BagIt 1.0 bag into this directory (missing or empty): the files under "
      "data/Kelvora/, SHA-256 and SHA-512 manifests computed as they are written, bag-info.txt "
      "and a tag manifest; bagit.txt is written last, only when every file was written whole");
  command
      ->add_option("--manifests", options.Manifests,
                   "The bag's payload manifests: sha256, sha512 or both (the default, as "
                   "RFC 8493 advises); sha256 alone is faster where the processor hashes it")
      ->delimiter(',')
      ->check(CLI::IsMember({"sha256", "sha512"}))
      ->needs(bag);
  command
      ->add_option("--source-organization", options.SourceOrganization,
                   "The bag's Source-Organization (bag-info.txt)")
      ->needs(bag);
  command
      ->add_option("--external-description", options.ExternalDescription,
                   "The bag's External-Description (bag-info.txt)")
      ->needs(bag);
}

// The observer that feeds every record of one run.
class FixityRecorder : public FileObserver {
 public:
  explicit FixityRecorder(const FixityOptions& options) : options_(options) {}

  // Must run before the export, since it fixes which digests each file gets. Manifests are taken
  // once each, in the order given, and dropped when there is no bag. SHA-256 serves --hashes
  // sha256, DFXML or a sha256 manifest; SHA-512 serves --hashes sha512 or its manifest; MD5 serves
  // --hashes md5 or DFXML. So a bag with both manifests plus --dfxml computes all three.
  int start(const CdSession& session, const std::string& target, const std::string& source) {
    (void)target;
    // One flag per catalogue entry, all false until that entry's file begins.
    seen_.assign(session.Cat.Entries.size(), false);
    for (const std::string& algorithm : options_.Manifests)
      if (!has_manifest(algorithm.c_str()))
        manifests_.push_back(std::make_unique<Manifest>(algorithm));
    if (options_.Bag.empty()) manifests_.clear();
    const bool bag256 = has_manifest("sha256"), bag512 = has_manifest("sha512");
    digests_.Sha256Wanted = options_.Hashes == "sha256" || !options_.Dfxml.empty() || bag256;
    digests_.Sha512Wanted = options_.Hashes == "sha512" || bag512;
    digests_.Md5Wanted = options_.Hashes == "md5" || !options_.Dfxml.empty();
    if (!options_.Dfxml.empty()) {
      if (!dfxml_.open(options_.Dfxml))
        return fail(EXIT_USAGE,
                    "cannot write the DFXML report " + options_.Dfxml + ": " + last_error_text());
      start_dfxml(source);
    }
    if (!options_.Bag.empty()) {
      // Each manifest is opened now under a temporary name and given its own name only in
      // finish_bag; once one fails, the rest are not attempted.
      make_dir_path(options_.Bag);
      bag_ = Directory::open_trusted(options_.Bag);
      bool made = bag_.is_open();
      for (const auto& m : manifests_) {
        made = made && bag_.create_pending(m->Pending) == NameResult::Done;
        if (made) m->Out.adopt(std::move(m->Pending.File));
      }
      if (!made)
        return fail(EXIT_SOME_FAILED,
                    "cannot write the bag in " + options_.Bag + ": " + last_error_text());
    }
    return 0;
  }

  void folder(EntryIndex entry, const std::string& path) override {
    (void)entry;
    // Folders appear only in the DFXML report, as name_type d objects without size or digests.
    if (options_.Dfxml.empty()) return;
    dfxml_.put("  <fileobject>\n    <filename>" + xml_text(path) +
               "</filename>\n    <name_type>d</name_type>\n  </fileobject>\n");
  }

  void begin_file(const ObservedFile& file) override {
    current_ = file;
    digests_.begin(file.Size);
    // An entry index outside the catalogue is not recorded.
    if (file.Entry < seen_.size()) seen_[file.Entry] = true;
  }

  void file_bytes(const std::uint8_t* data, std::size_t size) override {
    digests_.update(data, size);
  }

  void end_file(const FileEnd& end) override {
    const std::uint64_t bytes = digests_.bytes();
    std::string sha256, sha512, md5;
    digests_.finish(sha256, sha512, md5);
    // whole means all of the file's Size bytes passed and its name could be used; clean means it
    // was also written with no unread ranges. Any file that is not clean marks the run incomplete,
    // which later keeps bagit.txt out of the bag.
    const bool whole = bytes == current_.Size && !current_.Path.empty();
    const bool clean = whole && end.Outcome == FileOutcome::Written && end.Unread.empty();
    if (!clean) incomplete_ = true;
    // Only clean files get a checksum line, so sha256sum -c never meets a file that was skipped or
    // salvaged.
    if (!options_.Hashes.empty() && clean) {
      const std::string line = checksum_line(options_.Hashes == "sha256"   ? sha256
                                             : options_.Hashes == "sha512" ? sha512
                                                                           : md5,
                                             current_.Path);
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // A written file with unread ranges still gets manifest lines matching the file on disk, but
    // those ranges have already made the bag incomplete. A 10-byte file of which 4 bytes arrived
    // is not whole: it gets no manifest line, and DFXML shows it without digests.
    if (!options_.Bag.empty() && whole && end.Outcome == FileOutcome::Written) {
      const std::string path = bag_manifest_path("data/" + current_.Path);
      for (const auto& m : manifests_)
        m->add((m->Algorithm == "sha256" ? sha256 : sha512) + "  " + path + "\n");
      // These totals feed Payload-Oxum in bag-info.txt.
      payload_bytes_ += bytes;
      payload_files_ += 1;
    }
    // Digests of a file the disc did not give whole only where it was
    // written (salvaged): then they are those of the file on disk, zeros and
    // all, beside the error that names its unread ranges.
    const bool digested = whole && (end.Unread.empty() || end.Outcome == FileOutcome::Written);
    if (!options_.Dfxml.empty())
      dfxml_file(end, bytes, digested ? sha256 : "", digested ? md5 : "");
  }

  bool seen(EntryIndex entry) const { return entry < seen_.size() && seen_[entry]; }

  // Closes the DFXML report with its end tag, then finishes the bag, which counts as complete only
  // when the export did everything and no file was short; both steps are attempted, and either
  // failure makes the result false.
  bool finish(const ExportResult& result) {
    bool ok = true;
    if (!options_.Dfxml.empty()) {
      dfxml_.put("</dfxml>\n");
      if (!dfxml_.close()) {
        fail(EXIT_SOME_FAILED, "the DFXML report " + options_.Dfxml + " could not be written");
        ok = false;
      }
    }
    // finish_bag comes first in the && so it runs even after a DFXML failure.
    if (!options_.Bag.empty()) ok = finish_bag(result.all_done() && !incomplete_) && ok;
    return ok;
  }

 private:
  // Writes the report's header: the XML declaration, the root element with the DFXML, Dublin Core
  // and tool namespaces, then metadata, creator and source.
  void start_dfxml(const std::string& source) {
    dfxml_.put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dfxml xmlns=\"") +
               DFXML_NAMESPACE +
               "\"\n  xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n  xmlns:kelvora=\"" +
               KELVORA_DFXML_NAMESPACE + "\"\n  version=\"" + DFXML_VERSION + "\">\n");
    dfxml_.put("  <metadata>\n    <dc:type>Files of a Kelvora CD</dc:type>\n  </metadata>\n");
    // KELVORA_VERSION is a string literal joined to its neighbours at compile time; the start time
    // is UTC in ISO 8601 form ending in Z.
    dfxml_.put("  <creator>\n    <program>kelvora</program>\n    <version>" KELVORA_VERSION
               "</version>\n    <execution_environment>\n      <command_line>" +
               xml_text(options_.CommandLine) + "</command_line>\n      <start_time>" +
               time_text("%Y-%m-%dT%H:%M:%SZ", true) +
               "</start_time>\n    </execution_environment>\n  </creator>\n");
    // source is the absolute path of the CD, as Fixity::start passes it.
    dfxml_.put("  <source>\n    <image_filename>" + xml_text(source) +
               "</image_filename>\n  </source>\n");
  }

  // A file with an unusable name has no filename element but still gets its size, location,
  // digests where given, and unread ranges.
  void dfxml_file(const FileEnd& end, std::uint64_t bytes, const std::string& sha256,
                  const std::string& md5) {
    const ObservedFile& f = current_;
    std::string text = "  <fileobject>\n";
    if (!f.Path.empty()) text += "    <filename>" + xml_text(f.Path) + "</filename>\n";
    const std::string error = file_error(f, end, bytes);
    if (!error.empty()) text += "    <error>" + xml_text(error) + "</error>\n";
    text +=
        "    <name_type>r</name_type>\n    <filesize>" + std::to_string(f.Size) + "</filesize>\n";
    if (f.Located) {
      // One run: the contents lie in one piece of one data file.
      text += "    <byte_runs>\n      <byte_run";
      // InImage picks the offset attribute, img_offset or file_offset; len is the file's full size
      // even when less was read.
      text += attribute(f.InImage ? "img_offset" : "file_offset", f.Offset);
      text += attribute("len", f.Size);
      text += " kelvora:data_file=\"" + xml_text(f.DataFile) + "\"/>\n    </byte_runs>\n";
    }
    if (!sha256.empty()) text += "    <hashdigest type=\"sha256\">" + sha256 + "</hashdigest>\n";
    if (!md5.empty()) text += "    <hashdigest type=\"md5\">" + md5 + "</hashdigest>\n";
    for (const ByteRange& r : end.Unread)
      text +=
          "    <kelvora:unread" + attribute("start", r.Start) + attribute("end", r.End) + "/>\n";
    text += "  </fileobject>\n";
    dfxml_.put(text);
  }

  // A payload manifest being written, and the digest of its text for the
  // tag manifest.
  struct Manifest {
    explicit Manifest(std::string algorithm) : Algorithm(std::move(algorithm)) {}
    std::string Algorithm;
    PendingFile Pending;
    TextOut Out;
    Sha256 Hash;

    std::string name() const { return "manifest-" + Algorithm + ".txt"; }
    void add(const std::string& line) {
      Out.put(line);
      Hash.update(line.data(), line.size());
    }
  };

  bool has_manifest(const char* algorithm) const {
    for (const auto& m : manifests_)
      if (m->Algorithm == algorithm) return true;
    return false;
  }

  // Writes a tag file whole under a temporary name, then under its own.
  bool write_tag_file(const std::string& name, const std::string& text, std::string& sha256) {
    PendingFile pending;
    if (bag_.create_pending(pending) != NameResult::Done) return false;
    TextOut out;
    out.adopt(std::move(pending.File));
    out.put(text);
    if (!out.close() || bag_.place(pending.TemporaryName, name, false) != NameResult::Done) {
      bag_.remove(pending.TemporaryName);
      return false;
    }
    Sha256 hash;
    hash.update(text.data(), text.size());
    sha256 = hex_text(hash.finish());
    return true;
  }

  // A tag value on as many lines as it has, each further one indented (the
  // continuation lines of bag-info.txt).
  static std::string tag_value(const std::string& value) {
    std::string text;
    for (char c : value) {
      if (c == '\r') continue;
      text += c;
      if (c == '\n') text += "  ";
    }
    return text;
  }

  // Steps in order: close and rename every payload manifest, stop there if the run was incomplete,
  // then write bag-info.txt, the tag manifest and bagit.txt.
  bool finish_bag(bool complete) {
    bool manifests = true;
    // Every manifest is closed even after an earlier one failed, because the running result is
    // tested last.
    for (const auto& m : manifests_)
      manifests = m->Out.close() &&
                  bag_.place(m->Pending.TemporaryName, m->name(), false) == NameResult::Done &&
                  manifests;
    if (!manifests)
      return fail(EXIT_SOME_FAILED, "the bag's manifests could not be written in " + options_.Bag +
                                        ": " + last_error_text()) == 0;
    // An incomplete bag keeps its payload and manifests but gets no bag-info.txt, tag manifest or
    // bagit.txt.
    if (!complete) {
      say("the bag in " + options_.Bag +
          " is not complete (see the failures above): it has no bagit.txt");
      return true;  // the failures are counted already
    }
    std::string info = "Bag-Software-Agent: kelvora " KELVORA_VERSION "\n";
    info += "Bagging-Date: " + time_text("%Y-%m-%d", false) + "\n";
    // Payload-Oxum is bytes.files over the manifested files only; three files totalling 10240
    // bytes give 10240.3.
    info += "Payload-Oxum: " + std::to_string(payload_bytes_) + "." +
            std::to_string(payload_files_) + "\n";
    if (!options_.SourceOrganization.empty())
      info += "Source-Organization: " + tag_value(options_.SourceOrganization) + "\n";
    if (!options_.ExternalDescription.empty())
      info += "External-Description: " + tag_value(options_.ExternalDescription) + "\n";
    const std::string bagit = "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
    Sha256 bagit_hash;
    bagit_hash.update(bagit.data(), bagit.size());
    std::string info_sha, tags_sha;
    // bagit.txt's digest comes from its text before the file exists, so the tag manifest can be
    // written ahead of it.
    std::string tags = hex_text(bagit_hash.finish()) + "  bagit.txt\n";
    bool ok = write_tag_file("bag-info.txt", info, info_sha);
    tags += info_sha + "  bag-info.txt\n";
    // Each manifest's running hash is finished here, once, after end_file added its last line.
    for (const auto& m : manifests_) tags += hex_text(m->Hash.finish()) + "  " + m->name() + "\n";
    // bagit.txt last: only a bag whose every other file is in place says
    // it is one.
    std::string unused;
    // A failed bag-info.txt stops both later files, so no bagit.txt appears beside a missing tag
    // file.
    ok = ok && write_tag_file("tagmanifest-sha256.txt", tags, tags_sha) &&
         write_tag_file("bagit.txt", bagit, unused);
    if (!ok)
      return fail(EXIT_SOME_FAILED, "the bag's tag files could not be written in " + options_.Bag +
                                        ": " + last_error_text()) == 0;
    return true;
  }

  FixityOptions options_;
  // Indexed by EntryIndex and sized in start.
  std::vector<bool> seen_;
  // Copy of the file now between begin_file and end_file.
  ObservedFile current_;
  FileDigests digests_;
  bool incomplete_ = false;
  TextOut dfxml_;
  Directory bag_;
  std::vector<std::unique_ptr<Manifest>> manifests_;
  std::uint64_t payload_bytes_ = 0;
  std::uint64_t payload_files_ = 0;
};

Fixity::Fixity(const FixityOptions& options, const std::string& source)
    : options_(options), source_(source) {}
Fixity::~Fixity() = default;

// Runs before anything is written: a missing or empty directory is accepted, while a non-empty or
// unreadable directory or any other kind of path is a usage error. Returns 0 when there is no
// --bag.
int Fixity::check_bag() const {
  if (options_.Bag.empty()) return 0;
  const std::string& dir = options_.Bag;
  switch (path_kind(dir)) {
    case PathKind::Missing:
      return 0;
    case PathKind::Directory: {
      const auto names = list_directory(dir);
      if (!names) return fail(EXIT_USAGE, "cannot read the bag's directory " + dir);
      if (names->empty()) return 0;
      return fail(EXIT_USAGE, "the bag's directory " + dir +
                                  " is not empty: give a new or empty directory (nothing "
                                  "was written)");
    }
    default:
      return fail(EXIT_USAGE, dir +
                                  " is not a directory: give a new or empty directory for "
                                  "the bag (nothing was written)");
  }
}

// With a bag, files go into its data directory under an absolute path, matching the data/ prefix
// of the manifest lines; otherwise the given directory is used as is.
std::string Fixity::target(const std::string& directory) const {
  if (options_.Bag.empty()) return directory;
  return absolute_path(options_.Bag) + PATH_SEPARATOR + "data";
}

int Fixity::start(const CdSession& session, const std::string& target) {
  // Without any fixity option no recorder exists: observer() then gives null, seen is false and
  // finish succeeds.
  if (!options_.any()) return 0;
  recorder_ = std::make_unique<FixityRecorder>(options_);
  return recorder_->start(session, target, absolute_path(source_));
}

FileObserver* Fixity::observer() { return recorder_.get(); }

bool Fixity::seen(EntryIndex entry) const { return recorder_ && recorder_->seen(entry); }

bool Fixity::finish(const ExportResult& result) { return !recorder_ || recorder_->finish(result); }

}  // namespace kelvora::cli

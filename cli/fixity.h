// Fixity records for archives, made while the files are read or written:
// a checksum list in the form sha256sum, sha512sum and md5sum write and
// check (test --hashes), a DFXML report of every file and folder (test and
// extract --dfxml), and a BagIt bag (extract --bag).
//
// Everything is written file by file as the export goes: no list of the
// CD's files is held beyond the catalogue itself.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/cd_session.h"
#include "viewer/extract/engine.h"

namespace kelvora::cli {

struct FixityOptions {
  std::string Hashes;  // test: sha256, sha512 or md5; empty for none
  std::string Dfxml;   // the DFXML report's file; empty for none
  std::string Bag;     // extract: the bag's directory; empty for none
  std::vector<std::string> Manifests{"sha256", "sha512"};  // the bag's payload manifests
  std::string SourceOrganization;
  std::string ExternalDescription;
  std::string CommandLine;  // the tool's arguments, for the report's creator

  bool any() const { return !Hashes.empty() || !Dfxml.empty() || !Bag.empty(); }
};

// The fixity options of test (hashes) or extract (bag).
void add_fixity_options(CLI::App* command, FixityOptions& options, bool extract);

// The command line as one text, each argument that needs it quoted.
std::string command_line_text(const std::vector<std::string>& arguments);

// A path as sha256sum and md5sum write it after the digest: a line that
// names a backslash, a carriage return or a line feed starts with a
// backslash and has them as \\, \r and \n.
std::string checksum_line(const std::string& hex, const std::string& path);

// A payload path as a BagIt manifest writes it: %, CR and LF
// percent-encoded.
std::string bag_manifest_path(const std::string& path);

// A text as XML character data (or an attribute value): markup characters
// as references, carriage returns and tabs kept as references, and
// characters XML 1.0 cannot hold as U+FFFD.
std::string xml_text(const std::string& text);

class FixityRecorder;

// One run's fixity records.  Use: check_bag (before anything is read),
// start, the export with observer(), finish.
class Fixity {
 public:
  // source: the CD as given (its path is recorded).
  Fixity(const FixityOptions& options, const std::string& source);
  ~Fixity();
  Fixity(const Fixity&) = delete;
  Fixity& operator=(const Fixity&) = delete;

  // 0, or the usage error's exit code after saying it: a bag's directory
  // must be missing or empty.
  int check_bag() const;
  // Where the export writes: the bag's data/ directory, or extract's own.
  std::string target(const std::string& directory) const;
  // Opens the report and the bag's manifests; an exit code after saying
  // what failed.
  int start(const CdSession& session, const std::string& target);
  // The export's observer, or null when nothing is recorded.
  FileObserver* observer();
  // Whether an entry was seen by the observer (test checks the others on
  // their own).
  bool seen(EntryIndex entry) const;
  // Closes the records; the bag is declared (bagit.txt) only when every
  // file was written whole.  False after saying what could not be written.
  bool finish(const ExportResult& result);

 private:
  FixityOptions options_;
  std::string source_;
  std::unique_ptr<FixityRecorder> recorder_;
};

}  // namespace kelvora::cli

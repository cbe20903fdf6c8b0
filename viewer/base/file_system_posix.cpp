// The file layer on Linux and macOS: names are bytes, used as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "viewer/base/file_system.h"
#include "viewer/base/path_text.h"

namespace kelvora {
namespace fs = std::filesystem;

namespace {
unsigned NameCodePage = 1252;
}

unsigned name_code_page() { return NameCodePage; }
void set_name_code_page(unsigned code_page) { NameCodePage = code_page ? code_page : 1252; }

const char* unwritable_name_reason(const std::string&) { return nullptr; }

PathKind path_kind(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISLNK(info.st_mode)) return PathKind::Link;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (S_ISREG(info.st_mode)) return PathKind::File;
  return PathKind::Other;
}

bool is_regular_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FilePtr open_file(const std::string& path, const char* mode) {
  return FilePtr(std::fopen(path.c_str(), mode));
}

FilePtr create_file_no_follow(const std::string& path) {
  if (path_kind(path) == PathKind::Link) ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) ::close(fd);
  return FilePtr(file);
}

bool make_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool change_directory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::optional<std::vector<std::string>> list_directory(const std::string& path) {
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  return names;
}

KernelCopy::KernelCopy(std::FILE* destination, std::FILE* source)
    : destination_(destination), source_(source) {
#if defined(__linux__)
  if (!destination_ || !source_ || std::fflush(destination_) != 0) return;
  in_ = ftello(source_);
  out_ = ftello(destination_);
#endif
}

KernelCopy::~KernelCopy() {
  for (int end : pipe_)
    if (end >= 0) ::close(end);
  if (!ready()) return;
  // Also drops any read-ahead of the source.
  fseeko(source_, static_cast<off_t>(in_), SEEK_SET);
  fseeko(destination_, static_cast<off_t>(out_), SEEK_SET);
}

#if defined(__linux__)
namespace {

// A pipe of 1 MiB (the largest an unprivileged process may ask for by
// default) holds 256 page pieces; the kernel's own copy goes through a pipe
// of 16, which halves what each round moves when the pieces are halves.
constexpr int SPLICE_PIPE_SIZE = 1 << 20;
constexpr long PAGE = 4096;

}  // namespace
#endif

std::uint64_t KernelCopy::copy(std::uint64_t count) {
  std::uint64_t copied = 0;
#if defined(__linux__)
  if (!ready()) return 0;
  off_t in = static_cast<off_t>(in_), out = static_cast<off_t>(out_);
  if ((in - out) % PAGE == 0) {
    // Also lets a file system share the blocks instead of copying them.
    while (copied < count) {
      const ssize_t n = ::copy_file_range(::fileno(source_), &in, ::fileno(destination_), &out,
                                          static_cast<std::size_t>(count - copied), 0);
      if (n <= 0) break;  // refused (another file system, no support) or the end
      copied += static_cast<std::uint64_t>(n);
    }
  } else {
    copied = splice_through_pipe(in, out, count);
  }
  in_ = in;
  out_ = out;
#else
  (void)count;
#endif
  return copied;
}

std::uint64_t KernelCopy::splice_through_pipe(std::int64_t& in, std::int64_t& out,
                                              std::uint64_t count) {
  std::uint64_t copied = 0;
#if defined(__linux__)
  if (pipe_[0] < 0) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return 0;
    ::fcntl(pipe_[1], F_SETPIPE_SZ, SPLICE_PIPE_SIZE);  // the default size where refused
  }
  while (copied < count) {
    loff_t from = in, to = out;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, SPLICE_PIPE_SIZE));
    ssize_t filled = ::splice(::fileno(source_), &from, pipe_[1], nullptr, want, SPLICE_F_MOVE);
    if (filled <= 0) break;
    while (filled > 0) {
      const ssize_t n = ::splice(pipe_[0], nullptr, ::fileno(destination_), &to,
                                 static_cast<std::size_t>(filled), SPLICE_F_MOVE);
      if (n <= 0) {
        // What is still in the pipe was never written: it is read again by
        // the caller's own copy, from where the written bytes end.
        const auto written = static_cast<std::uint64_t>(to - out);
        for (int& end : pipe_) ::close(std::exchange(end, -1));
        in = from - filled;
        out = to;
        return copied + written;
      }
      filled -= n;
    }
    copied += static_cast<std::uint64_t>(to - out);
    in = from;
    out = to;
  }
#else
  (void)in, (void)out, (void)count;
#endif
  return copied;
}

std::string system_temp_directory() {
  std::error_code error;
  const fs::path system = fs::temp_directory_path(error);
  return error ? std::string(".") : system.string();
}

}  // namespace kelvora

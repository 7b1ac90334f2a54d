/*
 * Lists and extracts the entries of ZIP archives through minizip. GoTo caches each entry's
 * directory position as it walks, so later lookups jump straight back, and Entry, ExtractAt and
 * ExtractNew all position the archive through it. Entry builds names as UTF-8 and takes sizes and
 * times from extra fields where present. WriteCurrent writes the current entry, stopping at its
 * declared size, then applies read-only and modification time. ExtractAt writes a temporary beside
 * the target and renames it into place, while ExtractNew creates the target itself and fails if
 * the name exists.
 */
#include "platform/ZipArchive.h"

#include <fcntl.h>
#include <glib.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/RegularFile.h"

namespace wendrake {
namespace {

// The low byte of the external attributes holds MS-DOS attributes: bit 0 read-only, bit 4 folder.
constexpr unsigned long kDosReadOnly = 0x01;
constexpr unsigned long kDosFolder = 0x10;
// Extra-field tags: Info-ZIP extended timestamp, Info-ZIP Unicode path, ZIP64 extended
// information.
constexpr std::uint16_t kExtendedTimestamp = 0x5455;
constexpr std::uint16_t kUnicodePath = 0x7075;
constexpr std::uint16_t kZip64Sizes = 0x0001;
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFF;
// General-purpose flag bit 11 marks a name stored as UTF-8.
constexpr unsigned long kUtf8NameFlag = 1 << 11;

unzFile Handle(void* handle) { return static_cast<unzFile>(handle); }

// Little-endian: bytes 0x34 0x12 with count 2 are read from the last, giving 0x1234.
std::uint64_t Little(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The body of the first extra field with that tag.
std::optional<std::string_view> ExtraField(const std::string& extra, std::uint32_t wanted) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(extra.data());
  // Each record is a 2-byte tag, a 2-byte body size, then the body; a body running past the end
  // stops the search.
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto tag = static_cast<std::uint32_t>(Little(bytes + at, 2));
    const auto size = static_cast<std::uint32_t>(Little(bytes + at + 2, 2));
    const size_t body = at + 4;
    if (body + size > extra.size()) break;
    if (tag == wanted) return std::string_view(extra).substr(body, size);
    at = body + size;
  }
  return std::nullopt;
}

// Info-ZIP's "UT" field carries the modification time in UTC, which the MS-DOS
// time (local, two-second steps) cannot.
std::optional<std::time_t> ExtendedModificationTime(const std::string& extra) {
  const std::optional<std::string_view> field = ExtraField(extra, kExtendedTimestamp);
  // Bit 0 of the flags byte says a modification time follows, as a signed 32-bit count of seconds
  // since the epoch.
  if (!field || field->size() < 5 || !((*field)[0] & 1)) return std::nullopt;
  return static_cast<std::time_t>(static_cast<std::int32_t>(Little(reinterpret_cast<const unsigned char*>(field->data()) + 1, 4)));
}

// The uncompressed size a ZIP64 record keeps in its extra field: there when the
// directory's own field says 0xFFFFFFFF, first among the 64-bit values. The
// system minizip compares that marker against a 64-bit -1 and never finds it.
std::uint64_t DeclaredSize(const unz_file_info64& info, const std::string& extra) {
  if (info.uncompressed_size != kZip64Marker) return info.uncompressed_size;
  const std::optional<std::string_view> field = ExtraField(extra, kZip64Sizes);
  if (!field || field->size() < 8) return info.uncompressed_size;
  return Little(reinterpret_cast<const unsigned char*>(field->data()), 8);
}

// Info-ZIP's "up" field: the UTF-8 name, valid while the stored name is still
// the one it was made for (its CRC-32 matches).
std::optional<std::string> UnicodePath(const std::string& extra, const std::string& stored) {
  const std::optional<std::string_view> field = ExtraField(extra, kUnicodePath);
  // The field holds version byte 1, then the CRC-32 of the stored name, then the UTF-8 name as the
  // rest.
  if (!field || field->size() < 5 || (*field)[0] != 1) return std::nullopt;
  const auto* storedBytes = reinterpret_cast<const Bytef*>(stored.data());
  if (Little(reinterpret_cast<const unsigned char*>(field->data()) + 1, 4) != ::crc32(0, storedBytes, static_cast<uInt>(stored.size())))
    return std::nullopt;
  std::string name(field->substr(5));
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return std::nullopt;
  return name;
}

// Tried in order: a flagged UTF-8 name must be valid as it is; plain ASCII is kept; then the
// Unicode path field; then the bytes are converted as CP936. A name that fails its route gives no
// name at all.
std::optional<std::string> NameAsUtf8(const std::string& stored, unsigned long flags, const std::string& extra) {
  if (flags & kUtf8NameFlag) {
    if (!g_utf8_validate(stored.data(), static_cast<gssize>(stored.size()), nullptr)) return std::nullopt;
    return stored;
  }
  if (std::ranges::all_of(stored, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return stored;
  if (std::optional<std::string> unicode = UnicodePath(extra, stored)) return unicode;
  gsize written = 0;
  g_autofree gchar* converted = g_convert(stored.data(), static_cast<gssize>(stored.size()), "UTF-8", "CP936", nullptr, &written, nullptr);
  if (!converted) return std::nullopt;
  return std::string(converted, written);
}

// MS-DOS times are local, so mktime reads them in the current zone, with tm_isdst -1 letting it
// choose daylight saving; it yields -1 when it cannot convert.
std::time_t DosModificationTime(const tm_unz& date) {
  std::tm local{};
  local.tm_year = static_cast<int>(date.tm_year) - 1900;
  local.tm_mon = static_cast<int>(date.tm_mon);
  local.tm_mday = static_cast<int>(date.tm_mday);
  local.tm_hour = static_cast<int>(date.tm_hour);
  local.tm_min = static_cast<int>(date.tm_min);
  local.tm_sec = static_cast<int>(date.tm_sec);
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Write may take fewer bytes than asked, so the loop continues; a write of zero counts as failure
// so it cannot spin.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A fresh file beside the target, so that a failed extraction leaves the target
// as it was and a link at the target is replaced rather than followed.
int CreateTemporary(int folderFd, std::string& name) {
  // The counter is shared by every archive in the process and, with the pid, keeps names apart.
  // O_EXCL refuses a taken name and the next number is tried, up to 100 times; any other error
  // gives up at once.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ".wendrake-%d-%u.part", static_cast<int>(::getpid()), counter++);
    const int fd = ::openat(folderFd, buffer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      name = buffer;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The name is resolved relative to a folder descriptor, so it must be a single component naming a
// file in that folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Folders and links are listed but never written; encrypted entries are not written either.
bool IsExtractable(const ZipEntryInfo& entry) { return !entry.isFolder && !entry.isLink && !entry.encrypted; }

}  // namespace

ZipArchive::~ZipArchive() { Close(); }

// The source is left without a handle, so its destructor closes nothing.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), positions_(std::move(other.positions_)), directoryEnds_(other.directoryEnds_) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    positions_ = std::move(other.positions_);
    directoryEnds_ = other.directoryEnds_;
  }
  return *this;
}

bool ZipArchive::Open(const std::filesystem::path& archive) {
  Close();
  // minizip opens by name and would wait on a FIFO: it gets the regular file we
  // opened without waiting, by its name under /proc.
  const UniqueFd file = OpenRegularFile(archive, O_RDONLY);
  if (file.Get() < 0) return false;
  // minizip opens the file again through this name, so its handle stays valid after file closes on
  // return.
  handle_ = ::unzOpen64(("/proc/self/fd/" + std::to_string(file.Get())).c_str());
  return handle_ != nullptr;
}

void ZipArchive::Close() {
  // Cached positions belong to the closed archive and are dropped with it.
  if (handle_) ::unzClose(Handle(handle_));
  handle_ = nullptr;
  positions_.clear();
  directoryEnds_ = false;
}

std::optional<std::size_t> ZipArchive::EntryCount() {
  if (!handle_) return std::nullopt;
  unz_global_info64 global{};
  if (::unzGetGlobalInfo64(Handle(handle_), &global) != UNZ_OK) return std::nullopt;
  // A count over a directory whose first record is unreadable lists nothing.
  if (global.number_entry > 0 && !GoTo(0)) return std::nullopt;
  // Writers without ZIP64 put 0xFFFF for "65,535 or more" and leave the count to
  // the directory itself, as minizip reads it too.
  if (global.number_entry == 0xFFFF) {
    // Entry 0 is already known readable, so the walk starts at 1: with 70,000 entries it stops
    // when GoTo(70000) fails and returns 70000.
    std::size_t walked = 1;
    while (GoTo(walked)) ++walked;
    return walked;
  }
  return static_cast<std::size_t>(global.number_entry);
}

bool ZipArchive::GoTo(std::size_t index) {
  if (!handle_) return false;
  const unzFile zip = Handle(handle_);
  // Known positions are jumped to directly; a higher index resumes the walk from the last known
  // entry.
  if (index < positions_.size()) {
    const unz64_file_pos position{positions_[index].directoryOffset, positions_[index].number};
    return ::unzGoToFilePos64(zip, &position) == UNZ_OK;
  }
  // Once the walk has met the end, higher indices fail without walking again.
  if (directoryEnds_) return false;
  // Example: with 3 positions cached, GoTo(5) returns to entry 2, steps to 3, records 3, 4 and 5,
  // and returns true once 6 are held. If returning to the last entry fails, the walk counts as
  // ended.
  int status = positions_.empty() ? ::unzGoToFirstFile(zip) : GoTo(positions_.size() - 1) ? ::unzGoToNextFile(zip) : UNZ_ERRNO;
  while (status == UNZ_OK) {
    unz64_file_pos position{};
    if (::unzGetFilePos64(zip, &position) != UNZ_OK) break;
    positions_.push_back({position.pos_in_zip_directory, position.num_of_file});
    if (positions_.size() > index) return true;
    status = ::unzGoToNextFile(zip);
  }
  // Any stop, whether the directory's end or an unreadable record, marks the end until Close.
  directoryEnds_ = true;
  return false;
}

std::optional<ZipEntryInfo> ZipArchive::Entry(std::size_t index) {
  if (!GoTo(index)) return std::nullopt;
  const unzFile zip = Handle(handle_);
  unz_file_info64 info{};
  // The first call only learns the name and extra-field sizes, so the second can fill buffers of
  // exactly those sizes.
  if (::unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  // One byte more leaves room for minizip's terminating NUL, trimmed below.
  std::string name(info.size_filename + 1, '\0');
  std::string extra(info.size_file_extra, '\0');
  if (::unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), extra.data(), static_cast<uLong>(extra.size()), nullptr,
                                0) != UNZ_OK)
    return std::nullopt;
  name.resize(info.size_filename);

  ZipEntryInfo entry;
  const unsigned long dosAttributes = info.external_fa & 0xFF;
  // A Unix mode sits in the high 16 bits; one without file-type bits counts as absent.
  const unsigned long unixMode = (info.external_fa >> 16) & 0xFFFF;
  const bool hasUnixMode = (unixMode & S_IFMT) != 0;
  entry.isLink = hasUnixMode && (unixMode & S_IFMT) == S_IFLNK;
  // A folder by the MS-DOS bit, the Unix type, or a name ending in '/' or '\'.
  entry.isFolder = !entry.isLink && ((dosAttributes & kDosFolder) || (hasUnixMode && (unixMode & S_IFMT) == S_IFDIR) ||
                                     (!name.empty() && (name.back() == '/' || name.back() == '\\')));
  // Read-only when the MS-DOS bit is set or a Unix mode grants write permission to nobody.
  entry.readOnly = (dosAttributes & kDosReadOnly) || (hasUnixMode && (unixMode & 0222) == 0);
  entry.encrypted = (info.flag & 1) != 0;
  entry.size = DeclaredSize(info, extra);
  // The UTC time of the extended field wins; otherwise the local MS-DOS time is used, possibly -1.
  entry.modified = ExtendedModificationTime(extra).value_or(DosModificationTime(info.tmu_date));
  std::optional<std::string> text = NameAsUtf8(name, info.flag, extra);
  // An entry whose name cannot be made UTF-8 is not listed at all.
  if (!text) return std::nullopt;
  entry.name = std::move(*text);
  return entry;
}

bool ZipArchive::ExtractTo(std::size_t index, const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::filesystem::path folder = file.parent_path();
  // A bare file name is resolved in the current folder.
  if (folder.empty()) folder = ".";
  // The descriptor only anchors openat and renameat, so O_PATH is enough.
  const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return false;
  const bool ok = ExtractAt(index, folderFd, name);
  ::close(folderFd);
  return ok;
}

bool ZipArchive::ExtractAt(std::size_t index, int folderFd, const std::string& name) {
  if (!IsPlainName(name)) return false;
  const std::optional<ZipEntryInfo> entry = Entry(index);
  if (!entry || !IsExtractable(*entry)) return false;
  std::string temporary;
  const int fd = CreateTemporary(folderFd, temporary);
  if (fd < 0) return false;
  // Renaming replaces a file or link at the name in one step; on any failure the temporary is
  // removed and the target stays as it was.
  const bool ok = WriteCurrent(*entry, fd) && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
  if (!ok) ::unlinkat(folderFd, temporary.c_str(), 0);
  return ok;
}

bool ZipArchive::ExtractNew(std::size_t index, const ZipEntryInfo& entry, int folderFd, const std::string& name) {
  // The caller supplies the entry's details, so only the position is set, not reread.
  if (!IsPlainName(name) || !IsExtractable(entry) || !GoTo(index)) return false;
  // O_EXCL with O_NOFOLLOW fails when anything, a link included, already has the name, so nothing
  // existing is overwritten.
  const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = WriteCurrent(entry, fd);
  // Only the file this call created is removed.
  if (!ok) ::unlinkat(folderFd, name.c_str(), 0);
  return ok;
}

bool ZipArchive::WriteCurrent(const ZipEntryInfo& entry, int fd) {
  const unzFile zip = Handle(handle_);
  bool ok = ::unzOpenCurrentFile(zip) == UNZ_OK;
  const bool opened = ok;
  // The 64 KiB buffer is kept in the archive and reused by every extraction.
  buffer_.resize(1 << 16);
  std::uint64_t total = 0;
  while (ok) {
    const int read = ::unzReadCurrentFile(zip, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (read == 0) break;
    // Example: declared 100 bytes, chunks of 60 then 50 bring the total to 110, so ok turns false
    // and the second chunk is never written.
    total += static_cast<std::uint64_t>(std::max(read, 0));
    // Nothing past the declared size is written: the listing's limits hold for
    // what lands on the disk.
    ok = read > 0 && total <= entry.size && WriteAll(fd, buffer_.data(), static_cast<size_t>(read));
  }
  // minizip checks the checksum only when the declared size was reached, so a
  // stream that ends early must be caught here.
  ok = opened && (::unzCloseCurrentFile(zip) == UNZ_OK) && ok && total == entry.size;

  if (ok && entry.readOnly) {
    struct stat written {};
    // Masking with 07555 clears every write bit and keeps the rest: 0644 becomes 0444.
    ok = ::fstat(fd, &written) == 0 && ::fchmod(fd, written.st_mode & 07555) == 0;
  }
  if (ok && entry.modified != static_cast<std::time_t>(-1)) {
    // Access and modification times both become the entry's time, in whole seconds.
    const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
    ok = ::futimens(fd, times) == 0;
  }
  // The descriptor is closed on every path, and a failing close fails the extraction.
  return (::close(fd) == 0) && ok;
}

}  // namespace wendrake

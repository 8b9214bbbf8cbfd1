// passwords.cpp - PASSWORD.DAT and the hashes in it.
//
// A name may hold a colon, a crypt(3) hash never does, so a line's name is
// everything before its last colon. Hashes come from libcrypt only
// (crypt_gensalt_rn for a fresh random salt, crypt_r to hash and to check);
// the passwords themselves are wiped from this process's copies after use.
#include "utilities/pudbrawl-node/passwords.h"

#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "door/platform/files.h"

namespace {

// How long a read or a rewrite waits for the directory's lock.
constexpr int lock_wait_ms = 10000;

// The name is everything before the last colon, so "A:B:hash" gives "A:B"; a line with no colon
// gives an empty name.
std::string_view line_name(std::string_view line) {
  auto colon = line.rfind(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

// crypt_data is large (tens of kB): on the heap, wiped when done.
struct CryptWork {
  // The work area is zeroed before crypt_r first sees it, as libcrypt expects of a fresh
  // crypt_data.
  CryptWork() : data(std::make_unique<crypt_data>()) { ::memset(data.get(), 0, sizeof(crypt_data)); }
  ~CryptWork() { ::explicit_bzero(data.get(), sizeof(crypt_data)); }
  std::unique_ptr<crypt_data> data;
};

// A string that wipes its bytes when it goes.
struct Secret {
  explicit Secret(std::string_view text) : value(text) {}
  // explicit_bzero is not removed as a dead store, so the copy's bytes really are cleared before
  // the string frees them.
  ~Secret() { ::explicit_bzero(value.data(), value.size()); }
  std::string value;
};

// Null, empty or a leading '*' is how libcrypt reports that it made no salt or hash.
bool usable_hash(const char* hash) { return hash != nullptr && hash[0] != '\0' && hash[0] != '*'; }

}  // namespace

// Splits on LF, strips trailing CRs and drops empty lines, so "A:x\r\n\nB:y" becomes the two lines
// "A:x" and "B:y"; a last line without LF is still kept.
PasswordList PasswordList::parse(std::string_view text) {
  PasswordList list;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) list.lines_.emplace_back(line);
  }
  return list;
}

// Every line ends in LF, so CRs and blank lines dropped by parse are not written back.
std::string PasswordList::text() const {
  std::string out;
  for (const auto& line : lines_) out += line + "\n";
  return out;
}

std::optional<std::string> PasswordList::find(std::string_view name) const {
  for (const auto& line : lines_) {
    // Since the line's name equals `name`, name.size() is the index of the last colon, so for
    // "BOB:$y$..." this returns "$y$..."; an empty name is never found.
    if (line_name(line) == name && !name.empty()) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

// The first line with this name is replaced in place, keeping its position in the file; otherwise
// the line goes at the end.
void PasswordList::set(std::string_view name, std::string_view hash) {
  std::string line = std::string(name) + ":" + std::string(hash);
  for (auto& existing : lines_) {
    if (line_name(existing) == name) {
      existing = line;
      return;
    }
  }
  lines_.push_back(line);
}

bool PasswordList::remove(std::string_view name) {
  auto before = lines_.size();
  // Every line with this name goes, not only the first.
  std::erase_if(lines_, [&](const std::string& line) { return line_name(line) == name; });
  return lines_.size() != before;
}

std::optional<std::string> password_hash(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A NULL prefix is the library's default, its best method.
  if (!usable_hash(::crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) &&
      !usable_hash(::crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt))) {
    return std::nullopt;
  }
  // The copy handed to crypt_r is wiped on return; the caller's own string is left as it is.
  Secret phrase(password);
  CryptWork work;
  const char* hash = ::crypt_r(phrase.value.c_str(), salt, work.data.get());
  if (!usable_hash(hash)) return std::nullopt;
  return std::string(hash);
}

bool password_matches(std::string_view password, const std::string& hash) {
  if (!usable_hash(hash.c_str())) return false;
  Secret phrase(password);
  CryptWork work;
  // Passing the stored hash as the setting makes crypt_r reuse its method and salt, so the right
  // password reproduces the same string.
  const char* made = ::crypt_r(phrase.value.c_str(), hash.c_str(), work.data.get());
  if (!usable_hash(made)) return false;
  const std::size_t length = ::strlen(made);
  // Unequal lengths fail at once; equal ones are compared in full by OR-ing each byte's XOR.
  if (length != hash.size()) return false;
  unsigned char differ = 0;  // every byte compared, whatever the first difference
  for (std::size_t i = 0; i < length; ++i) differ |= static_cast<unsigned char>(made[i] ^ hash[i]);
  return differ == 0;
}

// Takes no lock itself: lookup, add and remove call it while holding the directory lock. A missing
// file is absent, EINTR is retried, and any other error is failed.
StoreResult PasswordStore::read(PasswordList& list) const {
  const std::string path = dir_path(dir_, password_file_name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return StoreResult::absent;
    error_ = "cannot read " + path + ": " + ::strerror(errno);
    return StoreResult::failed;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = "cannot read " + path + ": " + ::strerror(errno);
      ::close(fd);
      return StoreResult::failed;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  list = PasswordList::parse(text);
  return StoreResult::done;
}

bool PasswordStore::write(const PasswordList& list) const {
  const std::string path = dir_path(dir_, password_file_name);
  if (atomic_write(path, list.text())) return true;
  error_ = "cannot write " + path + ": " + ::strerror(errno);
  return false;
}

StoreResult PasswordStore::lookup(std::string_view name, std::string& hash) const {
  DirLock lock(dir_);
  // A shared lock lets lookups run together while add and remove wait for an exclusive one.
  if (!lock.acquire_for(LockMode::shared, lock_wait_ms)) {
    error_ = "the door directory's lock stayed taken";
    return StoreResult::failed;
  }
  PasswordList list;
  StoreResult got = read(list);
  if (got != StoreResult::done) return got;
  auto found = list.find(name);
  if (!found) return StoreResult::absent;
  hash = *found;
  return StoreResult::done;
}

StoreResult PasswordStore::add(std::string_view name, std::string& hash) const {
  DirLock lock(dir_);
  if (!lock.acquire_for(LockMode::exclusive, lock_wait_ms)) {
    error_ = "the door directory's lock stayed taken";
    return StoreResult::failed;
  }
  PasswordList list;
  StoreResult got = read(list);
  // A missing file counts as an empty list here, so the first add creates it.
  if (got == StoreResult::failed) return got;
  if (auto found = list.find(name)) {
    // The stored hash replaces the caller's new one, so the caller checks against what is really
    // kept.
    hash = *found;
    return StoreResult::exists;
  }
  list.set(name, hash);
  return write(list) ? StoreResult::done : StoreResult::failed;
}

StoreResult PasswordStore::remove(std::string_view name) const {
  DirLock lock(dir_);
  if (!lock.acquire_for(LockMode::exclusive, lock_wait_ms)) {
    error_ = "the door directory's lock stayed taken";
    return StoreResult::failed;
  }
  PasswordList list;
  StoreResult got = read(list);
  // With no file there is nothing to remove, so absent is returned and nothing is written.
  if (got != StoreResult::done) return got;
  if (!list.remove(name)) return StoreResult::absent;
  return write(list) ? StoreResult::done : StoreResult::failed;
}

// passwords.h - the launcher's password file, PASSWORD.DAT in the door
// directory: one "NAME:hash" line per player (the name upper-cased as the
// door matches names, the hash a salted slow crypt(3) hash, yescrypt where
// the library has it). Only the launcher reads or writes it; PLAYER.DAT
// knows nothing of passwords.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file's name in the door directory.
constexpr std::string_view password_file_name = "PASSWORD.DAT";

// The file's lines as read; lines that are not "NAME:hash" are kept as they
// stand, so a rewrite loses nothing it does not understand.
class PasswordList {
 public:
  static PasswordList parse(std::string_view text);
  std::string text() const;
  // The hash stored for an upper-cased name.
  std::optional<std::string> find(std::string_view name) const;
  // Add or replace the name's line.
  void set(std::string_view name, std::string_view hash);
  // Remove the name's line; false when there was none.
  bool remove(std::string_view name);

 private:
  std::vector<std::string> lines_;
};

// A new salted hash of the password (yescrypt, else the library's best
// method); nothing when the library cannot make one.
std::optional<std::string> password_hash(std::string_view password);
// True when the password gives the stored hash.
bool password_matches(std::string_view password, const std::string& hash);

enum class StoreResult { done, exists, absent, failed };

// The file in a door directory, read and rewritten under the directory's
// lock (PUDBRAWL.LCK, exclusive to write), rewritten atomically.
class PasswordStore {
 public:
  explicit PasswordStore(std::string door_dir) : dir_(std::move(door_dir)) {}
  // The name's hash: done (hash set), absent (none stored), failed (the
  // file exists but cannot be read: never taken for an empty one).
  StoreResult lookup(std::string_view name, std::string& hash) const;
  // Store a first hash: exists (someone stored one meanwhile; `hash` is
  // set to it), done, or failed.
  StoreResult add(std::string_view name, std::string& hash) const;
  // Remove the name's hash: done, absent or failed.
  StoreResult remove(std::string_view name) const;
  // A short reason for the last failure, for the sysop.
  const std::string& error() const { return error_; }

 private:
  // The file's contents: done, absent (no file) or failed.
  StoreResult read(PasswordList& list) const;
  bool write(const PasswordList& list) const;
  std::string dir_;
  mutable std::string error_;
};

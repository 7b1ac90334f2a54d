#pragma once
// A real signify key pair, made and used by OpenBSD's signify (signify-openbsd),
// as a feed's publisher makes and uses one.
#include <filesystem>
#include <string>
#include <string_view>

namespace wendrake::testing {

class SignifyKey {
 public:
  // <folder>/<name>.pub and <folder>/<name>.sec, without passphrase.
  SignifyKey(const std::filesystem::path& folder, const std::string& name);

  const std::filesystem::path& PublicKeyFile() const { return publicKey_; }
  std::string PublicKeyText() const;
  // The signature file signify makes of `message`: <message>.sig beside it.
  std::filesystem::path SignFile(const std::filesystem::path& message) const;
  // The signature of these bytes, signed as a file in the key's folder.
  std::string Sign(std::string_view bytes) const;

 private:
  std::filesystem::path publicKey_;
  std::filesystem::path secretKey_;
};

}  // namespace wendrake::testing

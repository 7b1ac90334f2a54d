/*
 * Drives the signify-openbsd command to make a key pair and to sign files, and throws with its
 * error output when a run fails. Sign writes the bytes to a fixed file beside the secret key, then
 * returns the text of the signature SignFile made.
 */
#include "support/SignifyKey.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/ProcessRun.h"

namespace wendrake::testing {
namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Run(const std::vector<std::string>& argv) {
  const ProcessOutcome outcome = RunProcess(argv);
  if (outcome.status != 0) throw std::runtime_error("signify-openbsd failed: " + outcome.err);
}

}  // namespace

SignifyKey::SignifyKey(const std::filesystem::path& folder, const std::string& name)
    : publicKey_(folder / (name + ".pub")), secretKey_(folder / (name + ".sec")) {
  // -n makes the secret key without a passphrase, so signing asks for no input.
  Run({"signify-openbsd", "-G", "-n", "-p", publicKey_.string(), "-s", secretKey_.string()});
}

std::string SignifyKey::PublicKeyText() const { return Read(publicKey_); }

std::filesystem::path SignifyKey::SignFile(const std::filesystem::path& message) const {
  const std::filesystem::path signature = message.string() + ".sig";
  // Removing it first means a failed signing never leaves an older signature to be returned.
  std::filesystem::remove(signature);
  Run({"signify-openbsd", "-S", "-s", secretKey_.string(), "-m", message.string(), "-x", signature.string()});
  return signature;
}

std::string SignifyKey::Sign(std::string_view bytes) const {
  const std::filesystem::path message = secretKey_.parent_path() / "message";
  std::ofstream(message, std::ios::binary | std::ios::trunc) << bytes;
  return Read(SignFile(message));
}

}  // namespace wendrake::testing

#pragma once
// The signing key as a PEM file of an unencrypted PKCS#8 private key (RFC 7468).
#include <string>
#include <string_view>

namespace fsulink::registration {

// Where the signed registration leaves its key, before FSULINK_ROOT is applied.
inline constexpr char kKeyFilePath[] = "/tmp/request.pem";

// Replaces the file at path with the key's PEM form: the old file is removed, the new
// one created only if nothing took its place in between, owner-only, never through a
// symlink, and every line goes through that one descriptor. False when it could not be
// created or written whole (reported on standard error); a partial file stays behind.
bool write_key_file(std::string_view key, const std::string& path);

}  // namespace fsulink::registration

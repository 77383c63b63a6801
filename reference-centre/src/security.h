#pragma once

#include <string>
#include <string_view>

namespace diraz::centre {

// Bytes from the operating system's secure random source.
std::string random_bytes(size_t count);

// A random UUID version 4 in canonical lower-case text.
std::string uuid_v4();

std::string to_hex(std::string_view bytes);

// HMAC-SHA-256 of the message under the key, as lower-case hexadecimal.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// SHA-256 of the text, as lower-case hexadecimal.
std::string sha256_hex(std::string_view text);

// Compares two texts in time that does not depend on where they differ, so an
// answer's timing tells nothing about how much of a token or signature matched.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace diraz::centre

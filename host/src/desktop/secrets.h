#pragma once

#include "util/result.h"

#include <functional>
#include <optional>
#include <string>

namespace diraz::desktop {

// The centre link's access token lives in the desktop's secret store (the Secret
// Service), one item per centre address under the schema
// "uz.corvantel.Diraz.CentreLink". Every operation is asynchronous and calls back on
// the main loop. A failure is always the code "secret_unavailable": the secret
// service's own error texts are never passed on, so nothing about the stored value can
// reach the page or a log through them.

inline constexpr const char* secret_unavailable = "secret_unavailable";

// The stored token for `address`, or nothing when none is stored.
using SecretLoaded = std::function<void(Result<std::optional<std::string>>)>;
using SecretDone = std::function<void(Result<void>)>;

void load_secret(const std::string& address, SecretLoaded done);
// Replaces the token stored for `address` (in the default, persistent collection).
void store_secret(const std::string& address, const std::string& value, SecretDone done);
// Removes the token stored for `address`; succeeds when there was none.
void clear_secret(const std::string& address, SecretDone done);

} // namespace diraz::desktop

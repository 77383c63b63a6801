// The secret store without a reachable secret service, the situation of a desktop
// without a keyring (and of CI): every operation reports "secret_unavailable" and
// calls back exactly once, and nothing of the value travels in the failure.

#include "desktop/secrets.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace diraz::desktop {
namespace {

class SecretsWithoutService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A session bus that cannot be reached, whatever the machine running the tests has.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/diraz-test-bus", TRUE);
    }

    // Runs the main loop until the operation has called back.
    template <typename Start> static std::string failure_of(Start start) {
        std::optional<std::string> error;
        int calls = 0;
        start([&](const auto& result) {
            ++calls;
            error = result ? std::string() : result.error();
        });
        while (calls == 0)
            g_main_context_iteration(nullptr, TRUE);
        EXPECT_EQ(calls, 1);
        return error.value_or("");
    }
};

constexpr const char* address = "http://127.0.0.1:8151/api/v1/";
constexpr const char* token = "tok-7f3a-never-shown";

TEST_F(SecretsWithoutService, EveryOperationReportsTheSecretStoreUnavailable) {
    const std::string loaded = failure_of([](auto done) { load_secret(address, done); });
    const std::string stored = failure_of([](auto done) { store_secret(address, token, done); });
    const std::string cleared = failure_of([](auto done) { clear_secret(address, done); });
    for (const std::string& error : {loaded, stored, cleared}) {
        EXPECT_EQ(error, secret_unavailable);
        EXPECT_EQ(error.find(token), std::string::npos);
    }
}

} // namespace
} // namespace diraz::desktop

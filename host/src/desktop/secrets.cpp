/*
 * Stores, loads and clears one access token per address in the Secret Service through libsecret's
 * asynchronous password calls. Each call hands its callback to libsecret as user data and takes it
 * back in the completion lambda. Every failure is reported as the single code secret_unavailable.
 */
#include "desktop/secrets.h"

#include <libsecret/secret.h>

#include <memory>

namespace diraz::desktop {

namespace {

// One schema for the process: the items are found by the schema name and the address.
const SecretSchema* schema() {
    // A function-local static is initialised once, even with concurrent first calls, and is kept
    // for the life of the process.
    static SecretSchema* const instance =
        secret_schema_new("uz.corvantel.Diraz.CentreLink", SECRET_SCHEMA_NONE, "address",
                          SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    return instance;
}

// The callback travels through libsecret as user data; it is owned here until the
// operation finishes, and freed whatever happens.
template <typename Callback> gpointer hand_over(Callback done) {
    // The heap copy is released only by take_back in the completion callback, so each operation
    // must finish exactly once or the copy leaks.
    return new Callback(std::move(done));
}

template <typename Callback> std::unique_ptr<Callback> take_back(gpointer data) {
    return std::unique_ptr<Callback>(static_cast<Callback*>(data));
}

// libsecret requires its own free function for passwords, because the memory may be wiped before
// release.
struct SecretPasswordDeleter {
    void operator()(gchar* password) const { secret_password_free(password); }
};

} // namespace

void load_secret(const std::string& address, SecretLoaded done) {
    secret_password_lookup(
        schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto callback = take_back<SecretLoaded>(data);
            g_autoptr(GError) error = nullptr;
            std::unique_ptr<gchar, SecretPasswordDeleter> password(
                secret_password_lookup_finish(result, &error));
            // A lookup error is checked before the password, so a failure never becomes "nothing
            // stored".
            if (error) {
                (*callback)(make_error(secret_unavailable));
                return;
            }
            (*callback)(password ? std::optional<std::string>(password.get()) : std::nullopt);
        },
        hand_over(std::move(done)), "address", address.c_str(), nullptr);
}

void store_secret(const std::string& address, const std::string& value, SecretDone done) {
    // The label is the item's visible name in the secret store; items are found by their
    // attributes, not by this label.
    g_autofree gchar* label = g_strdup_printf("Corvantel DIRAZ access to %s", address.c_str());
    secret_password_store(
        schema(), SECRET_COLLECTION_DEFAULT, label, value.c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto callback = take_back<SecretDone>(data);
            g_autoptr(GError) error = nullptr;
            if (!secret_password_store_finish(result, &error)) {
                (*callback)(make_error(secret_unavailable));
                return;
            }
            (*callback)({});
        },
        hand_over(std::move(done)), "address", address.c_str(), nullptr);
}

void clear_secret(const std::string& address, SecretDone done) {
    secret_password_clear(
        schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto callback = take_back<SecretDone>(data);
            g_autoptr(GError) error = nullptr;
            // False without an error means there was nothing to remove.
            if (!secret_password_clear_finish(result, &error) && error) {
                (*callback)(make_error(secret_unavailable));
                return;
            }
            (*callback)({});
        },
        hand_over(std::move(done)), "address", address.c_str(), nullptr);
}

} // namespace diraz::desktop

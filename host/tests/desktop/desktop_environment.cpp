/*
 * Registers the desktop test environment once for the whole test program.
 */
#include "desktop_environment.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new diraz::desktop::DesktopEnvironment);

} // namespace

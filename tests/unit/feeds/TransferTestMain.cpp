// A misuse of libsoup or GLib is reported as a critical and then carried on
// from; here it ends the run, so it cannot pass for a refusal.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  // The loopback servers are reached directly whatever proxy the machine names.
  for (const char* variable : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(variable);
  return RUN_ALL_TESTS();
}

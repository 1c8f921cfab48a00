/*
 * Checks that starting a simulated session under a scoped registry installs a separate in-memory
 * registry when QRT_REGISTRY is empty. It puts the outer registry back when the session ends, and
 * keeps the outer one current when a path is named.
 */
#include "app/simulation_session.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "tests/support/scoped_env.h"

namespace app::testing {
namespace {

namespace reg = platform::registry;

TEST(SimulationSessionTest, SimulatedRunLeavesTheRegistryInForceAloneUnlessOneIsNamed) {
  reg::Registry outer(":memory:");
  reg::ScopedRegistry scope(outer);
  ScopedEnv simulate("QRT_SIMULATE", "1");
  {
    ScopedEnv registry("QRT_REGISTRY", "");
    std::string error;
    std::unique_ptr<SimulationSession> session = SimulationSession::start(error);
    ASSERT_TRUE(session) << error;
    EXPECT_NE(&reg::current(), &outer);
    EXPECT_EQ(reg::current().store_path(reg::Root::kLocalMachine), ":memory:");
  }
  // Destroying the session at the closing brace makes the outer registry current again.
  EXPECT_EQ(&reg::current(), &outer);
  {
    ScopedEnv registry("QRT_REGISTRY", "/nonexistent/registry.db");
    std::string error;
    std::unique_ptr<SimulationSession> session = SimulationSession::start(error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(&reg::current(), &outer);
  }
}

}  // namespace
}  // namespace app::testing

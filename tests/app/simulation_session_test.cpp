#include "app/simulation_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace app::testing {
namespace {

namespace reg = platform::registry;

// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SimulationSessionTest, SimulatedRunLeavesTheRegistryInForceAloneUnlessOneIsNamed) {
  reg::Registry outer(":memory:");
  reg::ScopedRegistry scope(outer);
  ScopedVariable simulate("QRT_SIMULATE", "1");
  {
    ScopedVariable registry("QRT_REGISTRY", "");
    std::string error;
    std::unique_ptr<SimulationSession> session = SimulationSession::start(error);
    ASSERT_TRUE(session) << error;
    EXPECT_NE(&reg::current(), &outer);
    EXPECT_EQ(reg::current().path(), ":memory:");
  }
  EXPECT_EQ(&reg::current(), &outer);
  {
    ScopedVariable registry("QRT_REGISTRY", "/nonexistent/registry.db");
    std::string error;
    std::unique_ptr<SimulationSession> session = SimulationSession::start(error);
    ASSERT_TRUE(session) << error;
    EXPECT_EQ(&reg::current(), &outer);
  }
}

}  // namespace
}  // namespace app::testing

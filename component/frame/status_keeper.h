#pragma once
// The last outcome of an object's methods, kept for IOspreyStatus, and the
// table check, which reports through it. The object's own IUnknown serves
// this interface too.

#include <mutex>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/commands/outcome.h"
#include "osprey.h"

namespace osprey::frame {

class StatusKeeper : public IOspreyStatus {
 public:
  int32_t GetLastOutcome(OspreyOutcome* outcome) override;
  int32_t GetStepCounts(OspreyStepCounts* counts) override;
  int32_t CheckUFDSystemTable(HANDLE* handles, BYTE index, const OspreyTableGeometry* geometry,
                              const UFDBlockMap* map, const UFDSystemInfo* system,
                              OspreyTableReport* report) override;
  int32_t GetBaseFlashType(const BYTE* id, DWORD length, WORD* type) override;

  // Keeps the outcome of a method and answers its 1 or 0.
  int32_t keep(commands::Outcome outcome);
  // The same for a NAND step, with what it counted.
  int32_t keep_step(commands::Outcome outcome, const OspreyStepCounts& counts);

 protected:
  StatusKeeper() = default;
  ~StatusKeeper() = default;
  // The object's vendor command object; null when it could not be made.
  virtual commands::CVCommCMDControl* vendor() = 0;

 private:
  std::mutex mutex_;
  commands::Outcome last_;
  OspreyStepCounts counts_{};
};

}  // namespace osprey::frame

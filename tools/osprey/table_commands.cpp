#include "tools/osprey/table_commands.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "component/commands/cvcomm_cmd_control.h"
#include "component/nand/system_table_format.h"
#include "platform/clock/clock.h"
#include "tools/osprey/device_session.h"
#include "tools/osprey/exit_status.h"
#include "tools/osprey/progress_display.h"
#include "tools/osprey/table_parameters.h"
#include "tools/osprey/table_report.h"

namespace osprey::tool {
namespace {

constexpr size_t kFlashIdBytes = 64;
constexpr size_t kSystemBlockEntries = 64;
constexpr DWORD kSearchBlocks = 64;  // the system blocks lie among the first ones

nand::TableGeometry geometry_of(const TableParameters& p) {
  nand::TableGeometry g;
  g.pages_per_block = static_cast<uint16_t>(p.pages_per_block);
  g.ce_count = static_cast<uint8_t>(p.ce);
  g.ch_count = static_cast<uint8_t>(p.ch);
  g.blocks_per_chip = p.blocks;
  g.sectors_per_page = static_cast<uint8_t>(p.sectors_per_page);
  g.planes = static_cast<uint8_t>(p.planes);
  g.word_access_wct = (p.flags & 0x08) != 0;
  return g;
}

nand::TableReport decode(DeviceSession& session, const TableParameters& parameters,
                         const UFDBlockMap* map, const UFDSystemInfo* system) {
  commands::CVCommCMDControl vendor;
  return nand::DecodeSystemTables(vendor, session.handles()[session.index()],
                                  geometry_of(parameters), map, system);
}

UFDFlashInfo flash_info_of(const TableParameters& p) {
  UFDFlashInfo info{};
  const auto chips = static_cast<BYTE>(p.ce * p.ch);
  info.chipCount = chips;
  info.systemSearchPages = kSearchBlocks * p.pages_per_block;
  info.blockPairs = 1;
  info.tableChips = chips;
  info.logBlockGroups = static_cast<BYTE>(p.log);
  info.freeBlockGroups = static_cast<BYTE>(p.free);
  info.planeNumber = static_cast<BYTE>(p.planes);
  info.internalChips = 1;
  info.basicBlocks = static_cast<WORD>(p.blocks);
  info.addressPages = static_cast<WORD>(p.pages_per_block);
  info.actualPages = static_cast<WORD>(p.pages_per_block);
  info.sectorsPerPage = static_cast<BYTE>(p.sectors_per_page);
  info.bitErrorLimit = static_cast<BYTE>(p.bit_errors);
  info.flags = static_cast<BYTE>(p.flags);
  info.baseFlashType = p.type;
  info.productionMode = p.mode;
  return info;
}

// One step of the production sequence, timed and reported as it goes.
struct Step {
  const char* what;
  const char* method;
  int32_t result = 0;
  uint64_t milliseconds = 0;
};

class Sequence {
 public:
  explicit Sequence(bool json) : progress_style_(ProgressDisplay::style_for_stderr(json)) {}

  bool run(const char* what, const char* method, const std::function<int32_t()>& call) {
    Step step{what, method};
    std::fprintf(stderr, "osprey: [%zu/6] %s ...\n", steps_.size() + 1, what);
    const uint64_t start = platform::clock::monotonic_ms();
    {
      const ScopedProgress progress(progress_style_);
      step.result = call();
    }
    step.milliseconds = platform::clock::monotonic_ms() - start;
    steps_.push_back(step);
    if (step.result != 1)
      std::fprintf(stderr, "osprey: %s failed: %s answered %d\n", what, method, step.result);
    return step.result == 1;
  }

  nlohmann::json json() const {
    nlohmann::json steps = nlohmann::json::array();
    for (const Step& step : steps_)
      steps.push_back({{"step", step.what},
                       {"method", step.method},
                       {"result", step.result},
                       {"ms", step.milliseconds}});
    return steps;
  }

 private:
  ProgressDisplay::Style progress_style_;
  std::vector<Step> steps_;
};

std::string hex_bytes(const BYTE* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace

int run_tables(const std::string& device, const std::vector<std::string>& words, bool json) {
  const std::optional<TableParameters> parameters = parse_table_parameters(words);
  if (!parameters)
    return kExitUsage;
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  const nand::TableReport report = decode(*session, *parameters, nullptr, nullptr);
  if (json)
    std::printf("%s\n", table_report_json(report).dump(2).c_str());
  else
    print_table_report(report);
  return report.sound() ? kExitOk : kExitFailed;
}

int run_build_tables(const std::string& device, const std::vector<std::string>& words, bool json) {
  const std::optional<TableParameters> parameters = parse_table_parameters(words);
  if (!parameters)
    return kExitUsage;
  std::unique_ptr<DeviceSession> session = DeviceSession::open(device);
  if (!session)
    return kExitFailed;
  IOspreyCtrl& ctrl = session->ctrl();
  HANDLE* handles = session->handles();
  const BYTE index = session->index();
  const TableParameters& p = *parameters;

  Sequence sequence(json);
  std::array<BYTE, kFlashIdBytes> id{};
  UFDFlashInfo info = flash_info_of(p);
  UFDSystemInfo system{};
  nand::table::set_capacity(system, p.capacity);
  system.sectorsPerBlock = static_cast<WORD>(p.pages_per_block * p.sectors_per_page);
  system.sectorFactorMultiplier = 1;
  std::vector<UFDBlockEntry> entries(kSystemBlockEntries);
  UFDBlockTable blocks{0, entries.data()};
  const auto delete_set = [&ctrl](UFDBlockMapSet* set) { ctrl.DeleteUFDBlockMap(set); };
  std::unique_ptr<UFDBlockMapSet, decltype(delete_set)> set(nullptr, delete_set);
  UFDBlockMap* map = nullptr;
  nand::TableReport report;
  DWORD bad_blocks = 0;

  bool done = sequence.run("flash ID", "ReadFlashID_UFD", [&] {
    const int32_t result = ctrl.ReadFlashID_UFD(handles, index, 0, id.data());
    system.makerCode = id[0];
    system.flashIdByte2 = id[2];
    return result;
  }) && sequence.run("block map", "CreateUFDBlockMap", [&] {
    set.reset(
        ctrl.CreateUFDBlockMap(1, static_cast<BYTE>(p.ce), static_cast<BYTE>(p.ch), p.blocks / 8));
    map = set ? set->maps[0] : nullptr;
    return map != nullptr ? 1 : 0;
  }) && sequence.run("bad block scan", "ScanFlashBlock", [&] {
    const int32_t result =
        ctrl.ScanFlashBlock(handles, index, map, static_cast<WORD>(p.pages_per_block), 0, 0);
    for (size_t i = 0; i < sizeof(map->counters) / sizeof(map->counters[0]); ++i)
      bad_blocks += DWORD{map->counters[i]};  // packed fields: read by value
    return result;
  }) && sequence.run("system block search", "FindISPAndCISUseBlock", [&] {
    return ctrl.FindISPAndCISUseBlock(handles, index, map, &blocks, &info);
  }) && sequence.run("table build", "BuildUFDSystemTable", [&] {
    return ctrl.BuildUFDSystemTable(handles, index, map, &info, &system);
  }) && sequence.run("table check", "the table decoder", [&] {
    report = decode(*session, p, map, &system);
    return report.sound() ? 1 : 0;
  });

  if (json) {
    nlohmann::json out = {{"device", device},
                          {"steps", sequence.json()},
                          {"flash_id", hex_bytes(id.data(), 6)},
                          {"bad_blocks", bad_blocks},
                          {"system_blocks", +blocks.count},
                          {"result_flags", +info.resultFlags},
                          {"capacity_sectors", nand::table::capacity_of(system)},
                          {"lft_pages", +system.lftPages},
                          {"tat_pages", +system.tatPages},
                          {"chips", system.chipCount},
                          {"sound", done}};
    if (report.found)
      out["tables"] = table_report_json(report);
    std::printf("%s\n", out.dump(2).c_str());
  } else if (report.found) {
    print_table_report(report);
  }
  if (!done)
    return kExitFailed;
  if (!json)
    std::printf("Built tables on %s: capacity %u sectors, %u LFT pages, %u TAT pages\n",
                device.c_str(), nand::table::capacity_of(system), system.lftPages, system.tatPages);
  return kExitOk;
}

}  // namespace osprey::tool

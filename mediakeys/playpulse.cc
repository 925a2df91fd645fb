#include "mediakeys/playpulse.h"

#include <chrono>
#include <thread>

namespace kestrune::playpulse {
namespace {

Outcome usage() { return {2, "", std::string(kUsageLine) + "\n"}; }

bool sendThroughMediaRemote(std::size_t index, platform::MediaRemoteLoader& loader) {
  auto library = loader.open(std::string(kFrameworkPath), kRtldNow);
  if (library == 0) return false;
  auto send = loader.lookupSendCommand(library, std::string(kSendCommandSymbol));
  if (!send) {
    loader.close(library);
    return false;
  }
  // The service's Boolean answer says nothing about delivery; it is not read.
  send(kCommands[index].mediaRemoteCommand, nullptr);
  loader.close(library);
  return true;
}

bool postMediaKey(std::size_t index, int state, platform::HidEvents& events) {
  auto event = events.makeSystemDefinedEvent(mediaKeyEventFields(index, state));
  if (!event) return false;
  auto cg = events.cgEvent(*event);
  if (!cg) return false;
  events.post(platform::kHidEventTap, *cg);
  return true;
}

}  // namespace

std::optional<std::size_t> commandIndex(std::string_view word) {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].word == word) return i;
  }
  return std::nullopt;
}

platform::SystemDefinedEventFields mediaKeyEventFields(std::size_t index, int state) {
  platform::SystemDefinedEventFields fields;
  fields.type = 14;
  fields.modifierFlags = static_cast<std::uint64_t>(state) << 8;
  fields.subtype = 8;  // auxiliary control buttons
  fields.data1 = kCommands[index].keyField | (static_cast<std::int64_t>(state) << 8);
  fields.data2 = -1;
  return fields;
}

Outcome runPlaypulse(const std::vector<std::string>& args, platform::MediaRemoteLoader& loader,
                     platform::HidEvents& events) {
  if (args.size() != 1) return usage();
  auto index = commandIndex(args[0]);
  if (!index) return usage();
  if (sendThroughMediaRemote(*index, loader)) return {0, "OK\n", ""};

  const Outcome failure{1, "", std::string(kEventFailureLine) + "\n"};
  if (!postMediaKey(*index, kKeyDown, events)) return failure;
  std::this_thread::sleep_for(std::chrono::microseconds(kKeyPauseMicroseconds));
  if (!postMediaKey(*index, kKeyUp, events)) return failure;
  return {0, "OK\n", ""};
}

}  // namespace kestrune::playpulse

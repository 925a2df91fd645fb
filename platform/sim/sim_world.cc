#include "platform/sim/sim_world.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/sim/sample_world_data.h"

namespace kestrune::sim {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The members of a top-level JSON object as raw text, without parsing their
// values: nothing when the text does not have that shape (or uses a key
// escape), in which case a full parse decides.
std::optional<std::vector<std::pair<std::string, std::string_view>>> topLevelMembers(
    std::string_view text) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && isSpace(text[i])) ++i;
  };
  // Past the string that starts at i; false when it does not end.
  auto skipString = [&] {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        ++i;
        return true;
      }
    }
    return false;
  };
  std::vector<std::pair<std::string, std::string_view>> members;
  skipSpace();
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  skipSpace();
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    while (true) {
      skipSpace();
      if (i >= text.size() || text[i] != '"') return std::nullopt;
      std::size_t keyStart = i + 1;
      if (!skipString()) return std::nullopt;
      std::string_view key = text.substr(keyStart, i - 1 - keyStart);
      if (key.find('\\') != std::string_view::npos) return std::nullopt;
      skipSpace();
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
      skipSpace();
      std::size_t valueStart = i;
      int depth = 0;
      while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
          if (!skipString()) return std::nullopt;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
          if (depth == 0) break;
          --depth;
        }
        if (c == ',' && depth == 0) break;
        ++i;
      }
      if (i >= text.size() || depth != 0) return std::nullopt;
      std::size_t valueEnd = i;
      while (valueEnd > valueStart && isSpace(text[valueEnd - 1])) --valueEnd;
      if (valueEnd == valueStart) return std::nullopt;
      members.emplace_back(std::string(key), text.substr(valueStart, valueEnd - valueStart));
      if (text[i] == ',') {
        ++i;
        continue;
      }
      if (text[i] != '}') return std::nullopt;
      ++i;
      break;
    }
  }
  skipSpace();
  if (i != text.size()) return std::nullopt;
  return members;
}

}  // namespace

// The texts of the world and, per top-level key, its raw value; parsed
// values are kept once made.
struct SimWorld::Source {
  std::string owned;                    // a world file's text
  std::vector<std::string_view> texts;  // the documents, later ones winning
  std::string origin;                   // "world file" or "built-in sample world"
  std::map<std::string, std::string_view, std::less<>> raw;
  std::mutex mutex;
  std::map<std::string, Json, std::less<>> parsed;

  // Throws WorldError with the message of a whole parse of `text`.
  [[noreturn]] void refuse(std::string_view text) const {
    auto whole = parseJsonObject(text);
    throw WorldError(origin + ": " + (whole.value ? "malformed document" : whole.error));
  }

  void add(std::string_view text) {
    texts.push_back(text);
    auto members = topLevelMembers(text);
    if (members) {
      for (auto& [key, value] : *members) {
        raw[key] = value;
        parsed.erase(key);
      }
      return;
    }
    // Not of the simple shape: the parser decides, and on success its
    // sections are taken as they are.
    auto whole = parseJsonObject(text);
    if (!whole.value) throw WorldError(origin + ": " + whole.error);
    for (auto& [key, value] : whole.value->items()) {
      raw.erase(key);
      parsed[key] = value;
    }
  }

  const Json& section(std::string_view key) {
    static const Json kEmpty = Json::object();
    std::lock_guard<std::mutex> guard(mutex);
    if (auto it = parsed.find(key); it != parsed.end()) return it->second;
    auto it = raw.find(key);
    if (it == raw.end()) return kEmpty;
    // One level below the document's top.
    auto value = parseJson(it->second, kMaxJsonDepth - 1);
    if (!value.value) {
      for (std::string_view text : texts) {
        if (text.data() <= it->second.data() && it->second.data() < text.data() + text.size()) {
          refuse(text);
        }
      }
      throw WorldError(origin + ": " + value.error);
    }
    return parsed.emplace(std::string(key), std::move(*value.value)).first->second;
  }
};

SimWorld SimWorld::fromText(std::string_view text) {
  auto source = std::make_shared<Source>();
  source->origin = "world file";
  source->owned = std::string(text);
  source->add(source->owned);
  return SimWorld(std::move(source));
}

SimWorld SimWorld::sample() {
  auto source = std::make_shared<Source>();
  source->origin = "built-in sample world";
  for (std::string_view fragment : sampleWorldFragments()) source->add(fragment);
  return SimWorld(std::move(source));
}

SimWorld SimWorld::fromEnvironment() {
  const char* path = std::getenv("KESTRUNE_SIM_WORLD");
  if (path == nullptr || *path == '\0') return sample();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WorldError(std::string("cannot read world file ") + path);
  std::stringstream text;
  text << in.rdbuf();
  return fromText(text.str());
}

const Json& SimWorld::section(std::string_view key) const { return source_->section(key); }

}  // namespace kestrune::sim

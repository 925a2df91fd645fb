#include "testing/synthetic_world.h"

#include <algorithm>

#include "testing/desktop_world.h"

namespace kestrune::testing {
namespace {

constexpr std::size_t kTextsPerGroup = 200;

std::string nodeId(const std::string& prefix, std::size_t i) {
  return prefix + ".e" + std::to_string(i);
}

// A tree of `count` elements in heap order (the children of node k are
// fanout * k + 1 ... fanout * k + fanout), written to the flat "elements"
// list so that any depth stays within the JSON nesting limit. Leaves are
// static texts, every `editableEvery`-th a text field, laid out in rows over
// the window's frame. Returns the ids of the window's children.
Json heapTree(Json& elements, const std::string& prefix, std::size_t count, std::size_t fanout,
              int editableEvery, const Json& windowFrame) {
  if (count == 0) return Json::array();
  fanout = std::max<std::size_t>(1, fanout);
  double x = windowFrame[0].get<double>(), y = windowFrame[1].get<double>();
  double w = windowFrame[2].get<double>(), h = windowFrame[3].get<double>();
  std::size_t leafIndex = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t firstChild = fanout * i + 1;
    std::string id = nodeId(prefix, i);
    if (firstChild < count) {
      Json children = Json::array();
      for (std::size_t c = firstChild; c < std::min(count, firstChild + fanout); ++c) {
        children.push_back(nodeId(prefix, c));
      }
      elements.push_back(element("AXGroup", {{"id", id}, {"children", std::move(children)}}));
      continue;
    }
    std::size_t rows = std::max<std::size_t>(1, static_cast<std::size_t>((h - 40) / 22));
    std::size_t column = leafIndex / rows, row = leafIndex % rows;
    Json f = frame(x + 8 + static_cast<double>(column % 4) * (w / 4),
                   y + 32 + static_cast<double>(row) * 22, std::max(40.0, w / 4 - 16), 20);
    ++leafIndex;
    if (editableEvery > 0 && leafIndex % static_cast<std::size_t>(editableEvery) == 0) {
      elements.push_back(textField(id, std::move(f), "value " + id, {{"title", "Field " + id}}));
    } else {
      elements.push_back(staticText("label " + id, {{"id", id}, {"frame", std::move(f)}}));
    }
  }
  return Json::array({nodeId(prefix, 0)});
}

}  // namespace

Json fieldGridDesktop(int windows, int fields, int fillers, double latency) {
  static const char* const kFillerRoles[] = {"AXStaticText", "AXButton", "AXImage", "AXCheckBox"};
  DesktopWorld world;
  world.mainScreen(frame(0, 0, 4000, 3000));
  for (int i = 0; i < windows; ++i) {
    double wx = (i % 4) * 1000.0, wy = (i / 4) * 1000.0;
    Json rows = Json::array();
    for (int f = 0; f < fields; ++f) {
      std::string id = "w" + std::to_string(i) + "f" + std::to_string(f);
      double x = wx + 5 + (f % 10) * 95.0, y = wy + 5 + (f / 10) * 40.0;
      Json cells = Json::array();
      for (int k = 0; k < fillers; ++k) {
        cells.push_back(
            element(kFillerRoles[k % 4], id + "c" + std::to_string(k), frame(x, y, 10, 10)));
      }
      cells.push_back(element("AXTextField", id, frame(x, y + 12, 90, 20)));
      rows.push_back(group(std::move(cells), {{"id", id + "g"}}));
    }
    std::int32_t pid = 1000 + i;
    Json window = axWindow("win" + std::to_string(i), "Window " + std::to_string(i),
                           frame(wx, wy, 1000, 1000), std::move(rows));
    world.appWithWindows(pid, "App" + std::to_string(i),
                         Json::array({std::move(window)}))["latency"] = latency;
    world.listEntry(pid, frame(wx, wy, 1000, 1000));
  }
  return world.build();
}

std::size_t syntheticElementCount(const SyntheticDesktopOptions& o) {
  std::size_t n = static_cast<std::size_t>(std::max(0, o.windows)) *
                  (static_cast<std::size_t>(std::max(0, o.elementsPerWindow)) + 1);
  if (o.textElements > 0) {
    auto texts = static_cast<std::size_t>(o.textElements);
    n += texts + (texts + kTextsPerGroup - 1) / kTextsPerGroup + 1;
  }
  if (o.chainDepth > 0) n += static_cast<std::size_t>(o.chainDepth) + 2;
  return n;
}

Json syntheticDesktop(const SyntheticDesktopOptions& o) {
  DesktopWorld world;
  world.set("messagingTimeout", 6.0);
  std::int32_t nextPid = o.firstPid;
  std::int64_t number = 5000;
  int slot = 0;
  auto newApp = [&](const std::string& name) {
    std::int32_t pid = nextPid++;
    Json& app = world.app(pid, name, "com.example.synthetic" + std::to_string(pid - o.firstPid));
    if (o.latency > 0) app["latency"] = o.latency;
    app["elements"] = Json::array();
    return pid;
  };
  auto addWindow = [&](std::int32_t pid, const std::string& prefix, const std::string& title,
                       std::size_t count, std::size_t fanout, int editableEvery) {
    Json f = frame(20 + (slot % 12) * 40, 40 + (slot % 12) * 30, 900, 640);
    ++slot;
    Json children = heapTree(world.appAt(pid)["elements"], prefix, count, fanout, editableEvery, f);
    world.window(pid, prefix, title, f, std::move(children), number++);
  };
  std::int32_t shared = 0;
  for (int i = 0; i < o.windows; ++i) {
    std::int32_t pid = o.sharedApp ? (shared ? shared : (shared = newApp("Synthetic")))
                                   : newApp("Synthetic " + std::to_string(i));
    addWindow(pid, "w" + std::to_string(i), "Window " + std::to_string(i),
              static_cast<std::size_t>(std::max(0, o.elementsPerWindow)),
              static_cast<std::size_t>(o.fanout), o.editableEvery);
  }
  if (o.textElements > 0) {
    std::int32_t pid = newApp("Synthetic Reader");
    // Groups of up to 200 texts under the window; the bytes spread so that
    // the total is exact.
    auto n = static_cast<std::size_t>(o.textElements);
    Json& elements = world.appAt(pid)["elements"];
    Json groups = Json::array();
    for (std::size_t g = 0; g * kTextsPerGroup < n; ++g) {
      Json children = Json::array();
      for (std::size_t i = g * kTextsPerGroup; i < std::min(n, (g + 1) * kTextsPerGroup); ++i) {
        std::size_t bytes = o.textBytes / n + (i < o.textBytes % n ? 1 : 0);
        std::string id = nodeId("text", i);
        Json f = frame(40, 100 + static_cast<double>(i % 40) * 22, 800, 20);
        elements.push_back(staticText(std::string(bytes, static_cast<char>('a' + i % 26)),
                                      {{"id", id}, {"frame", std::move(f)}}));
        children.push_back(id);
      }
      std::string gid = "text.g" + std::to_string(g);
      elements.push_back(element("AXGroup", {{"id", gid}, {"children", std::move(children)}}));
      groups.push_back(gid);
    }
    world.window(pid, "text", "Long document", frame(20, 40, 900, 900), std::move(groups),
                 number++);
  }
  if (o.chainDepth > 0) {
    std::int32_t pid = newApp("Synthetic Deep");
    Json& elements = world.appAt(pid)["elements"];
    for (int d = 0; d < o.chainDepth; ++d) {
      std::string child =
          d + 1 < o.chainDepth ? nodeId("chain", static_cast<std::size_t>(d + 1)) : "chain.field";
      elements.push_back(element("AXGroup", {{"id", nodeId("chain", static_cast<std::size_t>(d))},
                                             {"children", Json::array({child})}}));
    }
    elements.push_back(textField("chain.field", frame(60, 90, 300, 24), "deep"));
    world.window(pid, "chain", "Deep", frame(40, 60, 800, 600), Json::array({nodeId("chain", 0)}),
                 number++);
  }
  if (nextPid > o.firstPid) {
    world.activate(o.firstPid);
    const Json& elements = world.appAt(o.firstPid)["elements"];
    auto it = std::find_if(elements.begin(), elements.end(),
                           [](const Json& e) { return e.value("role", "") == "AXTextField"; });
    if (it != elements.end()) world.focus(o.firstPid, (*it)["id"].get<std::string>());
  }
  return world.build();
}

}  // namespace kestrune::testing

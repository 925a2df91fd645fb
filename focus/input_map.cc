#include "focus/input_map.h"

#include <limits>
#include <unordered_set>

#include "focus/box_order.h"
#include "focus/element_signature.h"
#include "focus/geometry.h"
#include "focus/glintscope_constants.h"
#include "focus/input_traversal.h"
#include "focus/timed_accessibility.h"

namespace kestrune::glintscope {

namespace {

InputMapResult noMainScreen() {
  InputMapResult r;
  r.success = false;
  r.error = "No main screen";
  return r;
}

bool isTerminalHost(const std::optional<std::string>& appName) {
  if (isTerminalLike(appName, std::nullopt)) return true;
  return appName && isEditorApp(*appName);
}

void runJobs(platform::Accessibility& ax, const std::vector<WindowJob>& jobs,
             const ScreenRect& display, std::vector<std::vector<InputMapBox>>& slots,
             GrowingQueue* pool) {
  if (pool == nullptr || jobs.size() < 2) {
    for (std::size_t i = 0; i < jobs.size(); ++i) processWindowJob(ax, jobs[i], display, slots[i]);
    return;
  }
  // Each job on a thread of its own while the pool has them, so a job that
  // waits on a slow application does not hold up the others; the calling
  // thread takes whatever no thread has taken.
  TaskGroup group(*pool);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    group.run(
        [&ax, &jobs, &display, &slots, i] { processWindowJob(ax, jobs[i], display, slots[i]); });
  }
  group.wait();
}

}  // namespace

std::optional<std::int32_t> windowOwnerPid(const platform::WindowInfo& entry) {
  if (!entry.ownerPid) return std::nullopt;
  std::int64_t pid = *entry.ownerPid;
  if (pid < std::numeric_limits<std::int32_t>::min() ||
      pid > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(pid);
}

std::vector<WindowJob> planWindowJobs(Desktop& desktop, const ScreenRect& display) {
  auto entries = platform::copyWindowList(desktop.windows);
  std::vector<WindowJob> jobs;
  if (!entries) return jobs;
  std::vector<ScreenRect> occluders;
  for (const platform::WindowInfo& entry : *entries) {
    if (static_cast<std::int64_t>(jobs.size()) >= kMaxWindowJobs) break;
    if (!entry.layer || *entry.layer != 0) continue;
    auto pid = windowOwnerPid(entry);
    auto bounds = platform::windowBounds(entry);
    if (!pid || !bounds) continue;
    std::vector<ScreenRect> pieces = visiblePieces(*bounds, display, occluders);
    if (auto onDisplay = intersection(*bounds, display)) occluders.push_back(*onDisplay);
    if (pieces.empty()) continue;

    WindowJob job;
    job.pid = *pid;
    job.cgWindowFrame = *bounds;
    job.visibleFrames = std::move(pieces);
    job.appName = applicationName(desktop.workspace, *pid);
    job.appElement = applicationElement(desktop.ax, *pid);
    // Every job gets the short time-out, also the second job of an
    // application: the time-out belongs to the element reference, and a job
    // left at the platform's default would hold up the whole map for
    // seconds when that application hangs.
    setAxTimeout(desktop.ax, job.appElement);
    job.isTerminalHost = isTerminalHost(job.appName);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::vector<InputMapBox> mergeById(const std::vector<std::vector<InputMapBox>>& slots) {
  std::vector<InputMapBox> merged;
  std::unordered_set<std::string> seen;
  for (const auto& slot : slots) {
    for (const InputMapBox& box : slot) {
      if (seen.insert(box.id).second) merged.push_back(box);
    }
  }
  return merged;
}

InputMapResult buildInputMap(Desktop& desktop, GrowingQueue* pool) {
  auto screen = desktop.screen.mainScreenFrame();
  if (!screen) return noMainScreen();
  const ScreenRect display = *screen;
  std::vector<WindowJob> jobs = planWindowJobs(desktop, display);
  // Every slot exists before any job starts; each job fills only its own.
  std::vector<std::vector<InputMapBox>> slots(jobs.size());
  runJobs(desktop.ax, jobs, display, slots, pool);

  InputMapResult r;
  r.display = display;
  r.inputs = finalizeBoxes(mergeById(slots));
  return r;
}

InputMapResult buildFocusedInputMap(Desktop& desktop) {
  // The application element, the focused element and its ancestors: every
  // reference gets the short time-out.
  TimedAccessibility ax(desktop.ax);
  auto screen = desktop.screen.mainScreenFrame();
  if (!screen) return noMainScreen();
  const ScreenRect display = *screen;
  InputMapResult r;
  r.display = display;

  auto app = desktop.workspace.frontmostApplication();
  if (!app) return r;
  std::optional<std::string> appName = app->localizedName();
  AXElement appElement = applicationElement(ax, app->processIdentifier());

  AXElement element = focusedElement(ax, appElement).element;
  if (!element) return r;
  auto frame = elementFrame(ax, element);
  if (!frame) frame = frameFromAncestors(ax, element, 8);
  if (!frame) return r;
  std::string role =
      copyStringAttribute(ax, element, "AXRole").value_or(std::string(kTerminalInputRole));
  bool editorSized =
      widthOf(*frame) > 80 && heightOf(*frame) > 20 && appName && isEditorApp(*appName);
  if (!isEditableElement(ax, element, role) && !editorSized) return r;
  std::string boxRole = isEditableRole(role) ? role : std::string(kTerminalInputRole);
  auto identifier = copyStringAttribute(ax, element, "AXIdentifier");
  auto title = copyStringAttribute(ax, element, "AXTitle");
  auto visible = visibleBoxRect(*frame, display, display);
  if (!visible) return r;

  InputMapBox box;
  box.id = elementSignature(boxRole, frame, identifier, std::nullopt, title);
  box.x = visible->x;
  box.y = visible->y;
  box.width = visible->width;
  box.height = visible->height;
  box.role = std::move(boxRole);
  box.appName = std::move(appName);
  r.inputs.push_back(std::move(box));
  return r;
}

}  // namespace kestrune::glintscope

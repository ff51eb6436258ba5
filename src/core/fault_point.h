// Named points on the paths that must survive a crash (a header rewrite, a journal
// replay). Each point calls the hook when one is set; a test makes the hook throw
// to stop the work right there, as a power cut would, and then checks what a later
// open of the file finds. Without a hook a point costs one atomic load.
#pragma once

#include <functional>
#include <string>

namespace qor {

using TFaultHook = std::function<void(const std::string& aPoint)>;

// Installs `hook` (an empty function removes it). Not for production code paths:
// only tests set it.
void SetFaultHook(TFaultHook hook);
// Calls the hook with the point's name; whatever it throws leaves the caller.
void FaultPoint(const char* aPoint);
// Whether a hook is set: a point whose name must be put together first asks this.
bool FaultHookSet();

}  // namespace qor

// The program's static objects, defined in one place so that they are built
// in this order and destroyed in the reverse one: the run guard first (it
// saves the screen before anything draws and restores it last), then the five
// list views.
#include "browser/level_view.h"
#include "startup/run_guard.h"

RunGuard run_guard;
ZoneView zoneView;
NetView netView;
NodeView nodeView;
PointView pointView;
FoundView foundView;

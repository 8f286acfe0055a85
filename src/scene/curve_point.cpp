// CurvePoint: appends one control point (p1..p3 thousandths) to the curve whose chain it is in.
// Points beyond the last one the list holds are dropped.
#include "project/engine.h"
#include "project/handlers.h"
#include "render/grid_points.h"

void OpCurvePoint(Engine& e) {
    render::GridPoints& g = e.gridPoints;
    const int entry = g.counter - 1;
    if (entry < 0 || entry >= render::kMaxCurvePoints) return;
    const auto i = std::size_t(render::GridPoints::Slot(entry));
    g.x[i] = P(e, 1) / 1000.0;
    g.y[i] = P(e, 2) / 1000.0;
    g.z[i] = P(e, 3) / 1000.0;
    ++g.counter;
}

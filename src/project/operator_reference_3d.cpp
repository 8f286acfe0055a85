// The reference texts of the 3D and sound families: geometry capture, meshes, instancing and the tree,
// transforms, selections and texture-coordinate modifiers, cameras, lights and materials, project
// programs, and sound synthesis, filters and the tracker. One entry per type with a handler, its
// parameters in the registry's order.
//
// Units used below: positions and sizes are thousandths of a 3D unit (1000 = one unit; the camera of
// the flat scenes sits at z 1 looking along +z, so 3D shapes stand at z 2 and more). Light and material
// colours are p/256 (256 = full). "Geometry slot" is one of the 64 captured vertex/index buffer pairs
// (1..63 for authors: slot 0 is the immediate-draw pair); "texture slot" one of 0..58; "path" one of
// the 256 captured paths; "track" one of the 15 point tracks.
#include <string_view>

#include "project/operator_reference.h"
#include "project/registry.h"

namespace project {

namespace {

// Looking the type up by name at each build keeps type numbers out of the entries below, so they
// follow the registry when it is renumbered. The result of TypeOfName is tested before the number
// is used; a name it does not know gives -1 instead of an error. A misspelt or renamed type
// therefore still produces an entry, but one that belongs to no registered type. A rename in the
// registry has to be repeated in the string passed here.
int T(std::string_view name) {
    int type = -1;
    return TypeOfName(name, &type) ? type : -1;
}

// ---- parameters many types share

ParamDoc Texture(std::string_view name = "texture") {
    // Each call returns a fresh ParamDoc, so an entry may overwrite the meaning of its own copy,
    // as DrawMeshFile and TextureStage do, without changing the other meshes. The text sorts
    // numbers into three groups: 58 binds the last slot, 59 and 255 bind nothing, and 256 or -4
    // leave the texture of the previous draw in place. The range column gives only the values that
    // select a picture.
    return {name, "texture source", "-3..58",
            "stage 0 texture: 0..58 a texture slot; 59..255 none (the lit material colour alone); -1 a "
            "copy of the current target taken just before drawing (a freshly cleared target gives its "
            "clear colour: a lit mesh then shows black but for its highlight); -2 the font; -3 the depth "
            "texture; other values keep the texture bound before; ignored while TextureAndMaterial lock=1"};
}

ParamDoc Material(std::string_view name = "material") {
    // The name is an argument because the instancing operators take three materials in one record:
    // material, material_b and material_c. Those entries then replace the meaning by index, since
    // this text describes one material lighting one mesh. Out-of-range numbers also differ: here
    // the device material stays, while the gradient of the clouds reads such a number as an
    // all-black material.
    return {name, "material number", "0..255",
            "material table entry (SetMaterial) lighting the mesh while LightingOn; outside 0..255 the "
            "device material stays; ignored while TextureAndMaterial lock=1"};
}

ParamDoc Blend(std::string_view name = "blend") {
    // Depth writes make the order of draws matter. A mesh with blend 1 followed by one with blend
    // 0 leaves the second opaque but still without depth writes, because mode 0 is not described
    // as switching them back on. A DepthWrite record with on=1 in the second mesh's chain does
    // that. Modes 1 and 7 are both described as add.
    return {name, "blend mode", "0..7",
            "0 opaque, 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max, 6 alpha blend with alpha test, "
            "7 add; 1..7 also switch depth writes off (they stay off); other values change nothing"};
}

ParamDoc Centre(std::string_view name) {
    // The test knows x and y; every other name falls through to the depth text. The callers pass
    // only x, y and z, so a new name such as centre_x would be described as a depth unless a case
    // is added here. The chosen text is a string literal, which lives as long as the program, so
    // the view stays valid after the return. With this unit 1500 means 1.5 units, and the range
    // reaches about 32.8 units either way.
    const std::string_view what = name == "x" ? "x of the centre (1000 = one 3D unit)"
                                  : name == "y" ? "y of the centre"
                                                : "z of the centre (depth: the camera looks along +z)";
    return {name, "thousandths", "-32768..32767", what};
}

ParamDoc GeometrySlot(std::string_view name, std::string_view what) {
    // The range and the meaning answer different questions. The range tells authors which slots to
    // use and leaves out 0, the immediate-draw pair; the text passed in tells what the handler
    // does with any number, so it may speak of 0..63 and of what lies outside. Keep both when
    // adding an entry, or an author cannot tell a discouraged slot from an ignored one.
    return {name, "geometry slot", "1..63", what};
}

// Plane, sphere, cylinder, torus and box take this one text, so each statement in it has to hold
// for all of them. The cylinder's different culling is handled by the bracketed exception, the
// torus by replacing the field after its entry is added. If one of these shapes starts to leave
// another state behind, it needs an exception or a text of its own here, otherwise the other four
// become wrong.
constexpr std::string_view kGridLeaves =
    "while drawing, back faces are culled (MeshCylinder keeps the cull mode found); afterwards blending off (blend 0; depth writes stay off after blend 1..7), culling off, the lit colour taken "
    "from the material (vertex colours off), stage 0 texture and the material still bound; the grid "
    "stays staged for CaptureNow, StoreStaging and MeshSplitTriangles; in the square viewport mode the "
    "camera view is restored";

// ---- geometry capture (project/capture_ops.cpp)

void CaptureDocs(std::vector<OperatorDoc>& out) {
    // The fields are given by position: type, summary, state left behind, chain role, parameters.
    // A worked case of the repeated append: with capture on, a mesh of 100 vertices, then
    // SetMaterial, then a mesh of 50 leaves 100 + 100 + 50 = 250 vertices in the slot. Placing the
    // materials before CaptureBegin avoids the second copy, since only records after it are
    // followed by an append.
    out.push_back({T("CaptureBegin"),
                   "Empties a geometry slot and makes it the capture slot: after every later action record "
                   "the staged geometry, as its modifier chain left it, is appended to the slot. Note that "
                   "an action that draws nothing (SetMaterial, TrackFromStaging, ...) appends the last "
                   "staged geometry once more.",
                   "the active capture slot, until CaptureEnd, the next SceneReturn or another CaptureBegin",
                   Chain::kNone,
                   {GeometrySlot("slot",
                                 "slot to clear and fill; 0 clears slot 0 but captures nothing; outside "
                                 "0..63 (the slots made) does nothing")}});
    // Closing the capture before other meshes are drawn matters because, without this record, the
    // slot goes on collecting after each action record until the next SceneReturn or another
    // CaptureBegin.
    out.push_back({T("CaptureEnd"), "Stops the automatic capture started by CaptureBegin.",
                   "no capture slot", Chain::kNone, {}});
    // Appending is what sets it apart from StoreStaging. After a mesh of 100 vertices and one of
    // 50, a CaptureNow behind each leaves 150 vertices in an empty slot. In a scene that runs
    // every frame the slot keeps growing: 100 vertices a frame reach the limit of 262,144 after
    // about 2,600 frames, so a CaptureClear or a CaptureBegin has to empty it first.
    out.push_back({T("CaptureNow"),
                   "Appends whatever is staged now (the last drawn geometry) to a geometry slot, once. A "
                   "full slot (262,144 vertices) takes nothing.",
                   "", Chain::kNone,
                   {GeometrySlot("slot", "slot to append to; 0 is allowed; outside 0..63 does nothing")}});
    out.push_back({T("CaptureClear"), "Empties a geometry slot (its counts become 0).", "", Chain::kNone,
                   {GeometrySlot("slot", "slot to empty, 0..63; other values do nothing")}});
    // Since the contents are replaced, running it again with the same mesh leaves the slot the
    // same size, and no CaptureClear is needed before it. Only the last mesh survives: two meshes
    // each followed by StoreStaging into one slot leave the second alone. To join several meshes
    // in a slot, use CaptureBegin or CaptureNow.
    out.push_back({T("StoreStaging"),
                   "Replaces a geometry slot's contents with what is staged now: the usual way to keep one "
                   "mesh (draw it once in a preparation scene, then StoreStaging) for DrawGeometrySlot and "
                   "the instancing operators.",
                   "", Chain::kNone,
                   {GeometrySlot("slot", "slot to overwrite, 0..63; other values do nothing")}});
    // The source decides which parameters count. From the screen the filter applies and the
    // viewport limits what is read; from a slot target the whole texture is taken and the filter
    // has no say. Mips are rebuilt only for the value 1, so a slot that is later drawn much
    // smaller keeps its old mip levels unless it is set.
    out.push_back({T("CopyTargetToSlot"),
                   "Copies the current render target into a texture slot: from the screen the viewport "
                   "rectangle, scaled to the slot's size; from a slot target the whole slot texture, "
                   "unfiltered.",
                   "", Chain::kNone,
                   {{"slot", "texture slot", "0..58", "destination; other values do nothing"},
                    {"filter", "choice", "0..2",
                     "filter of a copy from the screen: 0 none, 1 point, 2 linear (the default look of a "
                     "scaled copy)"},
                    {"mips", "flag", "0..1", "1 rebuilds the slot's mip chain after the copy; other values: no"}}});
    // Compare it with CopyTargetToSlot when the viewport is not the full screen: with a viewport
    // of 640x360 that operator scales just this part into the slot, while this one takes the fixed
    // 1280x720 rectangle and so includes what lies around the viewport.
    out.push_back({T("CopyScreenToSlot"),
                   "Copies the rectangle 0,0..1280,720 of the current render target into a texture slot, "
                   "scaled to its size, whatever the viewport.",
                   "", Chain::kNone,
                   {{"slot", "texture slot", "0..58", "destination; other values do nothing"},
                    {"filter", "choice", "0..2", "copy filter: 0 none, 1 point, 2 linear"},
                    {"mips", "flag", "0..1", "1 rebuilds the slot's mip chain after the copy"}}});
    // Two values choose the destination together. Only mode=1 with a slot of 0..58 draws into a
    // texture; mode=1 with slot 70, or mode=0 with any slot, draws over the current target.
    // Because the texture case ends with the screen as target, a scene building up a slot picture
    // has to select that slot again before its next mesh, and a program bound earlier has to be
    // bound again.
    out.push_back({T("DepthView"),
                   "Draws the depth texture of the previous 3D drawing as grey levels (depth 1, the far "
                   "plane or nothing drawn, black; 1 - 1/32 and nearer white) over the current viewport, or into a texture slot: a depth image for depth-based "
                   "filters such as MaskedMipBlur.",
                   "with mode=1 the screen is the render target again afterwards (full viewport), so a scene "
                   "drawing into a slot must select its slot again; the pixel and vertex programs are "
                   "unbound",
                   Chain::kNone,
                   {{"mode", "choice", "0..1",
                     "1 draws into texture slot `slot` (its whole surface); any other value draws into the "
                     "current target"},
                    {"slot", "texture slot", "0..58",
                     "destination when mode=1; outside 0..58 draws into the current target instead"}}});
}

// ---- meshes, instancing, the tree (mesh/)

std::vector<ParamDoc> GridShapeParams(std::string_view width, std::string_view height, std::string_view depth,
                                      std::string_view segments, std::string_view rows) {
    // Only the five texts that differ are passed in; the order of the eleven entries is fixed here
    // and must stay the registry's order for MeshSphere and MeshBox, which share it. Plane,
    // cylinder and torus have other parameters and write their lists out. The limit of 511 cells
    // fits the staging: 511 cells need 512 vertices along a side, and 512 x 512 = 262,144, the
    // vertex limit named elsewhere in these texts.
    return {Centre("x"),
            Centre("y"),
            Centre("z"),
            {"width", "thousandths", "1..32767", width},
            {"height", "thousandths", "1..32767", height},
            {"depth", "thousandths", "1..32767", depth},
            Texture(),
            Material(),
            {"segments", "cells", "1..511", segments},
            {"rows", "cells", "1..511", rows},
            Blend()};
}

// Some entries are corrected through out.back() right after they are added, and the cloud variants
// are copied from the entry before them. An entry and the lines that adjust it must therefore stay
// together: a push_back inserted between them would send the correction to the wrong operator.
void MeshDocs(std::vector<OperatorDoc>& out) {
    // The quad has a text of its own for the state it leaves, since it keeps the cull mode it
    // finds and does not reset the alpha test. Keeping the cull mode makes the sign of the width
    // matter: a negative width reverses the order of the corners, so with culling on the mirrored
    // quad can vanish, while with CullMode 0 it shows mirrored.
    out.push_back({T("MeshQuad"),
                   "Draws one textured rectangle facing the camera's default direction (in the x-y plane at "
                   "depth z), texture coordinates 0..1 with v = 1 at the top.",
                   "alpha blending off (the alpha test and depth writes as blend left them); the cull mode "
                   "as found; lit colour from the material; texture and material still bound; the quad "
                   "stays staged",
                   Chain::kTakes,
                   {Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"width", "thousandths", "1..32767",
                     "width along x (times the screen aspect in the square viewport mode); negative mirrors "
                     "the quad (it then faces away)"},
                    {"height", "thousandths", "1..32767", "height along y; negative flips it upside down"},
                    Texture(),
                    Material(),
                    Blend()}});
    // The list is written out because a plane has no depth parameter. Cells and vertices differ by
    // one: segments=10 and rows=4 give 11 x 5 = 55 vertices. Deformers move vertices only, so a
    // plane of 1 x 1 cells offers them just its four corners and cannot bend inside; raise the
    // cell counts, or use GridSubdivide, before a modifier that needs detail.
    out.push_back({T("MeshPlane"),
                   "Draws a flat grid of segments x rows cells in the x-y plane at depth z, texture "
                   "coordinates 0..1 over the whole plane (v = 1 at the top). The usual base for grid "
                   "deformers, selections and subdivision; rotate it with GridRotate to lay it flat.",
                   kGridLeaves, Chain::kTakes,
                   {Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"width", "thousandths", "1..32767", "extent along x; negative mirrors the plane"},
                    {"height", "thousandths", "1..32767", "extent along y; negative flips it"},
                    Texture(),
                    Material(),
                    {"segments", "cells", "1..511", "cells across (W); below 1 draws nothing; above 511 counts as 511"},
                    {"rows", "cells", "1..511", "cells down (H); below 1 draws nothing; above 511 counts as 511"},
                    Blend()}});
    // Sizes are diameters: width=2000 reaches one unit either side of the centre. The smallest
    // solid has 3 cells around and 2 from pole to pole, one ring of three corners between the two
    // poles. Because set 1 carries the serial number in u, a texture-coordinate modifier with
    // set=1 changes the numbers that a vertex program may be reading.
    out.push_back({T("MeshSphere"),
                   "Draws an ellipsoid (poles on the y axis) as a grid of segments around by rows from the "
                   "+y pole to the -y pole; u runs around, v from pole to pole. Texture set 1 u holds each "
                   "vertex's serial number.",
                   kGridLeaves, Chain::kTakes,
                   GridShapeParams("diameter along x (times the screen aspect in the square viewport mode)",
                                   "diameter along y", "diameter along z",
                                   "cells around (W), 3 and more for a solid; below 1 draws nothing",
                                   "cells from pole to pole (H), 2 and more; below 1 draws nothing")});
    // The extent along y is called length here and may be negative, so the shared list of sphere
    // and box does not fit. Extra rows do not make the tube rounder, only segments do; they give
    // row-wise modifiers something to move. With rows=16 the tube has 17 rings of vertices,
    // exactly the number that GridRowScale and GridRowLift can address.
    out.push_back({T("MeshCylinder"),
                   "Draws an open tube along y (no caps) as a grid of segments around by rows along its "
                   "length; u runs around, v along y. Seen from inside (a tunnel) it needs CullMode 0 or "
                   "the default culling off, since the cull mode is left as found.",
                   kGridLeaves, Chain::kTakes,
                   {Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"width", "thousandths", "1..32767", "diameter along x"},
                    {"length", "thousandths", "-32768..32767", "length along y, centred on y; negative turns it over"},
                    {"depth", "thousandths", "1..32767", "diameter along z"},
                    Texture(),
                    Material(),
                    {"segments", "cells", "3..511", "cells around (W); below 1 draws nothing"},
                    {"rows", "cells", "1..511", "cells along y (H); more rows only matter for deformers"},
                    Blend()}});
    // Worked sizes: tube_width=400 and radius=500 put the tube between 300 and 700 thousandths
    // from the centre, which leaves a hole of radius 0.3 units. With radius=100 the tube would
    // reach across the centre and overlap itself. Phase stands after the blend mode, at the end of
    // the list, because parameters are matched by position.
    out.push_back({T("MeshTorus"),
                   "Draws a ring around the z axis (in the x-y plane, facing the default camera): a tube of "
                   "tube_width x tube_height swept around a circle of the given radius. u runs around the "
                   "tube, v around the ring.",
                   kGridLeaves, Chain::kTakes,
                   {Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"tube_width", "thousandths", "1..32767", "tube diameter in the ring's plane"},
                    {"tube_height", "thousandths", "1..32767", "tube diameter along z"},
                    {"radius", "thousandths", "0..32767", "radius of the ring's centre line; keep it above half the tube width for a ring with a hole"},
                    Texture(),
                    Material(),
                    {"segments", "cells", "2..511", "cells around the tube; 1 or less draws nothing"},
                    {"rings", "cells", "2..511", "cells around the ring; 1 or less draws nothing"},
                    Blend(),
                    {"phase", "degrees", "any", "turns the tube's cells about its centre line (moves the texture around the tube)"}}});
    // The shared grid text was put in above and is replaced here, because the torus can leave
    // early: with one cell or none either way it returns with the blend mode already set but the
    // cull and colour states untouched. The assignment works on the entry just added, so it has to
    // follow that push_back directly.
    out.back().leaves =
        "as the other grid shapes; with fewer than two cells either way it returns after setting the blend "
        "mode, before the cull and colour states";
    // Six faces of rows + 1 vertex lines make the 6 rows + 6 lines that modifiers see: rows=4
    // gives 30. A modifier that counts rows therefore runs on from one face to the next. The
    // lowering of rows keeps this within the staging: with 511 segments a line has 512 vertices,
    // and 512 x 6 x 85 = 261,120 still fits while 86 lines a face would not, so rows ends at 84.
    out.push_back({T("MeshBox"),
                   "Draws a box of six gridded faces, segments x rows cells each, every face textured 0..1. "
                   "Normals stay flat up to the edges. The modifier chain sees the six faces as one grid "
                   "segments wide and 6 rows + 6 tall.",
                   kGridLeaves, Chain::kTakes,
                   GridShapeParams("size along x", "size along y", "size along z (not scaled in the square viewport mode)",
                                   "cells across each face (W); below 1 draws nothing",
                                   "cells down each face (H); below 1 draws nothing; lowered until the six faces fit 262,144 vertices")});
    // No two pieces share a vertex, so 1,156 triangles need 3,468 vertices and the indices simply
    // count up. That is what lets a program move one piece without dragging its neighbours along.
    // The factor is 1 + shrink/1000: -250 scales a piece to 0.75 of its size about its centroid,
    // and 1000 doubles it so that it overlaps the others.
    out.push_back({T("MeshShards"),
                   "Draws a built-in mosaic of 1,156 separate flat triangles in the plane z = 0 (x about "
                   "-1.5..1.6, y -1..0.5 units). Each triangle keeps its number in texture set 1 u and its "
                   "centroid in set 2, so modifiers and programs can move the pieces one by one; the texture "
                   "coordinates are all 0 (the texture's corner colour).",
                   "blending off, culling off, texture and material bound; the pieces stay staged (indices "
                   "0, 1, 2, ...) for capture",
                   Chain::kTakes,
                   {Texture(), Material(), Blend(),
                    {"shrink", "thousandths", "-1000..32767",
                     "scales every piece about its centroid by 1 + shrink/1000: 0 keeps them, -1000 shrinks "
                     "them to points, negative values open gaps between them"}}});
    // Two scales meet in one record, so the shared centre entries are not used: x, y and z are
    // whole units, the drift is in thousandths. With x=2 and drift_x=500 the quads swing between
    // 1.5 and 2.5. The cap follows from the staging, as 65,536 quads of four corners are 262,144
    // vertices; tens=6553 gives 65,530 quads and is the last value below it.
    out.push_back({T("MeshParticleQuads"),
                   "Draws tens x 10 quads drifting on slow sine paths (a period of about 770 frames) around a "
                   "centre, with the fixed base view (the camera is ignored: quads face the screen). Quad i's "
                   "size is a sine of i times width and height. Part one's garden uses blend 1 with a soft "
                   "spot texture.",
                   "view back to the camera; blend and cull modes as set; lit colour from the material",
                   Chain::kTakes,
                   {{"tens", "tens of quads", "1..6553",
                     "number of quads / 10; at most 65,536 quads; 0 or negative draws nothing (the view is "
                     "still reset)"},
                    Texture(),
                    Material(),
                    {"x", "3D units", "-100..100", "centre x in whole units (not thousandths)"},
                    {"y", "3D units", "-100..100", "centre y in whole units"},
                    {"z", "3D units", "-100..100", "centre z in whole units; the view is the fixed base view, so 2..10 is in front"},
                    {"drift_x", "thousandths", "0..32767", "largest swing along x about the centre; 0 keeps them on the centre's x"},
                    {"drift_y", "thousandths", "0..32767", "largest swing along y"},
                    {"drift_z", "thousandths", "0..32767", "largest swing along z"},
                    Blend(),
                    {"width", "thousandths", "0..32767", "largest quad width (each quad gets sin(1.223 i) of it)"},
                    {"height", "thousandths", "0..32767", "largest quad height (sin(1.123 i) of it)"}}});
    // It works on whatever was drawn last, so it has to follow that mesh directly and be followed
    // by the capture before another mesh is staged. A mesh of 100 triangles becomes 300 vertices
    // in one row (W=300, H=1), whatever its grid was before. A vertex program can turn or push a
    // piece about the centroid, since all three corners carry the same one.
    out.push_back({T("MeshSplitTriangles"),
                   "Turns the staged indexed mesh (the last drawn one) into separate triangles, three own "
                   "vertices each, with the triangle's centroid stored in every vertex's binormal. Draws "
                   "nothing and runs no chain: capture the result (CaptureNow or StoreStaging) and move the "
                   "pieces with a program.",
                   "the split triangles staged (W = vertex count, H = 1)", Chain::kNone, {}});
    // Mesh file slots are a table of their own with numbers 0..99, not the geometry slots that
    // CaptureNow and DrawGeometrySlot use, so the same number may be in use in both. The name is
    // not a parameter but the text of the record. Since a failure empties the slot, DrawMeshFile
    // then draws nothing instead of showing the mesh loaded before.
    out.push_back({T("LoadMeshFile"),
                   "Loads the mesh file named in the record's text into a mesh file slot, for DrawMeshFile. "
                   "The file is read again only when its name, size or time changes; a missing or broken "
                   "file empties the slot and is logged once.",
                   "the mesh file slot", Chain::kNone,
                   {{"slot", "mesh file slot", "0..99", "slot to fill; outside 0..99 does nothing"}}});
    // Scale is counted in ten-thousandths, unlike the thousandths around it: 5000 halves the
    // file's size and the largest value, 32767, gives about 3.3 times. Angles are in tenths of a
    // degree, so yaw=900 is a quarter turn. Placing the model through the scene's world has no
    // effect; it has to be done with the values of this record.
    out.push_back({T("DrawMeshFile"),
                   "Draws the first part (first material) of a loaded mesh file with its own position, "
                   "uniform scale and rotation. The world is built from these values alone: the scene "
                   "world is not applied.",
                   "world back to the scene world; lit colour from the material; texture, material and "
                   "blend mode as set",
                   Chain::kTakes,
                   {{"slot", "mesh file slot", "0..99", "slot loaded by LoadMeshFile; an empty or invalid slot draws nothing"},
                    Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"scale", "ten-thousandths", "1..32767", "uniform scale, 10000 = the file's own size; 0 collapses it; negative mirrors it"},
                    {"yaw", "tenths of a degree", "any", "turn about y (3600 = a full turn)"},
                    {"pitch", "tenths of a degree", "any", "turn about x"},
                    {"roll", "tenths of a degree", "any", "turn about z"},
                    Texture(),
                    Material(),
                    Blend()}});
    // Index 8 is the texture: slot, x, y, z, scale, yaw, pitch and roll fill 0..7 before it. The
    // shared text is replaced because the copy of the target goes to another copy texture here. A
    // parameter inserted ahead of the texture would make this line overwrite the wrong
    // description, so the index has to move with the list.
    out.back().params[8].meaning =
        "stage 0 texture as for the grid shapes; -1 takes its copy of the target into copy texture 1";
    // The world starts as the identity, so a mesh captured around the origin is drawn around the
    // origin, behind the flat scenes' camera at z 1. An ObjectTranslate with z=2000 or more in its
    // chain brings it in front. Captured vertices already include what the grid modifiers did,
    // which is why only object matrices and a triangle range remain to be set.
    out.push_back({T("DrawGeometrySlot"),
                   "Redraws a captured geometry slot with its own texture, material and blend. Its chain "
                   "places it (ObjectTranslate, ObjectRotate, ObjectScale multiply into the object matrix) "
                   "and can pick the triangles to draw (DrawRange).",
                   "world = the base (identity) matrix, not the scene world; culling off; blend mode, texture "
                   "and material as set; a bound program stays bound, but later instanced draws no longer "
                   "re-bind it per copy",
                   Chain::kTakes,
                   {GeometrySlot("slot", "slot to draw; outside 0..63 does nothing; an empty slot draws nothing"),
                    Texture(), Material(), Blend()}});
    // Two triangles a cell tie the limits together: 512 x 512 cells are 262,144 cells and 524,288
    // triangles, the most that is drawn. The corners hold a particle number and a corner number,
    // not a place in space, so the result depends on the bound program. The UseShader record
    // belongs in this record's own chain, ahead of the draw it serves.
    out.push_back({T("DrawVertexTextureGrid"),
                   "Draws columns x rows cells of the particle corner buffer (six corners each, carrying the "
                   "particle's number and corner) for a bound vertex program that places every corner by "
                   "sampling a texture slot on vertex texture sampler 0. Without a vertex program (UseShader "
                   "in its chain) nothing sensible appears.",
                   "world = base matrix; culling off; the vertex texture and its address modes stay on "
                   "vertex sampler 0",
                   Chain::kTakes,
                   {{"columns", "cells", "1..512", "particles across; 0 or negative draws nothing"},
                    {"rows", "cells", "1..512", "particles down; at most 524,288 triangles (262,144 cells) are drawn"},
                    {"wrap_u", "flag", "0..1", "1 wraps the vertex texture's u, other values clamp"},
                    {"wrap_v", "flag", "0..1", "1 wraps v, other values clamp"},
                    {"texture", "texture slot", "0..58", "slot sampled by the vertex program; other values bind none"}}});
    // Restarting the random sequence at each build is what keeps the shape still: a changed bend
    // moves the branches, but the same numbers decide how they split. The last parameter acts on
    // two things at different scales: tip=500 shortens the last level by half and widens its
    // second-to-last ring by 5. The number of tubes grows with each level, so levels and branching
    // reach the vertex limit much sooner than the cells do.
    out.push_back({T("MeshTree"),
                   "Grows a tree of tapering, bending tubes: a trunk that splits level by level into a "
                   "random number of branches, each a tube of segments x rows cells like MeshCylinder. The "
                   "random sequence restarts every build, so the tree is the same every frame unless its "
                   "parameters are modulated (modulate bend for swaying). A tree too big for the staging "
                   "(262,144 vertices) stops adding branches and logs it once.",
                   "blending off, culling off, lit colour from the material; the cull mode before drawing is "
                   "the one found; the tree stays staged",
                   Chain::kTakes,
                   {Centre("x"),
                    Centre("y"),
                    Centre("z"),
                    {"width", "thousandths", "1..32767", "trunk ring width along x; rings taper level by level"},
                    {"length", "thousandths", "1..32767", "branch length at the first level, shorter level by level"},
                    {"depth", "thousandths", "1..32767", "trunk ring depth along z"},
                    Texture(),
                    Material(),
                    {"segments", "cells", "3..511", "cells around each branch; below 1 draws nothing"},
                    {"rows", "cells", "1..511", "rows along each branch; below 1 draws nothing"},
                    Blend(),
                    {"levels", "levels", "1..8", "levels of branching; 1 is a single tube; 0 or negative draws an empty tree"},
                    {"branching", "factor", "0..4", "more branches per split (adds 0..3 random branches times this); 0: branch count by depth alone"},
                    {"wobble", "thousandths", "0..1000", "waviness of branches along their length; 0 straight"},
                    {"length_random", "hundred-thousandths", "0..10", "random extra length of side branches per random unit (0..32767); 0 all equal"},
                    {"bend", "thousandths", "-2000..2000", "how much branches curve away from their parent; 0 straight"},
                    {"spread", "thousandths", "0..2000", "angle factor between sibling branches; 0 all grow the same way"},
                    {"spread_growth", "factor", "0..100", "how much the spread grows towards the top"},
                    {"length_offset", "thousandths", "0..1000", "added to each level's length fraction: keeps the upper levels long"},
                    {"tip", "thousandths", "0..1000", "last level: length shortened by tip/1000 and its second-to-last ring widened by tip/100"}}});
    // The spin formula has a fixed part and a moving part. For copy i=3 with spin_yaw=2, frame 0
    // gives 10000 x 3 x 2 / 1000 = 60 degrees; by frame 1000 it has grown to 60.006. The factor
    // thus mainly spreads the copies, and turns them slowly. Drift is relative to the box: 100 is
    // one hundredth of it a frame, so a copy crosses and wraps in 100 frames.
    out.push_back({T("InstanceCloud"),
                   "Draws a captured geometry slot count times, the copies drifting through a box centred on "
                   "the origin (wrapping at its faces), each spinning at a speed that grows with its number, "
                   "their material blended along material -> material_b -> material_c. The random placement "
                   "restarts every frame, so copies move only with time. Its chain may add an object "
                   "matrix (applied i + 1 times to copy i: spirals), pre/post matrices and "
                   "InstanceTrackOffsets.",
                   "world = the scene world; culling off; blend mode and texture as set; the last blended "
                   "material applied",
                   Chain::kTakes,
                   {GeometrySlot("slot", "slot to draw; outside 0..63 does nothing"),
                    Texture(),
                    Material("material"),
                    Blend(),
                    {"count", "copies", "1..10000", "number of copies; 0 or negative draws none"},
                    {"box_x", "thousandths", "0..32767", "box size along x; 0 puts every copy at x 0"},
                    {"box_y", "thousandths", "0..32767", "box size along y"},
                    {"box_z", "thousandths", "0..32767", "box size along z"},
                    {"drift_x", "ten-thousandths of the box per frame", "-100..100", "drift speed along x (wraps at the box faces either way); 0 still"},
                    {"drift_y", "ten-thousandths of the box per frame", "-100..100", "drift speed along y"},
                    {"drift_z", "ten-thousandths of the box per frame", "-100..100", "drift speed along z"},
                    {"spin_yaw", "factor", "-1000..1000",
                     "copy i's yaw is (frame/1000 + 10000) x i x spin/1000 degrees: a fixed angle of 10 i x "
                     "spin degrees, turning by i x spin millionths of a degree a frame; 0 no yaw"},
                    {"spin_pitch", "factor", "-1000..1000", "pitch, as spin_yaw"},
                    {"spin_roll", "factor", "-1000..1000", "roll, as spin_yaw"},
                    Material("material_b"),
                    Material("material_c"),
                    {"cycles", "count", "0..100", "the material gradient repeats cycles + 1 times over the copies"}}});
    // The three materials sit at 2, 14 and 15: slot, texture, material and blend fill 0..3, count
    // 4, then box, drift and spin take 5..13. The shared text speaks of a single material that
    // lights the mesh, whereas these are the stations of a gradient. The variants below copy this
    // entry, so the texts must be corrected before the copies are made.
    out.back().params[2].meaning = "material A, the start of the gradient (0..255; outside reads as an all-black material)";
    out.back().params[14].meaning = "material B, the middle of the gradient";
    out.back().params[15].meaning = "material C, the end of the gradient";
    {
        // A copy is taken, not a reference, because the push_back further down may move the
        // vector's elements to new storage. What is not assigned again carries over from
        // InstanceCloud: the state left behind, the chain role and all seventeen parameters.
        OperatorDoc outlined = out.back();
        outlined.type = T("InstanceCloudOutlined");
        outlined.summary =
            "As InstanceCloud, drawn from the slot's vertices without its indices (as captured triangle "
            "lists, e.g. a split mesh), once solid and again as a line strip over the same vertices: "
            "outlined copies. No InstanceTrackOffsets. It re-binds the program of the last UseShader for "
            "every copy even when that program has since been unbound (UseShader 0), and leaves it bound.";
        out.push_back(outlined);
        // By now the last element is the outlined variant, so this copies that entry rather than
        // InstanceCloud itself. It makes no difference as long as the outlined entry changes only
        // its type and summary, since the three fields that matter here are assigned or adjusted
        // below. A parameter added for the outlined draw alone would leak into this entry.
        OperatorDoc tethered = out.back();
        tethered.type = T("InstanceCloudTethered");
        tethered.summary =
            "As InstanceCloud plus a red antialiased line from an anchor point to every copy, drawn with "
            "material A after the copies. The materials run through the gradient once over the copies.";
        // Stating the difference from InstanceCloud matters to whoever captures afterwards: the
        // lines are written over the beginning of the staging, so a CaptureNow behind this record
        // does not get the cloud's last mesh intact.
        tethered.leaves =
            "as InstanceCloud; antialiased lines stay on; stage 0 has no texture; the lines overwrite "
            "the start of the staging";
        // The last entry is the cycle count; this variant runs the gradient once and has the
        // anchor's x coordinate in that position. After the removal three entries follow, so the
        // list grows from 17 to 19. This relies on cycles being the final parameter of
        // InstanceCloud: anything added behind it there would be removed here instead.
        tethered.params.pop_back();
        tethered.params.push_back({"anchor_x", "thousandths", "-32768..32767", "line start x in world space"});
        tethered.params.push_back({"anchor_y", "thousandths", "-32768..32767", "line start y"});
        tethered.params.push_back({"anchor_z", "thousandths", "-32768..32767", "line start z"});
        out.push_back(tethered);
    }
    // Track points are held in hundredths of a unit, so a stored 250 with scale_x=10 gives 250 x
    // 10 / 1000 = 2.5 units, its true place; scale_x=20 spreads the groups to twice the distance
    // without making the copies larger. Jitter multiplies a random number: jitter_x=100 and a draw
    // of 20,000 give 2,000 thousandths, an offset of 2 units. The number of draws is groups x
    // per_group.
    out.push_back({T("InstanceTrackGroups"),
                   "Draws a captured geometry slot in groups placed on the points of a point track (from "
                   "TrackFromStaging or TrackFromImage): group g stands at point g scaled by scale_x/y/z, "
                   "its per_group copies jittered at random and turned by a fixed amount per copy. An "
                   "InstanceTailMesh in its chain gives the last group another slot; ObjectScale with "
                   "matrix=1 scales every copy in place.",
                   "world = the scene world; culling off; the last blended material applied",
                   Chain::kTakes,
                   {GeometrySlot("slot", "slot to draw; outside 0..63 does nothing"),
                    Texture(),
                    Material("material"),
                    Blend(),
                    {"groups", "count", "1..10000", "number of groups (track points used); 0 or negative draws none"},
                    {"scale_x", "thousandths", "-32768..32767",
                     "track point x times scale_x/1000 (tracks hold hundredths of units: 10 gives units); negative mirrors"},
                    {"scale_y", "thousandths", "-32768..32767", "track point y times scale_y/1000"},
                    {"scale_z", "thousandths", "-32768..32767", "track point z times scale_z/1000"},
                    {"turn_yaw", "thousandths of a degree", "-32768..32767", "yaw of copy j is j times this; no time dependence"},
                    {"turn_pitch", "thousandths of a degree", "-32768..32767", "pitch per copy"},
                    {"turn_roll", "thousandths of a degree", "-32768..32767", "roll per copy"},
                    {"jitter_x", "millionths per random unit", "0..1000", "random offset along x: rand(0..32767) x jitter/1000 thousandths; 0 none"},
                    {"jitter_y", "millionths per random unit", "0..1000", "random offset along y"},
                    {"jitter_z", "millionths per random unit", "0..1000", "random offset along z"},
                    Material("material_b"),
                    Material("material_c"),
                    {"cycles", "count", "0..100", "the material gradient repeats cycles + 1 times over the groups"},
                    {"per_group", "copies", "1..100", "copies in each group; 0 or negative draws none"},
                    {"track", "track", "0..14", "point track to stand on; outside 0..14 every point reads 0"}}});
    // The positions are the same as in InstanceCloud, 2, 14 and 15, since four leading entries,
    // groups and three triples of scale, turn and jitter come before the second material. The
    // gradient runs over the groups here and not over the single copies, so the copies of one
    // group share a blend.
    out.back().params[2].meaning = "material A, the start of the gradient (outside 0..255 reads as all-black)";
    out.back().params[14].meaning = "material B, the middle of the gradient";
    out.back().params[15].meaning = "material C, the end of the gradient";
    // It acts only on the last group: with groups=10 and per_group=3 the first 27 copies use the
    // slot of the drawing record and the last 3 use this one. With translation_only=1 the turn of
    // the copy and any scale are left out, which keeps a part upright that was modelled at its
    // final size.
    out.push_back({T("InstanceTailMesh"),
                   "Modifier of InstanceTrackGroups: its last group draws another geometry slot with its "
                   "own texture and material (e.g. a lamp head on the last post). Anywhere else it has no "
                   "effect.",
                   "", Chain::kModifier,
                   {GeometrySlot("slot", "slot the last group draws; outside 0..63 the last group draws the usual slot"),
                    Texture(), Material(),
                    {"translation_only", "flag", "0..1", "1 places the tail copies by their position alone (no turn, no scale)"}}});
    // Modifiers belong to the record before them, so a run of them with no draw to follow needs a
    // record that takes a chain; this one supplies it. The modifiers act on what is staged and on
    // the current matrices at that moment, hence the state it leaves is exactly theirs.
    out.push_back({T("TrackerChain"),
                   "Runs the modifier records that follow it as a chain without drawing anything: a way to "
                   "apply modifiers (object matrices, selections, ...) on their own.",
                   "whatever its modifiers leave", Chain::kTakes, {}});
    // The last control point steers and is not reached, so the count is taken from points - 2: six
    // points with nine samples between them give 4 x 10 = 40 path points. A curve meant to end at
    // a certain value needs one more point behind it. Consumers such as PathCamera count in these
    // path points, so changing the samples also changes how long a ride lasts.
    out.push_back({T("PathCapture"),
                   "Keeps the samples of the last Curve (staged by it and its CurvePoint records) as a "
                   "path of positions in units: an animation curve for ModCurve (x = key, y = value) or a "
                   "motion path for PathFollow, GridPathDisplace and the path cameras. The path runs from "
                   "the first control point to the one before the last (the last only steers the spline's "
                   "end): (points - 2) x (samples + 1) path points, at most 10,240. Then runs the modifiers "
                   "that follow.",
                   "the path and its length", Chain::kTakes,
                   {{"path", "path", "0..255", "path to fill; outside 0..255 stores nothing (the chain still runs)"}}});
    // The second parameter has two jobs. With first=10 and step=3 the vertices 10, 14, 18 and so
    // on are read, and each is also pushed out by 10 hundredths, a tenth of a unit, along its
    // normal; first=0 reads from the start without a push. The upper end is the capture slot's
    // vertex count less margin, which is why the record depends on a running capture.
    out.push_back({T("TrackFromStaging"),
                   "Fills a point track from the staged vertices (the last drawn mesh), pushed out along "
                   "their normals, in hundredths of a unit: places for InstanceTrackGroups and "
                   "InstanceTrackOffsets. Only inside a capture (CaptureBegin): the vertices read stop at "
                   "the capture slot's vertex count, so put it right after the first mesh of a fresh "
                   "capture.",
                   "the point track", Chain::kNone,
                   {{"track", "track", "0..14", "track to fill; other values do nothing"},
                    {"first", "vertex / hundredths", "0..32767",
                     "first vertex read, and also the push along the normal in hundredths of a unit; negative writes nothing"},
                    {"margin", "vertices", "0..32767", "vertices left out at the end of the capture slot's count"},
                    {"step", "vertices - 1", "0..32767", "take every (step + 1)-th vertex; negative takes every one"}}});
}


// ---- transforms, selections, texture coordinates, cameras, lights and materials (scene/)

ParamDoc Axis(std::string_view name = "axis") {
    // The numbering goes against the order of the coordinates: 0 is z, 2 is x. Each choice leaves
    // the coordinate along its axis alone, which explains why the centre parameters of GridRotate
    // and VertexTwist name only two axes per value. The axis is not clamped, so a modulated value
    // that leaves 0..2 switches the whole record off for that frame.
    return {name, "axis", "0..2",
            "rotation axis: 0 about z (turns x and y), 1 about y (x and z), 2 about x (y and z); any other "
            "value makes the record do nothing"};
}

ParamDoc UvSet(std::string_view name = "set") {
    // Set 0 is the one the picture uses with the default stage settings. Set 1 often carries data
    // instead, such as the serial number of a sphere's vertices or the piece number of the shards,
    // so changing it alters what programs read and not what is seen directly. A TextureStage
    // record can take its coordinates from set 1.
    return {name, "texture set", "0..1",
            "texture coordinate set to change: 0 (the one stage 0 uses) or 1; any other value changes nothing"};
}

ParamDoc ObjectMatrixChoice() {
    // The choice decides where in the product the matrix stands, so the same numbers look
    // different. Scaling by 500 with matrix=1 halves each copy where it stands; with matrix=2 it
    // halves the whole cloud, distances included. With matrix=0 the effect builds up: a scale of
    // 900 gives copy 0 the factor 0.9 and copy 1 the factor 0.81.
    return {"matrix", "choice", "0..2",
            "0 the object matrix (DrawGeometrySlot, DrawVertexTextureGrid; on instanced draws applied i + 1 "
            "times to copy i), 1 the instance pre-matrix (every copy, before its own turn and place: scales "
            "or turns each copy in place), 2 the instance post-matrix (after them: moves or turns the whole "
            "cloud); any other value does nothing"};
}

ParamDoc Colour256(std::string_view name, std::string_view what) {
    // For light and material colours, where 256 stands for 1.0: 128 is half, and 64 a quarter.
    // Border and fog colours are not described through this helper because they count to 255.
    return {name, "1/256", "0..256", what};
}

// Seventeen names for row0..row16, as many as the loops that build GridRowScale and GridRowLift
// run through. The loop bound is written out there, so a change of this size has to be made in
// both places. The views point at string literals, so the names outlive the vectors they are
// copied into.
constexpr std::string_view kRowNames[17] = {"row0",  "row1",  "row2",  "row3",  "row4",  "row5",
                                            "row6",  "row7",  "row8",  "row9",  "row10", "row11",
                                            "row12", "row13", "row14", "row15", "row16"};
// Eight names for the octave parameters of GridNoiseDisplace, taken in order by the loop there;
// octave0 is the coarsest. They follow the four general noise parameters, so octave0 is the fifth
// parameter of the record.
constexpr std::string_view kOctaveNames[8] = {"octave0", "octave1", "octave2", "octave3",
                                              "octave4", "octave5", "octave6", "octave7"};

// The order of these entries follows use: deformers, object matrices, draw states, texture
// coordinates, selections, cameras, then lights. Weighted and unweighted deformers stand side by
// side, and each summary says which it is; a selection has no effect on the unweighted ones. A
// weight is divided by 256, so even a full selection of 255 falls just short of the whole amount:
// 1000 thousandths move a vertex by about 0.996.
void SceneDocs(std::vector<OperatorDoc>& out) {
    // Grid deformers.
    out.push_back({T("GridMove"),
                   "Moves the vertices of the current grid (the drawing record the chain belongs to). "
                   "Weighted by the selection: a fully selected vertex moves 255/256 of the amount, an "
                   "unselected one not at all.",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "-32768..32767", "offset along x; 0 none" },
                    {"y", "thousandths", "-32768..32767", "offset along y"},
                    {"z", "thousandths", "-32768..32767", "offset along z"}}});
    // The value is an addition to 1, not a factor, so 0 is neutral and modulation can swing about
    // it: 500 gives 1.5 times, -500 half. A mesh whose centre is at z=3 and is doubled along z
    // ends up centred at 6. To scale it about its own centre, build it at the origin and move it
    // afterwards with GridMove.
    out.push_back({T("GridScale"),
                   "Scales the vertices of the current grid about the origin (not the mesh's centre: a mesh "
                   "built away from the origin moves as well). Weighted by the selection.",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "-1000..32767", "vertex x times 1 + value/1000: 0 keeps it, 1000 doubles, -1000 flattens, below -1000 mirrors"},
                    {"y", "thousandths", "-1000..32767", "vertex y times 1 + value/1000"},
                    {"z", "thousandths", "-1000..32767", "vertex z times 1 + value/1000"}}});
    // The angle is what the selection weighs, not the final position, so a partly selected vertex
    // turns by a smaller angle: with angle=900 and a weight of 128 it turns about 45 degrees. A
    // falloff from SelectSphere thus bends a plane smoothly. The centre has to be given in the
    // same coordinates as the mesh, which was built at its own x, y and z.
    out.push_back({T("GridRotate"),
                   "Turns the vertices of the current grid about an axis through a centre point; each vertex "
                   "goes the fraction of the way its selection weight gives.",
                   "", Chain::kModifier,
                   {{"angle", "tenths of a degree", "-3600..3600", "angle (3600 = a full turn); 0 none; negative turns the other way"},
                    Axis(),
                    {"centre_x", "thousandths", "-32768..32767", "centre x (used when the axis is 0 or 1)"},
                    {"centre_y", "thousandths", "-32768..32767", "centre y (axis 0 or 2)"},
                    {"centre_z", "thousandths", "-32768..32767", "centre z (axis 1 or 2)"}}});
    // The order changes the result. Take a vertex at (1, 2, 3), fully selected, with all three
    // values 500: x becomes 1 x (1 + 0.5 x 2) = 2, then y uses the new x and becomes 2 x (1 + 0.5
    // x 2) = 4, then z becomes 3 x (1 + 0.5 x 4) = 9. Computed from the old values y would be 3.
    out.push_back({T("GridTaper"),
                   "Tapers the current grid: x is scaled by its vertex's y, y by the new x, z by y (in that "
                   "order, each using the value just written), all about the origin. Weighted by the "
                   "selection.",
                   "", Chain::kModifier,
                   {{"x", "thousandths per unit", "-2000..2000", "vertex x times 1 + value/1000 x vertex y; 0 none"},
                    {"y", "thousandths per unit", "-2000..2000", "vertex y times 1 + value/1000 x vertex x"},
                    {"z", "thousandths per unit", "-2000..2000", "vertex z times 1 + value/1000 x vertex y"}}});
    // An addition instead of a factor, so vertices at height 0 stay and those above lean over. For
    // a vertex at x=1, y=2 with x=500 and y=500, x becomes 1 + 0.5 x 2 = 2 and y, using that new
    // x, becomes 2 + 0.5 x 2 = 3. Two records with one value each let the author choose another
    // order.
    out.push_back({T("GridShear"),
                   "Shears the current grid: x moves by y, y by the new x, z by y (in that order). Weighted "
                   "by the selection.",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "-2000..2000", "vertex x += value/1000 x vertex y; 0 none"},
                    {"y", "thousandths", "-2000..2000", "vertex y += value/1000 x vertex x"},
                    {"z", "thousandths", "-2000..2000", "vertex z += value/1000 x vertex y"}}});
    // Each axis is treated by itself and only the part outside is moved. With centre_x=0 and
    // half_x=500 a vertex at x=0.8 goes to 0.5, and with half the weight to about 0.65. To flatten
    // only the top of a shape, the other five faces must lie beyond the mesh; a half size left at
    // 0 would squash it into a plane.
    out.push_back({T("GridClampBox"),
                   "Pulls the vertices of the current grid that lie outside a box onto its faces (flattens "
                   "a hill's top, cuts a floor); each by its selection weight.",
                   "", Chain::kModifier,
                   {{"centre_x", "thousandths", "-32768..32767", "box centre x"},
                    {"centre_y", "thousandths", "-32768..32767", "box centre y"},
                    {"centre_z", "thousandths", "-32768..32767", "box centre z"},
                    {"half_x", "thousandths", "0..32767", "half the box size along x; 0 pulls every vertex onto x = centre_x"},
                    {"half_y", "thousandths", "0..32767", "half size along y"},
                    {"half_z", "thousandths", "0..32767", "half size along z"}}});
    // The mode decides what two of the parameters mean. In mode 0 they are phases of the waves; in
    // mode 1 they place the centre, but are still turned from degrees to radians, so a centre at
    // x=2 needs about 115. As a factor on y, amplitude=500 and a wave of 1 raise a vertex at y=2
    // to 3, while a vertex at y=0 stays for any amplitude.
    out.push_back({T("GridHeightWave"),
                   "Multiplies the y of every grid vertex by waves: across columns and rows (mode 0) or a "
                   "ripple around a point of the x-z plane (mode 1). It scales y, so a grid lying at y = 0 "
                   "does not move: use it on shapes with height (a sphere, a standing plane). Not weighted.",
                   "", Chain::kModifier,
                   {{"amplitude", "thousandths", "-1000..1000", "wave depth: y times 1 + amplitude/1000 * wave; 0 none"},
                    {"frequency", "half-waves", "0..100", "mode 0: half-waves across the grid; mode 1: half-waves per unit of distance"},
                    {"phase_x", "degrees", "any", "mode 0: phase of the column wave; mode 1: x of the ripple centre, read as degrees turned to radians (57 = 1 unit)"},
                    {"phase_y", "degrees", "any", "mode 0: phase of the row wave; mode 1: z of the ripple centre, likewise (57 = 1 unit)"},
                    {"mode", "choice", "0..1", "0 column times row waves, 1 radial ripple (its factor squared); other values do nothing"},
                    {"radial_phase", "hundredths of a radian", "any", "mode 1: phase of the ripple (modulate it to run the rings outwards)"},
                    {"shape", "flag", "0..1", "0 sine, any other value |sine| (the wave never dips below 1 for positive amplitude)"}}});
    // The wave is taken over column and row numbers rather than positions, so a mesh keeps its
    // pattern when it is moved, though the scaling itself is about the origin. Frequencies count
    // half-waves: on a closed tube an even column_frequency meets itself at the seam, whereas an
    // odd one ends with the opposite sign there in mode 0.
    out.push_back({T("GridSineScale"),
                   "Scales all three coordinates of every grid vertex (about the origin) by a column wave "
                   "times a row wave: bulges and waists along a cylinder or sphere. Not weighted.",
                   "", Chain::kModifier,
                   {{"column_amplitude", "thousandths", "-1000..1000", "depth of the column wave; 0 none"},
                    {"row_amplitude", "thousandths", "-1000..1000", "depth of the row wave; 0 none"},
                    {"column_frequency", "half-waves", "0..100", "half-waves across the columns"},
                    {"row_frequency", "half-waves", "0..100", "half-waves across the rows"},
                    {"column_phase", "degrees", "any", "phase of the column wave"},
                    {"row_phase", "degrees", "any", "phase of the row wave"},
                    {"mode", "choice", "0..1", "0: factors 1 + a sin(...); 1: 1 - a |sin(...)| (only shrinks for positive amplitudes); other values do nothing"}}});
    {
        // The four general parameters come first because the vector's order is the record's order;
        // the octave entries are appended behind them by the loop. The two offsets have crossed
        // meanings that are easy to mistake: offset_x shifts along the rows, offset_y along the
        // columns.
        std::vector<ParamDoc> params = {
            {"offset_x", "thousandths of a row", "any", "shifts the noise along the rows (modulate to make it flow)"},
            {"offset_y", "thousandths of a column", "any", "shifts the noise along the columns"},
            {"scale", "hundredths", "1..1000", "noise zoom: larger is finer; 0 gives the same value everywhere"},
            {"amplitude", "hundredths of a unit", "-32768..32767", "push along the normal for noise 1; 0 none; negative pushes inwards"}};
        // All octaves share one description, so only the name differs from turn to turn; the list
        // ends with 4 + 8 = 12 parameters. The bound of 8 has to match the size of the name table.
        for (int k = 0; k < 8; ++k)
            params.push_back({kOctaveNames[k], "hundredths", "any",
                              "shift of this octave's noise along the rows (octave 0 coarsest); modulate to animate the detail"});
        // The finished list is moved into the entry, so params must not be used again below.
        // Displacement goes along the normals, which explains why they are recomputed first: a
        // GridMove or GridRotate earlier in the chain changes the surface, and old normals would
        // push it in the wrong direction.
        out.push_back({T("GridNoiseDisplace"),
                       "Pushes every vertex of the current grid along its normal by fractal noise (eight "
                       "octaves) sampled at its row and column: rough ground, rocks. Normals are recomputed "
                       "first under a quad, plane, sphere, cylinder or torus; other shapes use the normals "
                       "staged. Not weighted.",
                       "", Chain::kModifier, std::move(params)});
    }
    // The value is divided by ten, and the neutral setting for the border is 20 and not 0.
    // Modulation should therefore swing about 20: a sine between 15 and 25 alternately draws the
    // inside in and pushes it out. A value of 0 is the strongest pinch, so leaving the parameter
    // unset does not switch the modifier off.
    out.push_back({T("GridPinch"),
                   "Draws the inner columns' x and inner rows' y towards the grid's centre lines, or pushes "
                   "them out, in proportion to their distance; the border stays. Not weighted.",
                   "", Chain::kModifier,
                   {{"strength", "tenths", "0..100",
                     "k = strength/10: 20 leaves the border vertices where they are and pinches the inside "
                     "quadratically towards the centre lines; below 20 pulls harder, above pushes outwards; 0 "
                     "collapses the inside onto the centre lines"}}});
    // Row number and path point number are the same, so the path needs at least as many points as
    // the grid has vertex rows: a tube with rows=39 has 40 rings and uses points 0..39, the 40
    // points that a curve of six control points and nine samples gives. The points are added as
    // offsets, so rings keep their size and direction and do not turn with the curve.
    out.push_back({T("GridPathDisplace"),
                   "Moves each row r of the current grid by point r of a captured path (all vertices of a "
                   "row together): bends a tube or ribbon along a curve.",
                   "", Chain::kModifier,
                   {{"path", "path", "0..255", "path whose points give the row offsets (in units); outside 0..255 moves nothing"}}});
    {
        // Both lists are filled in one loop since the two operators share the row names; only
        // unit, range and meaning differ.
        std::vector<ParamDoc> scale, lift;
        // The bound 17 covers rows 0..16, the rings of a tube with rows=16. A tube with fewer rows
        // ignores the rest, one with more keeps its upper part unchanged.
        for (int r = 0; r < 17; ++r) {
            // A change in hundredths about 1: 50 makes a ring one and a half times as wide, -50
            // half as wide. It is relative to the y axis, so a tube that does not stand around
            // x=0, z=0 has its rings pushed sideways as well.
            scale.push_back({kRowNames[r], "hundredths", "-100..32767",
                             "row r's x and z times 1 + value/100: 0 keeps, 100 doubles, -100 shrinks to the axis"});
            // An absolute offset, unlike the scale: 250 raises the row by a quarter of a unit
            // whatever its height. Raising one row by more than the distance to the next makes the
            // surface fold over.
            lift.push_back({kRowNames[r], "thousandths", "-32768..32767", "added to row r's y; 0 none"});
        }
        // The list is moved out of scale and must not be used afterwards. Together with
        // GridRowLift it can give a full profile, radius from this operator and height from the
        // other.
        out.push_back({T("GridRowScale"),
                       "Scales x and z of the first 17 rows of the current grid row by row (about the y "
                       "axis): shapes a cylinder's profile like a lathe. Rows past 16 stay.",
                       "", Chain::kModifier, std::move(scale)});
        out.push_back({T("GridRowLift"),
                       "Lifts the first 17 rows of the current grid along y, row by row. Rows past 16 stay.",
                       "", Chain::kModifier, std::move(lift)});
    }
    // Cells double, not vertices: a grid of 4 x 4 cells with steps=3 becomes 32 x 32 cells with 33
    // x 33 = 1,089 vertices. A grid of 64 x 64 cells would reach 513 x 513 = 263,169, just over
    // the limit, and then no step at all is carried out. Later modifiers see the new size, so
    // frequencies per grid stay the same but row numbers in GridRowScale refer to other places.
    out.push_back({T("GridSubdivide"),
                   "Doubles the grid's cells each way, steps times, inserting midpoints: more vertices for "
                   "later deformers, and with mode 1 a rounder shape. Refused as a whole when the result "
                   "would not fit the staging (262,144 vertices).",
                   "the grid's new size (W, H and counts) for the rest of the chain and the draw",
                   Chain::kModifier,
                   {{"steps", "doublings", "1..4", "number of doublings; 0 or negative does nothing"},
                    {"mode", "choice", "0..1", "0 straight midpoints, 1 curved (cubic) midpoints; other values leave the inserted vertices as the staging held them (garbage)"}}});
    // The weights add up to 1 (4/8 and four times 1/8), so flat areas and straight slopes stay as
    // they are and only bumps shrink. A single vertex raised by 1 above flat neighbours drops to
    // 0.5 in one pass, and its neighbours rise to 0.125. Many passes shrink a closed shape, since
    // nothing holds its border.
    out.push_back({T("GridSmooth"),
                   "Smooths the positions and normals of the current grid: each pass replaces every vertex "
                   "by (4 x itself + its four neighbours) / 8. Quads and planes keep their border fixed; other "
                   "shapes wrap round their seams (a cylinder's ends stay open, a sphere folds over its "
                   "poles). Not weighted.",
                   "", Chain::kModifier,
                   {{"passes", "passes", "1..20", "number of passes; 0 or negative does nothing"}}});
    // Vertex deformers.
    out.push_back({T("QuadSpin"),
                   "Spins every group of four staged vertices (the corners of particles, text glyphs or "
                   "quads) about its own centre, each group by a slightly different swing.",
                   "", Chain::kModifier,
                   {{"angle", "degrees", "any", "angle every group turns by"},
                    Axis(),
                    {"swing", "degrees", "any", "extra turn of swing x sin(g/30) for the group starting at vertex g; 0 all turn alike"}}});
    // Base angle and rate use different units: angle is in degrees, the rate in thousandths of a
    // radian per unit. A rate of 1571 adds about 90 degrees for every unit along the axis. Because
    // the position is measured from 0, a mesh built at y=3 with axis 1 starts with three units'
    // worth of twist; a negative base angle takes it out again.
    out.push_back({T("VertexTwist"),
                   "Twists every staged vertex (any shape, not only grids) about an axis: the angle grows "
                   "with the vertex's position along that axis.",
                   "", Chain::kModifier,
                   {{"angle", "degrees", "any", "base angle"},
                    Axis(),
                    {"centre_x", "thousandths", "-32768..32767", "centre x of the turn (axis 0 or 1)"},
                    {"centre_y", "thousandths", "-32768..32767", "centre y (axis 0 or 2)"},
                    {"centre_z", "thousandths", "-32768..32767", "centre z (axis 1 or 2)"},
                    {"rate", "thousandths of a radian per unit", "-32768..32767",
                     "twist per unit along the axis (z for axis 0, y for 1, x for 2), measured from 0 not the centre; 0 a plain turn"}}});
    // Object matrices and draw parameters.
    out.push_back({T("ObjectRotate"),
                   "Multiplies a turn into one of the object matrices of the drawing record before it "
                   "(DrawGeometrySlot, DrawVertexTextureGrid and the instancing operators; grid shapes do "
                   "not use them: turn those with GridRotate). Records apply in order: the first acts first.",
                   "", Chain::kModifier,
                   {{"yaw", "tenths of a degree", "any", "turn about y (3600 is a hair short of a full turn: pi is taken as 3.14)"},
                    {"pitch", "tenths of a degree", "any", "turn about x"},
                    {"roll", "tenths of a degree", "any", "turn about z; roll acts first, then pitch, then yaw"},
                    ObjectMatrixChoice()}});
    // Unlike GridScale the value is the factor itself, so 1000 is neutral and 0 flattens. Order
    // counts with the other object records, since the first acts first: a scale of 500 before a
    // move of 2000 leaves the mesh 2 units away, while after the move it halves the distance as
    // well and puts it at 1 unit.
    out.push_back({T("ObjectScale"),
                   "Multiplies a scale into one of the object matrices (see ObjectRotate).",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "any", "scale along x, 1000 = unchanged; 0 flattens; negative mirrors"},
                    {"y", "thousandths", "any", "scale along y"},
                    {"z", "thousandths", "any", "scale along z"},
                    ObjectMatrixChoice()}});
    // Usually the last object record of a chain: placed after ObjectRotate it puts a turned mesh
    // in place, placed before it the mesh swings in an arc about the origin. On instanced draws
    // with matrix=0 the moves add up, so x=100 puts copy 0 at 0.1 and copy 9 at 1.0 units from its
    // place.
    out.push_back({T("ObjectTranslate"),
                   "Multiplies a move into one of the object matrices (see ObjectRotate): the way to place a "
                   "redrawn geometry slot.",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "-32768..32767", "move along x"},
                    {"y", "thousandths", "-32768..32767", "move along y"},
                    {"z", "thousandths", "-32768..32767", "move along z"},
                    ObjectMatrixChoice()}});
    // The end is exclusive, so the count is end - first: 10 and 25 draw fifteen triangles.
    // Clamping means that an end larger than the slot simply draws to its end. The order is the
    // order of capture, so a grid appears row by row and several captured meshes one after
    // another.
    out.push_back({T("DrawRange"),
                   "Draws only triangles first .. end - 1 of the geometry slot of the drawing record before "
                   "it (DrawGeometrySlot, instancing); both are clamped to the slot. Modulate end to build a "
                   "mesh up piece by piece.",
                   "", Chain::kModifier,
                   {{"first", "triangles", "0..32767", "first triangle drawn; negative counts as 0"},
                    {"end", "triangles", "0..32767", "one past the last triangle; end <= first draws nothing"}}});
    // Neutral and empty settings differ from the usual ones: gain 0 keeps the stored offset and
    // -100 removes it, as the factor is 1 + gain/100. A stored 150 stands for 1.5 units; with
    // gain_x=100 it becomes 3. Each copy takes the point of its own number, so the count of the
    // cloud should not exceed the points filled in the track.
    out.push_back({T("InstanceTrackOffsets"),
                   "Inside an InstanceCloud chain: moves copy i by point i of a point track (hundredths of "
                   "a unit), scaled by 1 + gain/100: a cloud shaped like a captured mesh or an image.",
                   "", Chain::kModifier,
                   {{"track", "track", "0..14", "point track; negative switches the offsets off; above 14 reads zeros"},
                    {"gain_x", "percent", "-100..32767", "x offset times 1 + gain/100: 0 as stored (hundredths), -100 none"},
                    {"gain_y", "percent", "-100..32767", "y offset gain"},
                    {"gain_z", "percent", "-100..32767", "z offset gain"}}});
    // Since the final point only steers, a curve that should reach four positions needs five
    // points. For an animation curve, x is the key in thousandths: frame 2500 is written as 2500
    // and stands for 2.5, the same frame/1000 that the reader of the curve looks up. Key values
    // have to fit the range, so the last possible frame is 32767.
    out.push_back({T("CurvePoint"),
                   "One control point of the Curve before it (they follow it in order; the last only "
                   "steers the spline's end; at most 1,021 points). For paths: x is the key and y the value of an animation curve, "
                   "or x, y, z a position.",
                   "", Chain::kModifier,
                   {{"x", "thousandths", "-32768..32767", "x (the key, e.g. frame/1000, of an animation curve)"},
                    {"y", "thousandths", "-32768..32767", "y (the value of an animation curve)"},
                    {"z", "thousandths", "-32768..32767", "z"}}});
    // Render states of the draw.
    out.push_back({T("TextureStage"),
                   "Sets up a texture stage for multi-texturing the draw of its chain: binds a texture, "
                   "picks where its coordinates come from and how it combines with the stages before.",
                   "stages 1..7 are switched off after every record, so their set-up lasts for this draw; "
                   "stage 0 settings, coordinate sources and the bound texture stay",
                   Chain::kModifier,
                   {{"stage", "stage", "0..7", "texture stage; outside 0..7 does nothing"},
                    Texture(),
                    {"source", "choice", "0..2",
                     "coordinates: 0 texture set `set`, 1 camera-space reflection vector (environment look), "
                     "2 sphere map; other values keep the source"},
                    {"mode", "choice", "0..11",
                     "colour and alpha operation: 0 modulate, 1 modulate x2, 2 x4, 3 add, 4 add signed, 5 add "
                     "signed x2, 6 subtract, 7 add smooth, 8 modulate alpha and add colour, 9 dot product; 10 "
                     "bump environment map (stage - 1 modulates texture by diffuse; stage 1 and up only); 11 "
                     "modulate texture and diffuse (stage 1 and up); other values keep the operation"},
                    {"set", "texture set", "0..7", "coordinate set used when source = 0"}}});
    // Index 1 is the texture, behind the stage number. The shared text refers to stage 0 and to
    // the first copy texture, both wrong for a record that can address any stage and takes its
    // copy of the target into copy texture 2, so that a mesh can use a copy on stage 0 at the same
    // time.
    out.back().params[1].meaning =
        "texture for the stage, numbered as a mesh's texture (0..58 slots, -1 a copy of the target into "
        "copy texture 2, -2 font, -3 depth); ignored while TextureAndMaterial lock=1";
    // As a modifier it acts within the chain of a draw, but how far it reaches depends on the
    // mesh. Grid shapes set their own culling while drawing, apart from the cylinder, so the
    // record is of use mainly with MeshCylinder and MeshQuad, which keep the mode they find.
    out.push_back({T("CullMode"),
                   "Sets which triangles are hidden for the draw of its chain (and after it, until a mesh "
                   "resets it): 0 none, so the inside of a tube or sphere shows.",
                   "the cull mode (most meshes set none after drawing)", Chain::kModifier,
                   {{"mode", "choice", "0..2", "0 none, 1 clockwise, 2 counter-clockwise (the meshes' own); other values leave it"}}});
    // The state outlives the draw. After a record with blend 1 and no DepthWrite, later opaque
    // meshes no longer hide each other correctly, because their depth is not stored. One record
    // with on=1 in the chain of the first opaque mesh is enough for those that follow, until
    // another mesh uses blend 1..7.
    out.push_back({T("DepthWrite"),
                   "Switches depth writes on or off for the draw of its chain and after it; blend modes "
                   "1..7 switch them off, so this puts them back for an additive mesh that should hide what "
                   "is behind it.",
                   "the depth write state, until changed", Chain::kModifier,
                   {{"on", "flag", "0..1", "1 on, 0 off; other values leave it"}}});
    // Texture coordinates.
    out.push_back({T("UvSwirl"),
                   "Swirls the texture coordinates of the current grid within a radius of a centre: the "
                   "turn vanishes at the rim and at the centre waves with the given number of half-waves.",
                   "", Chain::kModifier,
                   {{"centre_x", "1/3000 of the grid width", "-1500..1500", "0 the grid's middle, +1500 its right edge, -1500 its left; outside the grid does nothing"},
                    {"centre_y", "1/4000 of the grid height", "-2000..2000", "0 the middle, +2000 the first row (the top of a plane), -2000 the last"},
                    {"radius", "grid cells", "1..512", "swirl radius; 0 or negative does nothing"},
                    {"strength", "thousandths of a radian", "-32768..32767", "largest turn; 0 none"},
                    {"waves", "half-waves", "1..20", "half-waves from rim to centre; 0 gives no turn at all"},
                    UvSet()}});
    // The factor is 1 + strength/32 at the centre: 32 doubles the coordinates, so the picture
    // there appears at half its size, and -16 halves them, so it appears twice as large. The
    // radius is counted in grid cells, which makes the lens depend on the cell count: 10 cells are
    // half the width of a plane of 20 segments but a tenth of one with 100.
    out.push_back({T("UvLens"),
                   "Scales the texture coordinates of the current grid within a radius of a centre, most at "
                   "the centre, not at all at the rim: a lens or bulge.",
                   "", Chain::kModifier,
                   {{"centre_x", "1/3000 of the grid width", "-1500..1500", "0 the middle, +-1500 the right/left edge; outside the grid does nothing"},
                    {"centre_y", "1/4000 of the grid height", "-2000..2000", "0 the middle, +2000 the first row"},
                    {"radius", "grid cells", "1..512", "lens radius; 0 does nothing"},
                    {"strength", "1/32", "-32..320",
                     "coordinates at the centre times 1 + strength/32: positive shows more texture (shrinks "
                     "it), negative magnifies, -32 stretches one texel over the centre; 0 none"},
                    UvSet()}});
    // Only vertices carry coordinates, so the sine is drawn in straight pieces between them; a
    // plane of one cell shows no wave at all and some twenty cells are needed for a smooth one.
    // Both waves measure their period by the grid width, so a grid with twice as many rows as
    // columns has two periods down and one across.
    out.push_back({T("UvWobble"),
                   "Waves the texture coordinates of the current grid: one coordinate by a sine running "
                   "across the columns, the other by a sine running down the rows (both one period per "
                   "grid width). Modulate the phases to make it ripple.",
                   "", Chain::kModifier,
                   {{"amplitude_a", "thousandths of the texture", "-1000..1000", "depth of the column wave; 0 none"},
                    {"amplitude_b", "thousandths of the texture", "-1000..1000", "depth of the row wave; 0 none"},
                    {"phase_a", "degrees", "any", "phase of the column wave"},
                    {"phase_b", "degrees", "any", "phase of the row wave"},
                    {"mode", "flag", "0..1", "0: the column wave moves v and the row wave u (a ripple); other values: column wave on u, row wave on v (a wobble)"},
                    UvSet()}});
    // It applies to all staged vertices, so text and particles can use it as well as grids. The
    // offset is in thousandths of the picture, and with wrapping addresses 1000 looks the same as
    // 0. A sawtooth from 0 to 1000 therefore runs on without a visible jump; with clamped
    // addresses the border would be smeared instead.
    out.push_back({T("UvOffset"),
                   "Adds an offset to the texture coordinates of every staged vertex: modulate it with a "
                   "sawtooth to stream a texture along a mesh.",
                   "", Chain::kModifier,
                   {{"u", "thousandths of the texture", "any", "added to u; 1000 = one texture width"},
                    {"v", "thousandths of the texture", "any", "added to v"},
                    UvSet()}});
    // Negating is not the same as 1 - u: the range 0..1 becomes 0..-1, which lies outside the
    // picture. Only wrapping brings it back inside, as -0.25 then reads the same place as 0.75.
    // With clamp addressing the whole mesh would show the edge texel.
    out.push_back({T("UvFlip"),
                   "Negates u or v of every staged vertex: with wrapping addressing the texture shows "
                   "mirrored.",
                   "", Chain::kModifier,
                   {{"axis", "choice", "0..1", "0 negates u, any other value v"}, UvSet()}});
    // Whole factors only, so it repeats but cannot enlarge a part of the picture. Combined with
    // UvOffset the order matters: an offset of 500 before a factor of 2 becomes a full texture
    // width and is invisible with wrapping, while after it half a width remains.
    out.push_back({T("UvScale"),
                   "Multiplies the texture coordinates of every staged vertex by whole numbers: repeats the "
                   "texture (with wrapping addressing).",
                   "", Chain::kModifier,
                   {{"u", "times", "-100..100", "u factor, a whole number: 1 unchanged, 2 twice the repeats; 0 one texel across"},
                    {"v", "times", "-100..100", "v factor; 1 unchanged"},
                    UvSet()}});
    // A record of its own and no modifier, because the setting is not tied to a draw and nothing
    // restores it at the end of a frame. A scene that sets clamp has to set wrap again at its end,
    // otherwise meshes that repeat a texture with UvScale show stretched edges from then on. The
    // border colour counts only where a mode is 3.
    out.push_back({T("SamplerAddress"),
                   "Sets what a sampler does with texture coordinates outside 0..1, and its border colour. "
                   "Device state: it lasts across records and frames until changed, so put it back after a "
                   "scene that changes it.",
                   "the sampler's address modes and border colour", Chain::kNone,
                   {{"sampler", "sampler", "0..15", "sampler (texture stage) number; 0 is what meshes use"},
                    {"address_u", "choice", "0..3", "0 wrap (repeat), 1 clamp, 2 mirror, 3 border colour; other values keep u's mode"},
                    {"address_v", "choice", "0..3", "v's mode, as address_u"},
                    {"red", "0..255", "0..255", "border colour red (taken modulo 256)"},
                    {"green", "0..255", "0..255", "border colour green"},
                    {"blue", "0..255", "0..255", "border colour blue"},
                    {"alpha", "0..255", "0..255", "border colour alpha"}}});
    // Selection.
    constexpr std::string_view kOperation =
        "0 replace (inside gets the falloff weight, outside 0), 1 select inside (outside kept), 2 deselect "
        "inside; other values do nothing";
    // Shared by sphere and box so that both describe the same four curves. The limits explain the
    // large core of curve 2: its weight may reach 1255, and 1255 / 256 is about 4.9, so a GridMove
    // of 1000 there moves a vertex almost five units' thousandths times over, 4.9 units instead of
    // one.
    constexpr std::string_view kFalloff =
        "weight from centre to rim: 0 linear, 1 smooth, 2 exponential (the core may weigh up to ~5x a full "
        "selection), 3 full 255 everywhere inside; other values keep the inside weights";
    // Weights are S at the centre and fall to 0 at the rim: with strength 0 and the linear curve a
    // vertex halfway out gets about 127 and moves about half as far as the centre. A larger
    // strength does not widen the sphere but flattens the top, as S=510 is cut to 255 over the
    // inner half. Diameter=2000 reaches one unit from the centre.
    out.push_back({T("SelectSphere"),
                   "Selects the grid vertices inside a sphere, with a weight falling off from its centre: the "
                   "weighted grid deformers after it in the chain then act there only. Every chain starts "
                   "with everything selected.",
                   "the selection weights for the rest of the chain", Chain::kModifier,
                   {{"operation", "choice", "0..2", kOperation},
                    {"x", "thousandths", "-32768..32767", "centre x"},
                    {"y", "thousandths", "-32768..32767", "centre y"},
                    {"z", "thousandths", "-32768..32767", "centre z"},
                    {"diameter", "thousandths", "1..32767", "sphere diameter; 0 or negative selects nothing inside"},
                    {"strength", "weight", "-255..1000", "weight scale S = strength + 255 (0 gives 255 at the centre); the weight is clamped to 255 (to 1255 with falloff 2)"},
                    {"falloff", "choice", "0..3", kFalloff}}});
    // Being inside and having weight are separate tests. For sizes 4000, 2000 and 2000 the half
    // sizes are 2, 1 and 1, their mean 1.33; a vertex 1.5 units out along x is inside the box but
    // beyond the falloff radius and gets 0. Long boxes therefore act only in their middle unless
    // falloff=3 is used.
    out.push_back({T("SelectBox"),
                   "Selects the grid vertices inside a box, weighted by their distance from its centre "
                   "(falloff radius the mean half size, so the box corners fall to 0 but with falloff 3).",
                   "the selection weights for the rest of the chain", Chain::kModifier,
                   {{"operation", "choice", "0..2", kOperation},
                    {"x", "thousandths", "-32768..32767", "centre x"},
                    {"y", "thousandths", "-32768..32767", "centre y"},
                    {"z", "thousandths", "-32768..32767", "centre z"},
                    {"size_x", "thousandths", "1..32767", "full size along x; 0 or negative: nothing is inside"},
                    {"size_y", "thousandths", "1..32767", "full size along y"},
                    {"size_z", "thousandths", "1..32767", "full size along z (a flat grid still needs a non-zero size)"},
                    {"strength", "weight", "-255..1000", "weight scale S = strength + 255"},
                    {"falloff", "choice", "0..3", kFalloff}}});
    // Needed before selections that are built up. A chain starts with everything selected, so a
    // SelectSphere with operation=1 would add to a full selection and change nothing visible.
    // After SelectNone, two such spheres select both regions, whereas two with operation=0 leave
    // only the second.
    out.push_back({T("SelectNone"), "Deselects every vertex of the current grid (weight 0).",
                   "the selection weights", Chain::kModifier, {}});
    // Turns a falloff inside out: a weight of 255 becomes 0 and 100 becomes 155. After a
    // SelectSphere the following deformer spares the centre and acts fully outside the sphere.
    out.push_back({T("SelectInvert"), "Inverts the selection of the current grid (weight = 255 - weight).",
                   "the selection weights", Chain::kModifier, {}});
    // Lets one chain use several selections: a deformer limited to a region, then SelectAll, then
    // one for the whole mesh. At the start of a chain it changes nothing.
    out.push_back({T("SelectAll"), "Selects every vertex of the current grid fully (weight 255), as at the start of a chain.",
                   "the selection weights", Chain::kModifier, {}});
    // Rows and columns must both match, so steps of 2 and 2 hit only the crossing points: on 5 x 5
    // vertices the columns 0, 2, 4 of the rows 0, 2, 4 are cleared, 9 of 25. With step_x=1 whole
    // rows are cleared, with step_y=1 whole columns, which gives stripes. It only takes away, so
    // it belongs behind a selection or at the start of a chain.
    out.push_back({T("SelectLatticeClear"),
                   "Deselects the vertices on a lattice: every step_x-th column of every step_y-th row "
                   "from a start vertex (e.g. 2, 2 deselects every other vertex of every other row).",
                   "the selection weights", Chain::kModifier,
                   {{"step_x", "columns", "1..511", "column step; below 1 deselects nothing"},
                    {"step_y", "rows", "1..511", "row step; below 1 deselects nothing"},
                    {"column", "column", "0..511", "first column; negative counts as 0"},
                    {"row", "row", "0..511", "first row; negative counts as 0"}}});
    // Cameras.
    out.push_back({T("KeyCamera"),
                   "A look-at camera: eye and target points and a roll. With keyed=0 it sets the camera "
                   "whenever its record runs (the last camera record of a frame wins). With keyed=1 every "
                   "KeyCamera between ResumePoint and ProjectEnd is a key of one flight: the camera follows "
                   "a Catmull-Rom spline through the keys by their times (the keys before and after steer "
                   "it). The camera stays for later frames until another camera record runs.",
                   "the camera view; the device world reset to identity", Chain::kNone,
                   {{"eye_x", "thousandths", "-32768..32767", "eye position x"},
                    {"eye_y", "thousandths", "-32768..32767", "eye y"},
                    {"eye_z", "thousandths", "-32768..32767", "eye z; the flat scenes' camera is eye z 1000 looking at z 2000"},
                    {"target_x", "thousandths", "-32768..32767", "point looked at, x"},
                    {"target_y", "thousandths", "-32768..32767", "target y"},
                    {"target_z", "thousandths", "-32768..32767", "target z; equal to the eye gives no usable view"},
                    {"roll", "tenths of a degree", "any", "turn about the view direction (pi taken as 3.14)"},
                    {"keyed", "flag", "0..1", "1 a key of the flight; any other value a fixed camera"},
                    {"time", "frames", "0..31999",
                     "key time: each frame only the key with the latest time at or before now acts, moving "
                     "towards the next key; the last key holds its view. Every KeyCamera of the timeline, "
                     "keyed or not, counts as a key by its time, so give a fixed one there a time of 32000 or "
                     "more to keep it out of the flight"},
                    {"hold", "flag", "0..1", "1: hold this key's view until the next key's time, then cut (no easing in)"}}});
    // Shared by both path cameras. A speed of 250 advances a quarter of a point each frame, so a
    // path of 40 points lasts about 160 frames. More samples in the curve make the ride longer at
    // the same speed, as the path then has more points for the same distance.
    constexpr std::string_view kPathSpeed = "thousandths of a point per frame";
    // With 40 points and one point per frame, frame 50 stands at the end in mode 0 and has started
    // again, near point 10, in mode 1. A closed loop looks smooth only if the path's ends meet;
    // otherwise the camera jumps when it starts over.
    constexpr std::string_view kPathMode =
        "0 stops at the path's end, 1 loops, other values run on past the end (reading what the path table "
        "holds there)";
    // Eye and target share one point number, so the two paths have to be made with the same number
    // of control points and samples, or the view drifts apart towards the end. Roll is read from y
    // in degrees, while curve points are entered in thousandths: a roll of 30 degrees needs
    // y=30000, and 32767 is the largest that can be entered.
    out.push_back({T("TwoPathCamera"),
                   "A camera whose eye rides one captured path and whose target rides another, at the same "
                   "point number; the roll comes from a third path's y (degrees).",
                   "the camera view; the device world reset to identity", Chain::kNone,
                   {{"eye_path", "path", "0..255", "path of the eye; any path number outside 0..255 makes the record do nothing"},
                    {"target_path", "path", "0..255", "path of the target"},
                    {"roll_path", "path", "0..255", "path whose y is the roll in degrees (an unused, empty path: no roll)"},
                    {"speed", kPathSpeed, "0..32767", "points travelled per frame x 1000 (a negative speed stays at the start)"},
                    {"mode", "choice", "0..1", kPathMode}}});
    // Looking at the next point means that the direction comes from the path itself: closely
    // spaced samples give a smooth turn, widely spaced ones a view that lags behind in curves. Two
    // equal points in a row leave no direction. Use TwoPathCamera when the view should not follow
    // the line of travel.
    out.push_back({T("PathCamera"),
                   "A camera riding a captured path and looking one point ahead along it (a drive); the roll "
                   "comes from another path's y (degrees).",
                   "the camera view; the device world reset to identity", Chain::kNone,
                   {{"path", "path", "0..255", "path of the eye; outside 0..255 does nothing"},
                    {"roll_path", "path", "0..255", "path whose y is the roll in degrees"},
                    {"speed", kPathSpeed, "0..32767", "points travelled per frame x 1000; negative stays at the start"},
                    {"mode", "choice", "0..1", kPathMode}}});
    // It undoes two different things. LightCamera replaces the camera itself, so the kept one has
    // to be put back; MirrorCamera changes only the device's view, for which loading the camera
    // again is enough. A shadow pass needs this record before the visible scene is drawn within
    // the same frame.
    out.push_back({T("CameraRestore"),
                   "Puts the camera back after LightCamera and reloads the camera view into the device "
                   "(undoing MirrorCamera); runs by itself at the end of every frame.",
                   "the camera view", Chain::kNone, {}});
    // The matrix is a snapshot, so the moment counts: it has to run after the camera and the scene
    // world are set for the draw in question. As a modifier it runs with that draw, and a camera
    // record later in the frame no longer changes what DepthShadow receives.
    out.push_back({T("StoreViewWorld"),
                   "Stores camera view x scene world as they are now, for DepthShadow (the shadow image "
                   "operator). A modifier: usually in the chain of the draw whose view it keeps.",
                   "the stored view-world matrix", Chain::kModifier, {}});
    // Because the camera is not touched, any reload of the view ends the mirror without notice. An
    // image filter between this record and the meshes of the reflection would make them appear
    // upright. Mirroring also reverses the winding of triangles, so shapes that cull may need the
    // other CullMode.
    out.push_back({T("MirrorCamera"),
                   "Mirrors the device view in the floor plane y = 0 for a reflection pass (draw the scene "
                   "again upside down). The camera itself is kept: the mirror ends at the next camera record, "
                   "CameraRestore or other view reload (image filters, for one).",
                   "the device view mirrored (until the view is reloaded)", Chain::kNone, {}});
    // The product is read from left to right, as the translation in the fourth row implies, so the
    // turn comes before the two moves that follow it. The camera's position survives through that
    // last factor while its direction is replaced. A yaw of 900 is a quarter turn. For the new
    // view to be seen at all, a record that loads the camera has to stand between this one and the
    // mesh.
    out.push_back({T("CameraOrbit"),
                   "Replaces the camera view V by base x move(V's third row) x turn(yaw, pitch, roll) x "
                   "move(0, 0, -2) x move(V's fourth row, its translation): V's own rotation is not kept, so "
                   "after a camera that does not look along +z the view turns away. The device only gets the new view from the next operator that reloads the "
                   "camera (image filters and generators, MeshParticleQuads, the screen grid, ShaderQuad, "
                   "CameraRestore), not from a mesh draw: in part one's tube no reload follows and the "
                   "record changes nothing on screen. For a rolling camera modulate KeyCamera's roll.",
                   "the camera view", Chain::kNone,
                   {{"yaw", "tenths of a degree", "any", "turn about y (3600 a full turn)"},
                    {"pitch", "tenths of a degree", "any", "turn about x"},
                    {"roll", "tenths of a degree", "any", "turn about the view direction"}}});
    // It needs a direction, so the DirectionalLight with the same number has to run before it in
    // the frame. In contrast to MirrorCamera the camera itself is replaced, hence view reloads by
    // filters do not end it; everything up to CameraRestore is drawn from the light.
    out.push_back({T("LightCamera"),
                   "A camera looking from a light's direction towards the origin, for drawing a shadow or "
                   "depth pass; the camera it replaces is kept for CameraRestore.",
                   "the light's view as camera (and as the light view of shaded drawing) until CameraRestore "
                   "or the end of the frame; the device world reset to identity",
                   Chain::kNone,
                   {{"light", "light number", "0..7", "light whose direction is used (a DirectionalLight); outside 0..7 does nothing"}}});
    // Lights and materials.
    std::vector<ParamDoc> material = {
        {"material", "material number", "0..255", "table entry to fill; outside 0..255 does nothing"},
        Colour256("ambientR", "ambient red: the colour of the unlit side (times the white scene ambient plus the lights' ambient); 0 black shadows"),
        Colour256("ambientG", "ambient green"),
        Colour256("ambientB", "ambient blue"),
        Colour256("ambientA", "ambient alpha (unused by the lighting; 256 by habit)"),
        Colour256("diffuseR", "diffuse red: the colour where the light falls"),
        Colour256("diffuseG", "diffuse green"),
        Colour256("diffuseB", "diffuse blue"),
        Colour256("diffuseA", "diffuse alpha (stage 0 takes the alpha from the texture, so it rarely shows)"),
        Colour256("specularR", "highlight red; 0 no highlight"),
        Colour256("specularG", "highlight green"),
        Colour256("specularB", "highlight blue"),
        {"power", "exponent", "1..200", "highlight sharpness, larger is smaller and sharper; 0 lights the whole lit side with the specular colour"},
        Colour256("emissiveR", "emissive red: added whatever the lights (glows in the dark)"),
        Colour256("emissiveG", "emissive green"),
        Colour256("emissiveB", "emissive blue"),
        Colour256("emissiveA", "emissive alpha")};
    // The list built above is moved in here and not used again. It has 17 entries in the order
    // material, ambient, diffuse, specular, power, emissive; specular is the one colour without an
    // alpha, so power follows its blue directly. Numbers given by position are easily shifted by
    // one at this place. The table outlasts the frame, so a preparation scene can fill it once.
    out.push_back({T("SetMaterial"),
                   "Fills an entry of the material table, used by every draw that names its number while "
                   "lighting is on. Nothing changes on screen until something draws with it; the table keeps "
                   "its entries across frames. The lit colour is emissive + ambient x (white scene ambient "
                   "+ the lights' ambient) + diffuse x the lights' diffuse, times the texture, plus the "
                   "highlight (specular) added after the texture.",
                   "the material table entry", Chain::kNone, std::move(material)});
    // The fall-off terms are in 1/256, so 256, 0, 256 stand for 1 / (1 + d x d): half brightness
    // at one unit and a tenth at three. Range cuts off on top of that, which shows as an edge if
    // the light is still bright there. A record placed before SceneBegin has no effect in the
    // scene, since SceneBegin switches the lights off again.
    out.push_back({T("PointLight"),
                   "Fills a light as a point light and switches it on; light positions are in the same "
                   "coordinates as the meshes. Lights are switched off at every SceneBegin and the end of "
                   "every frame, so the record must run every frame the light should shine.",
                   "the light, on until the end of the frame or the next SceneBegin", Chain::kNone,
                   {{"light", "light number", "0..7", "light to set; outside 0..7 does nothing"},
                    {"x", "thousandths", "-32768..32767", "position x"},
                    {"y", "thousandths", "-32768..32767", "position y"},
                    {"z", "thousandths", "-32768..32767", "position z"},
                    {"range", "thousandths", "1..32767", "nothing beyond this distance is lit; 0 lights nothing"},
                    Colour256("ambientR", "ambient red it adds everywhere within range"),
                    Colour256("ambientG", "ambient green"),
                    Colour256("ambientB", "ambient blue"),
                    Colour256("diffuseR", "diffuse red"),
                    Colour256("diffuseG", "diffuse green"),
                    Colour256("diffuseB", "diffuse blue"),
                    Colour256("specularR", "highlight red"),
                    Colour256("specularG", "highlight green"),
                    Colour256("specularB", "highlight blue"),
                    {"attenuation0", "1/256", "0..1024", "constant term: brightness is 1 / (a0 + a1 d + a2 d^2) with d in units; 256 = 1, full light at any distance; all three 0 burns to white"},
                    {"attenuation1", "1/256 per unit", "0..1024", "linear fall-off term"},
                    {"attenuation2", "1/256 per unit squared", "0..1024", "quadratic fall-off term"}}});
    // Only the direction from the point to the origin counts: (0, 2000, -2000) and (0, 1000,
    // -1000) give the same light, falling from above and from the camera's side. There is no
    // distance, hence no range and no fall-off terms in the list. Use number 0 when a project
    // program or BumpProgram draws the mesh, as those take their light vector from it.
    out.push_back({T("DirectionalLight"),
                   "Fills a light as a directional light shining from a point towards the origin (its "
                   "parameters give the direction only, not a place) and switches it on. Switched off at "
                   "every SceneBegin and the end of every frame.",
                   "the light, on until the end of the frame or the next SceneBegin", Chain::kNone,
                   {{"light", "light number", "0..7", "light to set; 0 is the one project programs read; outside 0..7 does nothing"},
                    {"fromX", "thousandths", "-32768..32767", "x of the point the light comes from"},
                    {"fromY", "thousandths", "-32768..32767", "y (positive: from above)"},
                    {"fromZ", "thousandths", "-32768..32767", "z (negative: from the camera's side); all three 0 gives no direction"},
                    Colour256("ambientR", "ambient red added everywhere"),
                    Colour256("ambientG", "ambient green"),
                    Colour256("ambientB", "ambient blue"),
                    Colour256("diffuseR", "diffuse red"),
                    Colour256("diffuseG", "diffuse green"),
                    Colour256("diffuseB", "diffuse blue"),
                    Colour256("specularR", "highlight red"),
                    Colour256("specularG", "highlight green"),
                    Colour256("specularB", "highlight blue")}});
    // Lasts only until the next SceneBegin, which switches lighting on again, so it goes after
    // that record. Material numbers in the meshes have no visible effect while it holds.
    out.push_back({T("LightingOff"),
                   "Switches lighting off: meshes then show their texture (times white) unlit, without "
                   "material colours or highlights.",
                   "lighting off", Chain::kNone, {}});
    // Needed only after a LightingOff within the same scene or for drawing outside one, since each
    // SceneBegin does the same. Lighting without a light switched on shows just the emissive and
    // ambient parts of the material.
    out.push_back({T("LightingOn"),
                   "Switches lighting on: meshes are lit by the lights switched on and coloured by their "
                   "materials. Every SceneBegin switches it on, the end of every frame off.",
                   "lighting on", Chain::kNone, {}});
}

// ---- project programs (shaders/)

void ShaderDocs(std::vector<OperatorDoc>& out) {
    // The order of the declarations is part of the interface: the binding record's values are
    // matched by position, so a variable inserted at the front shifts every later one in all
    // records that use the slot. Keeping the previous programs after a failed compile means that
    // the picture may still look right while the new text has an error; the log tells. Compiling
    // in a scene that runs each frame would repeat the work each frame.
    out.push_back({T("ShaderSource"),
                   "Compiles the HLSL text it carries (written between <<HLSL and HLSL in project text) into "
                   "a program slot: a vertex and a pixel program for shader model 3, their entry points named "
                   "by the lines //vs:NAME and //ps:NAME. Declarations between //vars and //endvars "
                   "(`int name;`, `sampler name : register(sN);`) become the variables that the binding "
                   "record's p2, p3, ... feed, in declaration order. It compiles every time it runs: put it "
                   "in a preparation scene. A failed program keeps the slot's previous one and the "
                   "compiler's messages are logged.",
                   "the program slot's programs, entry names and variable list", Chain::kNone,
                   {{"slot", "program slot", "1..63", "slot to fill (slot 0 can be filled but binding 0 unbinds); outside 0..63 does nothing"}}});
    out.push_back({T("ShaderFromLibrary"),
                   "Compiles the pair vs_NAME / ps_NAME (NAME the record's text) from the shared library "
                   "text into a program slot. This engine carries no library text, so the compile always "
                   "fails and shows \"error\": use ShaderSource.",
                   "", Chain::kNone,
                   {{"slot", "program slot", "0..63", "slot to fill; outside 0..63 is logged and does nothing"}}});
    // Only the slot is listed because the rest depends on the program. If slot 3 declares int
    // amount and then sampler tex : register(s2), the record UseShader 3, 500, 7 sets amount to
    // 500 and puts texture slot 7 on stage 2. Ints arrive unscaled, so the program has to divide
    // by 1000 itself if the author thinks in thousandths. Engine values such as time and mWVP are
    // matched by name and take no place in this order.
    out.push_back({T("UseShader"),
                   "In a drawing record's chain: draws it through the programs of a slot. The record's p2, "
                   "p3, ... (written positionally after the slot) feed the slot's declared variables in "
                   "order: an int gets the raw number, a sampler gets that texture (numbered as a mesh's "
                   "texture) on its register's stage. The engine also sets, where the program declares "
                   "them: time (frames), sceneStart, sceneFinish, greedx/greedy (grid size, vertex program), "
                   "instN, the fog values, scrW/scrH, mW, mWV, mWVP, mWVPt, mV, mP, vL (light 0's "
                   "direction), vVP (the viewer in object space), mL and mWLP (light view). Slot 0 or less "
                   "unbinds the programs; a record `UseShader 0` after the draw puts the fixed pipeline back.",
                   "the programs stay bound for later draws until another UseShader, BumpProgram 0 or the end "
                   "of the frame; stages fed by samplers keep their textures",
                   Chain::kModifier,
                   {{"slot", "program slot", "1..63", "slot to bind; 0 or negative unbinds both programs"}}});
    // It writes into the program that is bound, so it has to follow UseShader in the same chain;
    // ahead of it the colours go to another program or nowhere. Power arrives divided by ten: a
    // material with 40 gives cSP = 4.
    out.push_back({T("ShaderMaterial"),
                   "After UseShader in a chain: gives the bound program a material's colours as cA "
                   "(ambient), cD (diffuse), cS (specular) and cSP (power / 10).",
                   "", Chain::kModifier,
                   {{"material", "material number", "0..255", "material table entry; outside 0..255, or no program bound, does nothing"}}});
    // The values are handed over when a program is bound, so the record must come before the
    // UseShader that should see it. A start of 16384 gives 0.5, and the largest value, 32767,
    // stays just below 1. Colours are divided by 255 here, not by 256 as in lights and materials.
    out.push_back({T("ShaderFog"),
                   "Sets the fog values handed to project programs at their next binding (FogStart, FogEnd, "
                   "FogColor and the vertex-fog VFogStart, VFogEnd, VFogColor); the fixed-function fog is "
                   "FogOn's. The values stay until changed.",
                   "the program fog values", Chain::kNone,
                   {{"start", "1/32768", "0..32767", "FogStart = start / 32768"},
                    {"end", "1/32768", "0..32767", "FogEnd = end / 32768"},
                    {"red", "0..255", "0..255", "FogColor red (/255)"},
                    {"green", "0..255", "0..255", "FogColor green"},
                    {"blue", "0..255", "0..255", "FogColor blue"},
                    {"alpha", "0..255", "0..255", "FogColor alpha"},
                    {"vStart", "1/32768", "0..32767", "VFogStart = vStart / 32768"},
                    {"vEnd", "1/32768", "0..32767", "VFogEnd"},
                    {"vRed", "0..255", "0..255", "VFogColor red"},
                    {"vGreen", "0..255", "0..255", "VFogColor green"},
                    {"vBlue", "0..255", "0..255", "VFogColor blue"},
                    {"vAlpha", "0..255", "0..255", "VFogColor alpha"}}});
    // Separate from the stages a pixel program reads: the same slot may be bound here and on a
    // stage. It remains after the draw, so a slot that is to become a render target again should
    // first be released with texture=59.
    out.push_back({T("VertexTexture"),
                   "Binds a texture slot to a vertex-texture sampler, for vertex programs that read a "
                   "texture (height maps, positions).",
                   "the vertex sampler's texture, until changed", Chain::kModifier,
                   {{"sampler", "vertex sampler", "0..3", "vertex-texture sampler; other values do nothing"},
                    {"texture", "texture slot", "0..58", "slot to bind; 59 unbinds; other values do nothing"}}});
    // TEXCOORD0 counts from the bottom while a texture's rows count from the top, which is why the
    // sample position needs 1 - uv.y: the bottom-left corner (0, 0) reads (0, 1), the bottom-left
    // of the copy. The sequence for a filter is: select a slot target, draw, ShaderQuad, UseShader
    // 0, select the screen, show the slot. Without the unbinding the record that shows the slot
    // would run through the same programs.
    out.push_back({T("ShaderQuad"),
                   "Redraws the current render target through a project program: a copy of the target is on "
                   "stage 0 and a quad covering the viewport is drawn with the slot's programs (view reset to "
                   "the base matrix); the record's p2, p3, ... feed the variables as for UseShader. The vertex "
                   "program gets the quad's corners already in clip space (x and y -1..1, z 0): pass them on "
                   "with w = 1. TEXCOORD0 is (0, 0) at the bottom-left corner, so tex2D at it shows the copy "
                   "upside down: sample at float2(uv.x, 1 - uv.y). Only a texture slot target is copied: while the "
                   "screen is the target (SetRenderTarget target=-1) nothing is, and stage 0 holds an "
                   "unrelated scratch texture (mostly black), so to filter a picture draw it into a slot, "
                   "run ShaderQuad there and show the slot; on the screen use it as a generator that reads no "
                   "texture. A slot whose programs failed to compile draws with the fixed pipeline instead, "
                   "typically a black patch: the log has the compiler's messages.",
                   "the programs stay bound (UseShader 0 unbinds them; until then later records, text "
                   "included, draw through them); view back to the camera", Chain::kNone,
                   {{"slot", "program slot", "1..63", "slot whose programs draw; 0 or negative unbinds and draws with the fixed pipeline"}}});
    // The variables come from the overriding slot too, so the values in the UseShader records are
    // then laid out for that program's pixel part. It takes effect at the next binding and lasts
    // across records, so it has to be switched off with enabled=0 once the affected meshes are
    // drawn.
    out.push_back({T("PixelShaderOverride"),
                   "While enabled, every project-program binding takes its pixel program (and the pixel "
                   "program's variables) from another slot: one pixel effect over many vertex programs.",
                   "the override, until changed", Chain::kNone,
                   {{"enabled", "flag", "0..1", "non-zero switches the override on, 0 off"},
                    {"slot", "program slot", "1..63", "pixel program slot; 0 or negative: no override even when enabled"}}});
    // Constants are fed by fixed names, so the parameters have fixed places here, unlike the free
    // list of UseShader. Neutral values differ: bumpV=0 is 0, but dUV=0 and nUV=0 give 1, since
    // these two are 1 + value/10; dUV=5 is 1.5. The normal map is bound twice, for the vertex and
    // for the pixel program, and stage 1 is then no longer free for a TextureStage record.
    out.push_back({T("BumpProgram"),
                   "In a drawing record's chain: binds a bump-mapping program pair (compiled by ShaderSource "
                   "into the slot) with its fixed constant family: matWorldView, matWorldViewProjection, "
                   "matView, matWorld, ambient/diffuse/specular/specularPower of a material, vecLight (light "
                   "0), vecViewPos, height, bumpV, dUV, nUV, and its textures on vertex samplers 0..1 and "
                   "stages 1, 2, 6 and 7. The tethered cloud and the track groups re-bind it per copy.",
                   "the programs and textures stay bound until another binding, BumpProgram 0 or the end of "
                   "the frame",
                   Chain::kModifier,
                   {{"slot", "program slot", "1..63", "slot of the bump pair; 0 unbinds both programs; negative does nothing; a slot lacking a program binds nothing"},
                    {"vertexTexture", "texture slot", "0..58", "texture on vertex sampler 0 (e.g. a height map)"},
                    {"normalTexture", "texture slot", "0..58", "texture on vertex sampler 1 and stage 1 (the normal map), filtered linearly"},
                    {"material", "material number", "0..255", "material whose colours and power / 10 feed the program"},
                    {"height", "1/255", "0..255", "height = value / 255"},
                    {"texture", "texture slot", "0..58", "texture on stage 2, filtered linearly"},
                    {"bumpV", "tenths", "any", "bumpV = value / 10"},
                    {"stage6", "texture source", "-3..58", "texture on stage 6 (numbered as a mesh's texture)"},
                    {"stage7", "texture source", "-3..58", "texture on stage 7"},
                    {"dUV", "tenths", "any", "dUV = 1 + value / 10 (pixel program); 0 gives 1"},
                    {"nUV", "tenths", "any", "nUV = 1 + value / 10 (pixel program); 0 gives 1"}}});
}

// ---- sound synthesis, dynamics, filters and the tracker (sound/)

ParamDoc CombineOp(std::string_view name = "op") {
    // The first generator of a sound normally uses 0, since the working sample still holds the
    // sound before it; later layers use 1. The product is divided by 1000, so a modulator with a
    // peak of 1000 keeps the level: 2000 x 3000 / 1000 = 6000, three times the first wave. Two
    // waves of 16,000 can be added, as 32,000 stays within 16 bits; two of 20,000 cannot.
    return {name, "choice", "0..5",
            "how the new sound meets the one already in the working sample: 0 replace, 1 add (wraps past "
            "+-32767, so keep the sum in range), 2 subtract, 3 multiply / 1000 (ring modulation), 4 "
            "comparator (+-32767 where new > old), 5 the louder of the two; other values write silence"};
}

ParamDoc Shape() {
    // The square sounds an octave below the others for the same number, so frequency=440 is heard
    // as 220 Hz; give it 880 to match a sine at 440. Noise runs from 0 to the amplitude and not
    // around zero, which leaves a constant part that a HighPass can remove.
    return {"shape", "choice", "0..5",
            "waveform: 0 sine, 1 rectified sine, 2 saw, 3 triangle, 4 square (an octave lower than the "
            "others), 5 noise held for a radian of phase (0..amplitude); other values do nothing"};
}

ParamDoc Amplitude() {
    // Choose it with the combination in mind: two layers added at 16,383 each just fill the range.
    // A negative value turns the wave over, which has no audible effect alone but cancels an equal
    // wave that is added to it.
    return {"amplitude", "sample units", "0..32767", "peak level (32767 full scale); 0 silence; negative inverts the wave"};
}

ParamDoc BankSlot(std::string_view name, std::string_view what) {
    // Two separate banks use the same numbers: StoreSample and ModuleLoad work on the sample bank,
    // StoreMix and MixSlots on the mix bank. Slot 3 of one is not slot 3 of the other, and the
    // text passed in has to say which is meant.
    return {name, "bank slot", "0..63", what};
}

// Nearly all of these operators read and write one shared working sample, so the order of the
// records is the signal path. A typical instrument runs SampleLength, a generator with op=0,
// further layers, filters, Normalize and StoreSample; when all slots are filled, ModuleLoad with
// source=1 picks them up. A record left out or moved changes all that follows it.
void SoundDocs(std::vector<OperatorDoc>& out) {
    // One text for the entries whose effect is the changed working sample; those that fill a bank
    // slot, load a song or set the length name that instead.
    const std::string_view leaves = "the working sample";
    // Generators.
    out.push_back({T("SampleLength"),
                   "Sets the length of the working sample (the 16-bit mono 44.1 kHz buffer every sound "
                   "operator works on) for the records that follow; the contents stay. Start each sound with "
                   "it.",
                   "the sample length", Chain::kNone,
                   {{"length", "hundredths of a second", "1..1600", "length: 100 = one second (44,100 samples); at most 705,706 samples; 0 or negative empties it"}}});
    // A low frequency makes it a control wave as well: 5 Hz with amplitude 1000 and op=3 gives a
    // tremolo-like ring modulation of what is already there. Whole hertz are the finest step, so
    // beating between two layers starts at one beat a second.
    out.push_back({T("Oscillator"),
                   "Generates a plain waveform over the whole working sample and combines it with what is "
                   "there.",
                   leaves, Chain::kNone,
                   {Shape(), Amplitude(),
                    {"frequency", "Hz", "1..22050", "pitch; 0 gives a constant (0 for sine); negative runs the wave backwards"},
                    CombineOp()}});
    // The six odd harmonics above the fundamental are 3, 5, 7, 9, 11 and 13, which is where the
    // factor 13 comes from: a fundamental of 1,000 Hz reaches 13,000. Half of the 44.1 kHz rate is
    // 22,050, so fundamentals above about 1,690 Hz put the top harmonic of the odd series past
    // what the sample can hold.
    out.push_back({T("HarmonicOscillator"),
                   "Additive synthesis: a fundamental plus six odd or six even harmonics of falling "
                   "strength (blend chooses between the two series), combined with the working sample.",
                   leaves, Chain::kNone,
                   {Shape(), Amplitude(),
                    {"frequency", "Hz", "1..3000", "fundamental pitch; harmonics reach 13 times it"},
                    {"blend", "1/255", "0..255", "0 odd harmonics (hollow, clarinet-like), 255 even ones, between a mix"},
                    CombineOp()}});
    // The shift is a part of the harmonic number, so in hertz it grows with the pitch: detune=20
    // at 100 Hz moves a harmonic by 2 Hz, at 400 Hz by 8. The partials then no longer repeat
    // together, which makes the slow beating but also means that the sound does not loop cleanly;
    // LoopCrossfade can hide the seam.
    out.push_back({T("DetunedHarmonicOscillator"),
                   "As HarmonicOscillator with every harmonic number shifted alternately up and down by "
                   "detune: a beating, chorused tone (pads).",
                   leaves, Chain::kNone,
                   {Shape(), Amplitude(),
                    {"frequency", "Hz", "1..3000", "fundamental pitch"},
                    {"blend", "1/255", "0..255", "0 odd harmonics, 255 even ones"},
                    {"detune", "thousandths of a harmonic", "0..500", "shift of the harmonic numbers; 0 plain HarmonicOscillator"},
                    CombineOp()}});
    // The limit is half of full scale because the peaks reach twice the amplitude: 16,383 x 2 =
    // 32,766 still fits. It has no combination parameter, so it must come first and other layers
    // be added to it.
    out.push_back({T("PinkNoise"),
                   "Replaces the working sample with pink noise (equal energy per octave); the generator is "
                   "re-seeded, so the noise repeats from run to run.",
                   leaves, Chain::kNone,
                   {{"amplitude", "sample units", "0..16383", "level: peaks near 2 x amplitude, so above 16383 it wraps; 0 silence"}}});
    // The delay line sets the pitch: 441 Hz needs 100 samples. It is filtered once per round, so
    // high notes, which go round more often, die away sooner. With decay=0 the gain is 0.5 for
    // each of the two neighbouring samples, a plain average; small steps above that lengthen the
    // tone noticeably.
    out.push_back({T("PluckedString"),
                   "Replaces the working sample with a plucked string: a noise burst in a delay line of "
                   "44100/pitch samples, filtered round and round.",
                   leaves, Chain::kNone,
                   {{"pitch", "Hz", "20..4000", "string pitch; 0 or negative does nothing"},
                    {"decay", "hundredths", "-50..50", "loop gain r = 0.5 + decay/100: 0 the classic string (mode 1), higher rings longer; above 50 grows"},
                    {"mode", "choice", "0..1", "1 averaging (a string), 0 differencing (hollow, drum-like); other values repeat the noise burst unchanged"}}});
    // The spread is multiplied by a random number up to 32,767, so the largest value, 100, makes
    // the tension uneven by up to about 0.33. Pitch has no parameter of its own: it follows from
    // points and tension together, and has to be tuned by ear. The gain is clamped and not
    // wrapped, so too much of it distorts.
    out.push_back({T("StringModel"),
                   "Replaces the working sample with a simulated struck string of a number of points, "
                   "listened to at a pickup point.",
                   leaves, Chain::kNone,
                   {{"points", "points", "8..512", "string points (more is lower); negative or above 512 does nothing"},
                    {"tension", "hundredths", "1..100", "stiffness: higher is higher pitched"},
                    {"damping", "1/255", "0..255", "loss per step; 0 rings for ever"},
                    {"spread", "ten-millionths per random unit", "0..100", "random unevenness of the tension along the string (inharmonic, bell-like); 0 even"},
                    {"pickup", "1/255", "0..255", "where it is heard: 0 a tenth along the string, 255 at its end"},
                    {"gain", "times", "1..32767", "output gain (clamped to full scale)"}}});
    // The offset comes from fitting time into the signed range: a second is 44,100 samples, and
    // 44,100 / 50 = 882, so the start is x=-882, half a second -441, one second 0 and two seconds
    // 882. In y, 333 is unity and 666 doubles the level. The path is made by PathCapture, so the
    // curve needs an extra last control point that only steers.
    out.push_back({T("PathEnvelope"),
                   "Multiplies the working sample by a gain curve from a captured path (Curve, CurvePoint "
                   "records, PathCapture): a point at x = -882 + sample/50 thousandths (-882 the start, 0 "
                   "one second in) with y = gain x 333 (333 keeps the level, 0 silence). After the curve's "
                   "last point its value holds.",
                   leaves, Chain::kNone,
                   {{"path", "path", "0..255", "path of the curve; outside 0..255 does nothing"}}});
    // Counting bytes where the sample counts 16-bit values is what halves the result: with a
    // length of 44,100 samples only 44,100 bytes are read, 22,050 samples or half a second. To get
    // a whole file, set SampleLength to twice its duration first. Files that are decoded are not
    // subject to this.
    out.push_back({T("LoadWave"),
                   "Loads the wave file named in the record's text into the working sample (zeroing the "
                   "rest). A plain 16-bit PCM file is read byte for byte and only the first length-in-samples "
                   "bytes of it, so it fills at most the first half of the sample; other wave files are "
                   "decoded to 44.1 kHz mono. A missing or unreadable file keeps the sample and is logged.",
                   leaves, Chain::kNone,
                   {{"loop", "flag", "0..1", "1 repeats the file's data to fill the length; other values: silence after it"}}});
    // Applied twice it restores the sound, so it can wrap another operator: reversing, adding a
    // FeedbackEcho and reversing again gives an echo that swells up before the sound.
    out.push_back({T("ReverseSample"), "Reverses the working sample.", leaves, Chain::kNone, {}});
    // Eight seconds are 352,800 samples, half of what the working sample can hold, so a longer
    // sound is not kept whole. The slot number is the instrument number in the song, and all slots
    // have to be filled before the ModuleLoad that reads them.
    out.push_back({T("StoreSample"),
                   "Files the working sample into a slot of the sample bank (at most 8 seconds): the "
                   "instruments of the song ModuleLoad source=1 loads (instrument n takes slot n).",
                   "the sample bank slot", Chain::kNone,
                   {BankSlot("slot", "sample bank slot; outside 0..63 stores nothing")}});
    // Keeps an intermediate layer while the working sample is used for the next one. Nothing but
    // MixSlots is described as reading this bank, so an instrument still needs StoreSample at the
    // end.
    out.push_back({T("StoreMix"),
                   "Files the working sample into a slot of the mix bank, for MixSlots (at most 8 seconds).",
                   "the mix bank slot", Chain::kNone,
                   {BankSlot("slot", "mix bank slot; outside 0..63 stores nothing")}});
    // Its product is divided by 255, not by 1000 as in the op parameter of the generators, so a
    // modulator stored with a peak of 255 keeps the level. With offset=4410 slot B is heard a
    // tenth of a second early; the last 4,410 samples are not written and still hold the sound
    // from before, so clear or shorten the sample if that is audible.
    out.push_back({T("MixSlots"),
                   "Writes a mix of two mix-bank slots into the working sample: sum, difference or ring "
                   "modulation, slot B optionally read from a later sample.",
                   leaves, Chain::kNone,
                   {BankSlot("slot_a", "first mix bank slot; outside 0..63 does nothing"),
                    BankSlot("slot_b", "second mix bank slot; outside 0..63 does nothing"),
                    {"mode", "choice", "0..2", "0 A + B, 1 A - B, 2 A x B / 255 (ring modulation); other values do nothing"},
                    {"gain_a", "1/255", "0..255", "gain of A; 255 unity"},
                    {"gain_b", "1/255", "0..255", "gain of B; 255 unity"},
                    {"offset", "samples", "0..32767", "B is read from this sample on (the last offset samples of the result stay as they were); negative counts as 0"}}});
    out.push_back({T("SoundIdle"), "Does nothing; sound projects put it before StoreSample.", "", Chain::kNone, {}});
    out.push_back({T("SoundIdle2"), "Does nothing.", "", Chain::kNone, {}});
    // Filters.
    out.push_back({T("HighPass"),
                   "High-pass filter (257 taps): removes what lies below the cutoff (rumble, the low end of "
                   "noise). The output leads the input by one sample.",
                   leaves, Chain::kNone,
                   {{"cutoff", "Hz", "20..22050", "cutoff frequency; 0 passes everything (shifted one sample)"}}});
    // Sixteen steps are an octave: 128 is 7,000 Hz, 112 is 3,500 and 96 is 1,750. The spacing
    // suits modulation and sweeps, as equal steps sound equally large. A peak at the cutoff adds
    // level, so a loud sound with much resonance runs into the clamp; lower the input rather than
    // the output.
    out.push_back({T("ResonantLowPass"),
                   "Resonant low-pass filter on a logarithmic scale: removes the highs, with a resonant peak "
                   "at the cutoff.",
                   leaves, Chain::kNone,
                   {{"cutoff", "steps of 1/16 octave", "0..128", "the cutoff is about 7000 x 0.5^((128 - cutoff)/16) Hz: 128 fully open, 100 about 2 kHz, 70 about 570 Hz"},
                    {"resonance", "steps of 1/16", "-24..100", "higher is less damping and a sharper peak; very high values ring or blow up (the output is clamped)"}}});
    // Depth is the full swing, half of it to each side: cutoff=112 with cutoff_depth=32 moves
    // between 96 and 128, from 1,750 to 7,000 Hz. Speed is tied to the length and not to time, so
    // 64 is one sweep whether the sample lasts half a second or eight. With both depths at 0 it
    // behaves as the steady filter.
    out.push_back({T("SweepLowPass"),
                   "The resonant low-pass with cutoff and resonance swept by sines over the sample's length "
                   "(a wah or filter sweep).",
                   leaves, Chain::kNone,
                   {{"cutoff", "steps of 1/16 octave", "0..128", "centre cutoff, as ResonantLowPass"},
                    {"resonance", "steps of 1/16", "-24..100", "centre resonance"},
                    {"cutoff_speed", "1/64 cycle per sample length", "0..640", "sweeps of the cutoff: 64 is one sine cycle over the sample; 0 none"},
                    {"cutoff_depth", "steps of 1/16 octave", "0..256", "the cutoff swings by +-depth/2 steps (32: an octave each way); 0 none"},
                    {"resonance_speed", "1/64 cycle per sample length", "0..640", "sweeps of the resonance"},
                    {"resonance_depth", "steps of 1/16", "0..256", "the resonance swings by +-depth/2 steps"},
                    {"phase", "1/255 radian", "0..1600", "starting phase of both sweeps"}}});
    // The end pitch for the kick is 160 x (1 - 180/255), about 47 Hz. The glide is spread over the
    // whole sample, so a longer SampleLength makes it slower and changes the drum. It only rings
    // what is fed in: without a click or noise burst in the working sample there is silence.
    out.push_back({T("SweepResonator"),
                   "A two-pole resonator whose pitch glides down over the sample: rings a click into a drum "
                   "(kick: a short click, 160 Hz, sweep 180).",
                   leaves, Chain::kNone,
                   {{"frequency", "Hz", "20..22050", "starting resonance"},
                    {"radius", "1/255", "0..255", "pole radius: 255 rings longest; 0 passes the input"},
                    {"sweep", "1/255", "0..255", "the pitch ends at frequency x (1 - sweep/255); 0 steady"}}});
    // Half the length is used at each end: 1,000 samples blend 500 at the start and 500 at the
    // end, about 11 ms each. Run it after all filters and echoes, since those change the ends
    // again, and before StoreSample.
    out.push_back({T("LoopCrossfade"),
                   "Crossfades the start and the end of the working sample so it loops without a click.",
                   leaves, Chain::kNone,
                   {{"length", "samples", "2..32767", "crossfade length (half at each end); 0 does nothing"}}});
    // Taps in samples are the factors times the unit: delay=10 gives 1,920 to 4,410 samples, 44 to
    // 100 ms. The ratios are not simple, which keeps the echoes from falling together into one
    // beat. The tail needs room, so the sample must be longer than the dry sound or the echo is
    // cut off.
    out.push_back({T("FeedbackEcho"),
                   "A feedback echo (reverb-like) of four taps at 192, 230, 377 and 441 times the delay "
                   "unit, mixed with the dry sound.",
                   leaves, Chain::kNone,
                   {{"delay", "samples", "1..100", "delay unit; taps at 192..441 units (delay 10: 44 to 100 ms); 0 has no delay: the sound is only boosted, no echo"},
                    {"feedback", "1/255", "0..255", "echo strength; 0 none"},
                    {"dry", "1/255", "0..255", "share of the dry sound: 255 dry only, 0 wet only"},
                    {"blend", "1/255", "0..255", "tap smoothing between neighbouring samples; 128 plain"}}});
    // The rate is per sample: 3000 ten-millionths times 44,100 is about 13.2 radians a second,
    // some two cycles. Depth in milliseconds reaches 44 samples for each, so small values detune
    // gently while large ones are heard as separate echoes. Several voices add up; lower the gain
    // below 128 as their number grows.
    out.push_back({T("Chorus"),
                   "A chorus of several voices, each a copy of the sound read with a slowly swinging delay.",
                   leaves, Chain::kNone,
                   {{"voices", "voices", "1..8", "number of voices; 0 does nothing"},
                    {"depth", "milliseconds", "1..50", "largest delay swing"},
                    {"rate", "ten-millionths of a radian per sample", "100..10000", "swing speed (3000: a cycle about every half second); 0 a fixed spread"},
                    {"gain", "1/128", "0..256", "output gain, 128 unity"}}});
    {
        // Static arrays of views on literals, so both last for the whole program whatever the
        // entries keep of them. The three tables here are read with the same index, so their order
        // must stay from the lowest band to the highest in each.
        static constexpr std::string_view kBandNames[6] = {"band1", "band2", "band3", "band4", "band5", "band6"};
        static constexpr std::string_view kUnity[6] = {
            "gain of the band up to 800 Hz: 200 unity, each 100 more x10, 0 silence",
            "gain of the band 1-1.4 kHz: 200 unity", "gain of the band 1.8-3 kHz: 200 unity",
            "gain of the band 3.4-6.3 kHz: 200 unity", "gain of the band 6.7-10.8 kHz: 200 unity",
            "gain of the band above 11.2 kHz: 200 unity"};
        // The same bands with the neutral point moved from 200 to 0: a value v here corresponds to
        // v + 200 in the other equaliser. If a band limit changes, both tables have to be edited.
        static constexpr std::string_view kZero[6] = {
            "gain of the band up to 800 Hz: 0 unity, each 100 more x10, -200 silence",
            "gain of the band 1-1.4 kHz: 0 unity", "gain of the band 1.8-3 kHz: 0 unity",
            "gain of the band 3.4-6.3 kHz: 0 unity", "gain of the band 6.7-10.8 kHz: 0 unity",
            "gain of the band above 11.2 kHz: 0 unity"};
        std::vector<ParamDoc> unity, zero;
        // Fills both lists side by side, so each band has the same position in the two operators;
        // only range and text differ.
        for (int b = 0; b < 6; ++b) {
            unity.push_back({kBandNames[b], "1/200 of a decade", "0..400", kUnity[b]});
            zero.push_back({kBandNames[b], "1/200 of a decade", "-200..200", kZero[b]});
        }
        // Each list is moved into its entry and is not used again. The distinction matters for
        // defaults: all parameters at 0 silence this version, while the variant below then passes
        // the sound almost unchanged.
        out.push_back({T("SixBandEqualizer"),
                       "A six-band equaliser (257-tap, linear phase); a gain of 200 leaves a band at 0.99.",
                       leaves, Chain::kNone, std::move(unity)});
        out.push_back({T("SixBandEqualizerZero"),
                       "The six-band equaliser with gains counted from 0 (0 leaves a band at 0.99).",
                       leaves, Chain::kNone, std::move(zero)});
    }
    // The shift counts pairs, so 441 means 882 samples or 20 ms. Reading from later samples moves
    // the sound forward in time, which is how leading silence is cut off. With wrap the end is
    // refilled from the start, as wanted for a loop. An offset on a loud sound needs saturate,
    // since a sum past full scale otherwise changes its sign.
    out.push_back({T("ShiftOffset"),
                   "Shifts the working sample in time and adds a constant (DC) offset.",
                   leaves, Chain::kNone,
                   {{"shift", "pairs of samples", "-32768..32767", "reads from 2 x shift samples later (negative: earlier); 0 none"},
                    {"offset", "sample units", "-32767..32767", "added to every sample; 0 none"},
                    {"wrap", "flag", "0..1", "non-zero wraps the shift round the sample's ends; 0 fills with silence"},
                    {"saturate", "flag", "0..1", "non-zero clamps the sum to full scale; 0 lets it wrap"}}});
    // The rate is split in two because 44,100 does not fit the signed 16-bit range, whose upper
    // end is 32,767. For half speed, an octave lower, give 2205 and 0; for 11,025 Hz give 1102 and
    // 5. Since the working sample keeps its length, slowing down loses the end of the sound.
    out.push_back({T("Resample"),
                   "Replays the working sample at another rate (10 x rate_tens + rate_units Hz; 44,100 is "
                   "unchanged) and combines the result with it: faster is higher and shorter, the rest "
                   "silence.",
                   leaves, Chain::kNone,
                   {{"rate_tens", "tens of Hz", "0..3276", "tens of the playback rate: 4410 with units 0 leaves the speed, 8820 doubles it"},
                    {"rate_units", "Hz", "0..9", "units of the playback rate"},
                    CombineOp()}});
    // The result reads the same both ways, so its last sample equals its first and it loops
    // without a jump. The second half of the original is lost; put what should be kept into the
    // first.
    out.push_back({T("MirrorHalf"),
                   "Makes the second half of the working sample the mirror image of the first.", leaves,
                   Chain::kNone, {}});
    // Each pass adds a copy of the result so far and not of the original, so the parts multiply:
    // after three passes there can be up to eight. The level grows accordingly, and a gain near
    // 255 with many passes soon fills the range. One sample of extra delay per pass gives the
    // comb-like colour.
    out.push_back({T("SmearEcho"),
                   "Adds several shifted, wobbling copies of the sound onto itself (a smeared, flanged echo); "
                   "later passes see the earlier ones.",
                   leaves, Chain::kNone,
                   {{"start", "samples", "0..32767", "delay of the first copy; negative does nothing"},
                    {"gain", "1/255", "0..255", "copy level (fading in from half along each copy)"},
                    {"passes", "copies", "1..16", "number of copies, each one sample later; 0 or negative does nothing"},
                    {"depth", "samples", "0..1000", "wobble depth of the read position"},
                    {"rate", "1/255", "0..255", "wobble speed"}}});
    // The band runs from centre - width to centre + width: 1000 and 300 give 700 to 1,300 Hz,
    // while 200 and 300 start at the clamp of 50 and end at 500. The copy is added to the sound,
    // so mix=64 doubles the band and -64 roughly removes it; the rest of the spectrum stays.
    out.push_back({T("BandPassBoxes"),
                   "Adds a band-passed copy (the difference of two moving averages) to the sound: brings out "
                   "a band.",
                   leaves, Chain::kNone,
                   {{"centre", "Hz", "50..22050", "band centre"},
                    {"width", "Hz", "0..22050", "half width of the band (its edges are clamped to 50..22050 Hz)"},
                    {"mix", "1/64", "-64..256", "level of the band added; 0 none; negative takes it out"}}});
    // Dynamics.
    out.push_back({T("SlewShaper"),
                   "Limits how fast the wave may change per sample, softly: rounds off edges and highs.",
                   leaves, Chain::kNone,
                   {{"softness", "thousandths", "0..1000", "0 follows small changes fully; 1000 follows only large ones"},
                    {"max_step", "thousandths of full scale", "1..1000", "largest change per sample; 0 freezes the sound at its first sample"}}});
    // With knee=128 and knee_level=64 levels up to half scale are halved; with full_level=255 the
    // upper half then rises from a quarter to full, which widens the difference between soft and
    // loud. Swapping the first two gives compression: soft parts are raised. The curve is neutral
    // when knee_level equals knee and full_level is 255.
    out.push_back({T("TransferCurve"),
                   "Reshapes the level with a two-segment curve: below the knee input level scales to "
                   "knee_level, above it rises to full_level at full scale (compression or expansion).",
                   leaves, Chain::kNone,
                   {{"knee_level", "1/255", "0..255", "output at the knee"},
                    {"full_level", "1/255", "0..255", "output at full scale"},
                    {"knee", "1/255", "1..255", "input level of the knee; 0 or negative counts as 1/1000"}}});
    // Place it after filters and echoes that lower or raise the level, and before StoreSample. A
    // single click sets the scale for the whole sample, so remove peaks first.
    out.push_back({T("Normalize"),
                   "Scales the working sample so its peak is full scale (32765). Silence stays silent.",
                   leaves, Chain::kNone, {}});
    // With drive=51 the threshold is 204/255 = 0.8 of full scale and the boost 1.2. Quiet sounds
    // that never reach the threshold are only made louder, so Normalize before it gives a result
    // that depends on drive alone.
    out.push_back({T("Foldback"),
                   "Folds the wave back where it passes a threshold, then boosts it: harsh distortion and "
                   "sizzle.",
                   leaves, Chain::kNone,
                   {{"drive", "1/255", "0..255", "0 leaves the sound; higher lowers the threshold to full scale x (255 - drive)/255 and boosts by 1 + drive/255"}}});
    // Tracker.
    out.push_back({T("ModuleLoad"),
                   "Loads the embedded tracker song (Extended Module) as the current song, its instrument "
                   "samples from the file or from the sample bank (instrument n from slot n). `opdemo music` "
                   "renders the song a sound project loads. A load that fails is logged and shows "
                   "\"loadxm failed\".",
                   "the current song", Chain::kNone,
                   {{"source", "choice", "0..1", "0 samples from the module file, 1 from the sample bank; other values load nothing (and show the failure)"}}});
    // The parameter is one less than the number of rows: 63 stands for a pattern of 64. It changes
    // the project's records and not just a state while running.
    out.push_back({T("PatternHeader"),
                   "Pattern editing record: resizes the run of PatternRowA/PatternRowB records after it to "
                   "rows + 1 rows in the project, and keeps two settings that nothing reads. Authors have no "
                   "use for it in a demo.",
                   "the project's pattern-row records", Chain::kNone,
                   {{"rows", "rows - 1", "0..255", "rows of the pattern run after it, minus one"},
                    {"setting_a", "number", "any", "kept, unused"},
                    {"setting_b", "number", "any", "kept, unused"}}});
    out.push_back({T("PatternRowA"), "A pattern row of the pattern editor; has no effect when run.", "", Chain::kNone, {}});
    out.push_back({T("PatternRowB"), "A pattern row of the pattern editor; has no effect when run.", "", Chain::kNone, {}});
    out.push_back({T("PatternEnd"), "Ends a pattern run; has no effect when run.", "", Chain::kNone, {}});
    out.push_back({T("TrackerIdle"), "Does nothing.", "", Chain::kNone, {}});
}

}  // namespace

// The families are appended in this order, so it is also the order of the returned entries. Each
// call builds the whole list anew, with the type numbers looked up in the registry at that moment.
// Every helper only appends and corrects entries it has just added itself, so a new family can be
// inserted at any place here without disturbing the others.
std::vector<OperatorDoc> Reference3DAndSound() {
    std::vector<OperatorDoc> out;
    CaptureDocs(out);
    MeshDocs(out);
    SceneDocs(out);
    ShaderDocs(out);
    SoundDocs(out);
    return out;
}

}  // namespace project

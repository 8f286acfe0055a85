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

int T(std::string_view name) {
    int type = -1;
    return TypeOfName(name, &type) ? type : -1;
}

// ---- parameters many types share

ParamDoc Texture(std::string_view name = "texture") {
    return {name, "texture source", "-3..58",
            "stage 0 texture: 0..58 a texture slot (an empty one or 59..255 draws untextured: material and "
            "light alone); -1 a copy of the current target taken just before drawing (on a freshly cleared "
            "target that is the clear colour, so a lit mesh shows black but for its highlight); -2 the font; "
            "-3 the depth texture; below -3 or above 255 keeps the texture already bound; ignored while "
            "TextureAndMaterial lock=1"};
}

ParamDoc Material(std::string_view name = "material") {
    return {name, "material number", "0..255",
            "material table entry (SetMaterial) lighting the mesh while LightingOn; outside 0..255 the "
            "device material stays; ignored while TextureAndMaterial lock=1"};
}

ParamDoc Blend(std::string_view name = "blend") {
    return {name, "blend mode", "0..7",
            "0 opaque, 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max, 6 alpha blend with alpha test, "
            "7 add; 1..7 also switch depth writes off (they stay off); other values change nothing"};
}

ParamDoc Centre(std::string_view name) {
    return {name, "thousandths", "-32768..32767", "centre on this axis, in thousandths of a 3D unit"};
}

ParamDoc GeometrySlot(std::string_view name, std::string_view what) {
    return {name, "geometry slot", "1..63", what};
}

constexpr std::string_view kGridLeaves =
    "(back faces are culled while it draws, but for MeshCylinder and MeshTree, which keep the cull mode "
    "found) afterwards: blending off (blend 0; depth writes stay off after blend 1..7), culling off, the lit colour taken "
    "from the material (vertex colours off), stage 0 texture and the material still bound; the grid "
    "stays staged for CaptureNow, StoreStaging and MeshSplitTriangles; in the square viewport mode the "
    "camera view is restored";

// ---- geometry capture (project/capture_ops.cpp)

void CaptureDocs(std::vector<OperatorDoc>& out) {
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
    out.push_back({T("CaptureEnd"), "Stops the automatic capture started by CaptureBegin.",
                   "no capture slot", Chain::kNone, {}});
    out.push_back({T("CaptureNow"),
                   "Appends whatever is staged now (the last drawn geometry) to a geometry slot, once. A "
                   "full slot (262,144 vertices) takes nothing.",
                   "", Chain::kNone,
                   {GeometrySlot("slot", "slot to append to; 0 is allowed; outside 0..63 does nothing")}});
    out.push_back({T("CaptureClear"), "Empties a geometry slot (its counts become 0).", "", Chain::kNone,
                   {GeometrySlot("slot", "slot to empty, 0..63; other values do nothing")}});
    out.push_back({T("StoreStaging"),
                   "Replaces a geometry slot's contents with what is staged now: the usual way to keep one "
                   "mesh (draw it once in a preparation scene, then StoreStaging) for DrawGeometrySlot and "
                   "the instancing operators.",
                   "", Chain::kNone,
                   {GeometrySlot("slot", "slot to overwrite, 0..63; other values do nothing")}});
    out.push_back({T("CopyTargetToSlot"),
                   "Copies the current render target into a texture slot: from the screen the viewport "
                   "rectangle, scaled to the slot's size; from a slot target the whole slot texture, "
                   "unfiltered.",
                   "", Chain::kNone,
                   {{"slot", "texture slot", "0..58", "destination; other values do nothing"},
                    {"filter", "0..2", "0..2",
                     "filter of a copy from the screen: 0 none, 1 point, 2 linear (the default look of a "
                     "scaled copy)"},
                    {"mips", "flag", "0..1", "1 rebuilds the slot's mip chain after the copy; other values: no"}}});
    out.push_back({T("CopyScreenToSlot"),
                   "Copies the rectangle 0,0..1280,720 of the current render target into a texture slot, "
                   "scaled to its size, whatever the viewport.",
                   "", Chain::kNone,
                   {{"slot", "texture slot", "0..58", "destination; other values do nothing"},
                    {"filter", "0..2", "0..2", "copy filter: 0 none, 1 point, 2 linear"},
                    {"mips", "flag", "0..1", "1 rebuilds the slot's mip chain after the copy"}}});
    out.push_back({T("DepthView"),
                   "Draws the depth texture of the previous 3D drawing as grey levels (depth 1, the far "
                   "plane or nothing drawn, black; 1 - 1/32 and nearer white) over the current viewport, or into a texture slot: a depth image for depth-based "
                   "filters such as MaskedMipBlur.",
                   "with mode=1 the screen is the render target again afterwards (full viewport), so a scene "
                   "drawing into a slot must select its slot again; the pixel and vertex programs are "
                   "unbound",
                   Chain::kNone,
                   {{"mode", "0..1", "0..1",
                     "1 draws into texture slot `slot` (its whole surface); any other value draws into the "
                     "current target"},
                    {"slot", "texture slot", "0..58",
                     "destination when mode=1; outside 0..58 draws into the current target instead"}}});
}

// ---- meshes, instancing, the tree (mesh/)

std::vector<ParamDoc> GridShapeParams(std::string_view width, std::string_view height, std::string_view depth,
                                      std::string_view segments, std::string_view rows) {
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

void MeshDocs(std::vector<OperatorDoc>& out) {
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
    out.push_back({T("MeshSphere"),
                   "Draws an ellipsoid (poles on the y axis) as a grid of segments around by rows from the "
                   "+y pole to the -y pole; u runs around, v from pole to pole. Texture set 1 u holds each "
                   "vertex's serial number.",
                   kGridLeaves, Chain::kTakes,
                   GridShapeParams("diameter along x (times the screen aspect in the square viewport mode)",
                                   "diameter along y", "diameter along z",
                                   "cells around (W), 3 and more for a solid; below 1 draws nothing",
                                   "cells from pole to pole (H), 2 and more; below 1 draws nothing")});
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
    out.back().leaves =
        "as the other grid shapes; with fewer than two cells either way it returns after setting the blend "
        "mode, before the cull and colour states";
    out.push_back({T("MeshBox"),
                   "Draws a box of six gridded faces, segments x rows cells each, every face textured 0..1. "
                   "Normals stay flat up to the edges. The modifier chain sees the six faces as one grid "
                   "segments wide and 6 rows + 6 tall.",
                   kGridLeaves, Chain::kTakes,
                   GridShapeParams("size along x", "size along y", "size along z (not scaled in the square viewport mode)",
                                   "cells across each face (W); below 1 draws nothing",
                                   "cells down each face (H); below 1 draws nothing; lowered until the six faces fit 262,144 vertices")});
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
    out.push_back({T("MeshParticleQuads"),
                   "Draws tens x 10 quads drifting on slow sine paths around a centre, with the view reset "
                   "to the identity (the camera is ignored: quads face the screen). Quad i's size is a sine "
                   "of i times width and height; corners are white with alpha 0, so use an additive blend.",
                   "view back to the camera; blend and cull modes as set; lit colour from the material",
                   Chain::kTakes,
                   {{"tens", "tens of quads", "1..6553",
                     "number of quads / 10; at most 65,536 quads; 0 or negative draws nothing (the view is "
                     "still reset)"},
                    Texture(),
                    Material(),
                    {"x", "3D units", "-100..100", "centre x in whole units (not thousandths)"},
                    {"y", "3D units", "-100..100", "centre y in whole units"},
                    {"z", "3D units", "-100..100", "centre z in whole units; the view is the identity, so 2..10 is in front"},
                    {"drift_x", "thousandths", "0..32767", "largest swing along x about the centre; 0 keeps them on the centre's x"},
                    {"drift_y", "thousandths", "0..32767", "largest swing along y"},
                    {"drift_z", "thousandths", "0..32767", "largest swing along z"},
                    Blend(),
                    {"width", "thousandths", "0..32767", "largest quad width (each quad gets sin(1.223 i) of it)"},
                    {"height", "thousandths", "0..32767", "largest quad height (sin(1.123 i) of it)"}}});
    out.push_back({T("MeshSplitTriangles"),
                   "Turns the staged indexed mesh (the last drawn one) into separate triangles, three own "
                   "vertices each, with the triangle's centroid stored in every vertex's binormal. Draws "
                   "nothing and runs no chain: capture the result (CaptureNow or StoreStaging) and move the "
                   "pieces with a program.",
                   "the split triangles staged (W = vertex count, H = 1)", Chain::kNone, {}});
    out.push_back({T("LoadMeshFile"),
                   "Loads the mesh file named in the record's text into a mesh file slot, for DrawMeshFile. "
                   "The file is read again only when its name, size or time changes; a missing or broken "
                   "file empties the slot and is logged once.",
                   "the mesh file slot", Chain::kNone,
                   {{"slot", "mesh file slot", "0..99", "slot to fill; outside 0..99 does nothing"}}});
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
    out.back().params[8].meaning =
        "stage 0 texture as for the grid shapes; -1 takes its copy of the target into copy texture 1";
    out.push_back({T("DrawGeometrySlot"),
                   "Redraws a captured geometry slot with its own texture, material and blend. Its chain "
                   "places it (ObjectTranslate, ObjectRotate, ObjectScale multiply into the object matrix) "
                   "and can pick the triangles to draw (DrawRange).",
                   "world = the base (identity) matrix, not the scene world; culling off; blend mode, texture "
                   "and material as set; a bound project program is released",
                   Chain::kTakes,
                   {GeometrySlot("slot", "slot to draw; outside 0..63 does nothing; an empty slot draws nothing"),
                    Texture(), Material(), Blend()}});
    out.push_back({T("DrawVertexTextureGrid"),
                   "Draws columns x rows cells of the particle corner buffer (six corners each, carrying the "
                   "particle's number and corner) for a bound vertex program that places every corner by "
                   "sampling a texture slot on vertex texture sampler 0. Without a vertex program (UseShader "
                   "in its chain) nothing sensible appears.",
                   "world = base matrix; culling off; the vertex texture and its address modes stay on "
                   "vertex sampler 0",
                   Chain::kTakes,
                   {{"columns", "cells", "1..724", "particles across; 0 or negative draws nothing"},
                    {"rows", "cells", "1..724", "particles down; at most 524,288 triangles in all"},
                    {"wrap_u", "flag", "0..1", "1 wraps the vertex texture's u, other values clamp"},
                    {"wrap_v", "flag", "0..1", "1 wraps v, other values clamp"},
                    {"texture", "texture slot", "0..58", "slot sampled by the vertex program; other values bind none"}}});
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
    out.back().params[2].meaning = "material A, the start of the gradient (0..255; outside reads as an all-black material)";
    out.back().params[14].meaning = "material B, the middle of the gradient";
    out.back().params[15].meaning = "material C, the end of the gradient";
    {
        OperatorDoc outlined = out.back();
        outlined.type = T("InstanceCloudOutlined");
        outlined.summary =
            "As InstanceCloud, drawn from the slot's vertices without its indices (as captured triangle "
            "lists, e.g. a split mesh), once solid and again as a line strip over the same vertices: "
            "outlined copies. No InstanceTrackOffsets; a bound program is re-bound for every copy.";
        out.push_back(outlined);
        OperatorDoc tethered = out.back();
        tethered.type = T("InstanceCloudTethered");
        tethered.summary =
            "As InstanceCloud plus a red antialiased line from an anchor point to every copy, drawn with "
            "material A after the copies. The materials run through the gradient once over the copies.";
        tethered.leaves =
            "as InstanceCloud; antialiased lines stay on; stage 0 has no texture; the lines overwrite "
            "the start of the staging";
        tethered.params.pop_back();
        tethered.params.push_back({"anchor_x", "thousandths", "-32768..32767", "line start x in world space"});
        tethered.params.push_back({"anchor_y", "thousandths", "-32768..32767", "line start y"});
        tethered.params.push_back({"anchor_z", "thousandths", "-32768..32767", "line start z"});
        out.push_back(tethered);
    }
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
    out.back().params[2].meaning = "material A, the start of the gradient (outside 0..255 reads as all-black)";
    out.back().params[14].meaning = "material B, the middle of the gradient";
    out.back().params[15].meaning = "material C, the end of the gradient";
    out.push_back({T("InstanceTailMesh"),
                   "Modifier of InstanceTrackGroups: its last group draws another geometry slot with its "
                   "own texture and material (e.g. a lamp head on the last post). Anywhere else it has no "
                   "effect.",
                   "", Chain::kModifier,
                   {GeometrySlot("slot", "slot the last group draws; outside 0..63 the last group draws the usual slot"),
                    Texture(), Material(),
                    {"translation_only", "flag", "0..1", "1 places the tail copies by their position alone (no turn, no scale)"}}});
    out.push_back({T("TrackerChain"),
                   "Runs the modifier records that follow it as a chain without drawing anything: a way to "
                   "apply modifiers (object matrices, selections, ...) on their own.",
                   "whatever its modifiers leave", Chain::kTakes, {}});
    out.push_back({T("PathCapture"),
                   "Keeps the samples of the last Curve (staged by it and its CurvePoint records) as a "
                   "path: an animation curve for ModCurve (x = key, y = value) or a motion path for "
                   "PathFollow and the path cameras. The first and last control points only steer the "
                   "spline. Then runs the modifiers that follow.",
                   "the path and its length ((points - 3) x samples)", Chain::kTakes,
                   {{"path", "path", "0..255", "path to fill; outside 0..255 stores nothing (the chain still runs)"}}});
    out.push_back({T("TrackFromStaging"),
                   "Fills a point track from the staged vertices (the last drawn mesh), pushed out along "
                   "their normals, in hundredths of a unit: places for InstanceTrackGroups and "
                   "InstanceTrackOffsets. Only inside a capture (CaptureBegin): the active slot's vertex "
                   "count bounds the vertices read.",
                   "the point track", Chain::kNone,
                   {{"track", "track", "0..14", "track to fill; other values do nothing"},
                    {"first", "vertex / hundredths", "0..32767",
                     "first vertex read, and also the push along the normal in hundredths of a unit; negative writes nothing"},
                    {"margin", "vertices", "0..32767", "vertices left out at the end of the capture slot's count"},
                    {"step", "vertices - 1", "0..32767", "take every (step + 1)-th vertex; negative takes every one"}}});
}

}  // namespace

std::vector<OperatorDoc> Reference3DAndSound() {
    std::vector<OperatorDoc> out;
    CaptureDocs(out);
    MeshDocs(out);
    return out;
}

}  // namespace project

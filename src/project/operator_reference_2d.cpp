// Reference texts of the flow and modulator operators and of the 2D, generator, colour, filter, text,
// command and screen-grid operators (handlers under src/project, src/ops2d and src/render). Units and
// coordinate spaces are explained once in docs/conventions.md; the texts here say what is particular.
#include "project/operator_reference.h"

namespace project {

namespace {

// Shared wordings.
constexpr std::string_view kBlend =
    "blend mode of the draw (0 opaque, 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max, 6 alpha, 7 add "
    "keeping alpha test); any other value keeps the blend state as it is";
// The range column that goes with a blend parameter. It is kept apart from kBlend because the text
// operator of type 40 and the blur operators 120, 121 and 26 give their blend parameter a meaning
// text of their own but still share this range. It names the values that select a mode, not the
// values that are accepted: by kBlend's wording 8 or -1 is legal too and simply keeps the blend
// state already in force.
constexpr std::string_view kBlendRange = "0..7";
// The "leaves" text shared by the image passes that read the target through a copy, such as 64 or
// 67. Its last clause is what sets it apart from kPassNoCopy: a later record may still find the
// earlier picture in C0. An entry may use this constant only if its handler ends in exactly this
// state; one that leaves anything else, as 120 and 26 do with sampler 0, needs its own wording.
// Adjacent literals are joined with nothing between them, so each piece has to carry its own
// trailing space.
constexpr std::string_view kPass =
    "the state of a full-screen pass: blending off, depth test and depth writes off, culling off, no "
    "programs bound, the view at the camera view; C0 holds the target as it was before the pass.";
// The same end state as kPass without the promise about C0, used by 77, 70 and 124, which put a
// new picture on the target instead of processing the old one. The common part is written out a
// second time because adjacent-literal joining works on literals only and cannot splice one
// string_view constant into another. A change to the common pass state therefore has to be made in
// both texts, or the two groups of operators will be documented differently.
constexpr std::string_view kPassNoCopy =
    "the state of a full-screen pass: blending off, depth test and depth writes off, culling off, no "
    "programs bound, the view at the camera view.";
// The "leaves" text of the rectangle (4) and the ellipse (5). It starts in lower case with "its"
// because it completes the phrase "leaves behind" for whichever operator carries it, so it must
// not name one. The entry of type 3 does not use the constant but says "as ColourRect, then
// blending off", which means that an edit here also changes what type 3 claims; check that handler
// as well before rewording.
constexpr std::string_view kStaged2D =
    "its blend mode, vertex colour driving the lit colour, the default material, geometry slot 0 on "
    "stream 0; in the square viewport the view ends at the camera view.";
// The "leaves" text of the three generators 11, 10 and 12, which draw a viewport-filling picture
// and end with their blend mode still set. Type 80 points at it with "as the other generators" and
// then lists its differences, so it depends on this wording too. Types 8 and 13 fix their own
// blend mode and 70 and 124 are full-screen passes, which is why those four carry other texts.
constexpr std::string_view kGen =
    "the view at the camera view (it draws with the 2D base view and calls the camera view back), its "
    "blend mode, vertex colour driving the lit colour, the default material.";
// The meaning of a plain texture-source parameter, used by 85, 88, 72 and both inputs of 87. The
// number line is split into several cases: 12 is a slot, 60 is a slot number with nothing in it,
// 300 leaves the stage with what an earlier record bound, -1 makes a fresh copy of the target and
// -7 binds nothing. Entries that must say what the texture is for, such as the displacement maps,
// use a wording of their own and share only the range below.
constexpr std::string_view kSource =
    "texture source: a texture slot 0..255 (59..255 are empty), -1 a fresh copy of the current target, -2 "
    "the font, -3 the depth texture; other negatives bind nothing, above 255 keeps the stage as it is";
// The useful span of a texture source, from the depth texture at -3 to the last slot that can hold
// a picture at 58. It is narrower than what the parameter accepts, since kSource also describes
// 59..255 and values beyond either end. It is shared by entries whose meaning text differs from
// kSource, so that a change in the number of usable slots is made once for the sources; the plain
// slot parameters spell out "0..58" themselves and have to be edited separately.
constexpr std::string_view kSourceRange = "-3..58";
// The meaning of a parameter that selects which coordinate set is written, used by 204, 223 and
// 224. Type 205 also has a parameter called set but does not use this text: there the value also
// selects the source of the mapping, positions for 0 and normals for 1. Use the constant only
// where the number picks the destination and nothing else.
constexpr std::string_view kSet =
    "texture-coordinate set: 0 the colour set (tu0, tv0), 1 the second set; any other value changes nothing";

// Builds the entry of one colour channel whose handler masks the value to 8 bits. Masking wraps
// instead of saturating, which matters when a channel is modulated: 250 raised by 10 is 260, and
// its low 8 bits give 4, nearly black. Channels that are not masked (types 123 and 57) or that
// saturate (type 78) must not use this helper, and their rows are written out for that reason. The
// name has to match the parameter's name in the registry table, hence the prefixed forms such as
// "bottomR" and "redA".
ParamDoc Colour(std::string_view name) {
    // The braces fill ParamDoc in member order: name, unit, range, meaning. The four members have
    // the same type, so a swapped pair compiles without complaint and shows up only in the printed
    // reference. Unit and range happen to read the same here. The name is kept as a view and not
    // copied, so a caller has to pass text that lives as long as the entry does; the callers in
    // this document pass string literals, which last for the whole run.
    return {name, "0..255", "0..255", "colour channel; only the low 8 bits count (256 is 0, -1 is 255)"};
}

// Builds the entries of the records that steer the walk (scene begin and end, calls, ResumePoint,
// ProjectEnd, the frame time) together with a few that set or clear simple state: depth, fog off
// and the scroll view. Types 2 and 83 need separate entries although they do the same work,
// because only SceneBegin records are counted when a SceneCall looks up its scene number. The
// order of the rows carries no meaning for lookups, since ReferenceOf indexes them by type; it is
// the order in which the merged list holds them.
std::vector<OperatorDoc> Flow() {
    // A row is type, summary, leaves, chain, parameters. The parameter list is positional: its
    // first entry describes p1, so a row may not skip one in the middle. The window rule of type
    // 31 follows from both ends being included: start 1000 with length 0 runs frame 1000 alone,
    // while length -1 asks for 1000 <= frame <= 999 and never runs. The depth rule of type 115
    // works through the current limit: once it is 1, a later record asking for 8 is ignored until
    // type 82 sets 64 again.
    return {
        {2, "Opens a scene block (the target of SceneCall). Resets the modulator set (rates, amplitudes, "
            "phases 0, bounds open, clamp off; the mode and the curve numbers stay), sets the fixed scene "
            "state and clears depth. screen=1 makes a 2D screen scene: world and view the 2D base matrix, "
            "square projection on the back buffer, the square 512 x 512 viewport in the centre.",
         "world = base matrix (screen=1) or the scene world; projection square (screen=1 on the back buffer) "
         "or screen aspect; cull none, depth test on, depth writes off, blending off, sampler 0 linear; "
         "colour writes red-green-blue (screen=1) or all four; stage 0 modulate texture by diffuse; lighting "
         "on with lights 0..7 off, ambient white; viewport full screen (screen=0) or square (screen=1) "
         "unless kept; depth cleared.",
         Chain::kNone,
         {{"screen", "mode", "0..1", "1: 2D screen scene (square viewport, square projection, base view and "
                                      "world); 0: scene drawn with the camera and the scene world; 2 and 3 "
                                      "leave the world as it is and ask for the 1280 x 800 or 1024 x 1024 "
                                      "viewport (refused on the screen, usable in a large slot)"},
          {"keep_viewport", "switch", "0..1", "non-zero: leave the viewport (and the 2D scale) as it is"},
          {"keep_projection", "switch", "0..1", "non-zero: leave the projection as it is"}}},
        {83, "Opens the root scene, record 1 of a project; does exactly what SceneBegin does but is not "
             "counted when scenes are numbered.",
         "as SceneBegin.", Chain::kNone,
         {{"screen", "mode", "0..1", "as SceneBegin: 1 a 2D screen scene, 0 a normal scene"},
          {"keep_viewport", "switch", "0..1", "non-zero: leave the viewport as it is"},
          {"keep_projection", "switch", "0..1", "non-zero: leave the projection as it is"}}},
        {31, "Runs scene `scene` (counted from 1 over the SceneBegin records in file order; a label @name "
             "stands for its number) and continues after this record when its SceneReturn is reached. "
             "Windowed, it runs only while start <= frame <= start + length: both ends are included, so a "
             "window of length 460 is 461 frames long.",
         "the scene window read by shaded drawing (start and start + length) when it runs windowed.",
         Chain::kNone,
         {{"scene", "scene number", "1..", "scene to run; 0, negative or a number with no scene does nothing "
                                           "(the walk goes on after the call)"},
          {"windowed", "switch", "0..1", "1: only inside the window; any other value: every frame"},
          {"start", "frames", "0..32767", "first frame of the window (operator time, 60 a second)"},
          {"length", "frames", "0..32767", "window length; the last frame run is start + length; negative: "
                                           "the window is empty"}}},
        {32, "Ends a scene block: returns to the record after the SceneCall that entered it, and switches "
             "geometry capture off. Reached with no pending call it only switches capture off and the walk "
             "goes on after it.",
         "capture off.", Chain::kNone, {}},
        {33, "Ends the frame's walk: records after it run only when a SceneCall enters them. Put it after "
             "the timeline and before the scene blocks.",
         "", Chain::kNone, {}},
        {82, "Marks where every frame after the first starts: the records before it (loading, generating, "
             "preparation scenes) run only in the first frame. Also sets the call-depth limit back to 64.",
         "the call-depth limit 64.", Chain::kNone, {}},
        {115, "Sets the limit on nested SceneCalls, taken only while the current limit lies within 2..64 "
              "(so after a limit of 0 or 1 only the next ResumePoint puts it back).",
         "the call-depth limit.", Chain::kNone,
         {{"depth", "calls", "2..64", "nesting allowed; kept within 0..64; 0 or 1 make later SetCallDepth "
                                      "records ineffective until the ResumePoint"}}},
        {61, "Clears the depth buffer (not colour) to the farthest depth, so what follows draws over "
             "everything.",
         "", Chain::kNone, {}},
        {58, "Switches fixed-function fog off (FogOn switches it on).", "fog off.", Chain::kNone, {}},
        {127, "Samples the clock: the operator time becomes the frames (1/60 s) since the part started, and "
              "the scroll view is set as by ScrollViewOn. Records before it in a frame see the previous "
              "frame's time: put one at the end of the timeline. It writes the frame number into its own p1 "
              "in the stored project.",
         "the operator time; view = the scroll view, world = the scene world (as ScrollViewOn).",
         Chain::kNone,
         {{"frame", "frames", "output", "written by the operator (the current frame, truncated); a value "
                                        "given here is overwritten"}}},
        {132, "Sets the scroll view: a view moved left by one world unit per 1000 frames of operator time, "
              "for Curve (which draws through it while it is on) and other scrolling 2D drawing.",
         "view = scroll view, world = the scene world, scroll flag on until ScrollViewOff or the frame's "
         "end.",
         Chain::kNone, {}},
        {157, "Switches the scroll flag off, so Curve no longer draws through the scroll view (the view "
              "itself is not reset).",
         "scroll flag off.", Chain::kNone, {}},
    };
}

// The modulator settings take p1..p20 positionally: entry i sets the value for parameter i of every
// later record. Their registry entries name no parameters.
std::vector<OperatorDoc> Modulators() {
    // The periods come from the factors in the mode formulas. A ramp takes 10000/rate frames, so
    // rate 347 gives 28.8. The sawtooth takes 1000000/rate, so rate 833 gives about 1200 frames
    // and amplitude 6000 then climbs 5 units a frame. In the sines the amplitude is also part of
    // the angle: rate 100 with amplitude 1000 advances 0.1 radian a frame, a period of about 63
    // frames, and doubling the amplitude halves that period. For type 128, speed 500 at frame 3000
    // is point 1500; looping on a path of 1000 points turns that into point 500.
    return {
        {34, "Sets the modulation rate of each parameter: its i-th value (p1..p20) is the rate of parameter "
             "i of every later record (until the next SceneBegin). In the ramp, sawtooth, random and curve "
             "modes a rate of 0 leaves that parameter unmodulated. Ramps repeat every 10000/rate frames, the "
             "sawtooth every 1000000/rate, the sines every 2 pi x 1000000 / (rate x amplitude).",
         "the modulator rates.", Chain::kModifier, {}},
        {35, "Sets the phase of each parameter (the i-th value for parameter i): degrees in the sine modes, "
             "parameter units added before the wrap in the ramp and sawtooth modes.",
         "the modulator phases.", Chain::kModifier, {}},
        {36, "Sets the amplitude of each parameter (the i-th value for parameter i), in that parameter's own "
             "units: the sine swings base +- amplitude, ramps and the sawtooth climb from base to base + "
             "amplitude (a negative amplitude falls: a flash). An empty ModAmplitude (all 0) ends the "
             "modulation of the records after it in the sine, ramp and sawtooth modes; in random mode it "
             "sets the modulated parameters to 0, and curve mode ignores amplitudes.",
         "the modulator amplitudes.", Chain::kModifier, {}},
        {111, "Sets the upper clamp bound of each parameter (the i-th value for parameter i); used while "
              "ModClamp is on.",
         "the upper bounds.", Chain::kModifier, {}},
        {112, "Sets the lower clamp bound of each parameter (the i-th value for parameter i); used while "
              "ModClamp is on.",
         "the lower bounds.", Chain::kModifier, {}},
        {113, "Switches clamping of modulated values to the bounds on (clamp=1) or off.", "the clamp switch.",
         Chain::kModifier,
         {{"clamp", "switch", "0..1", "1: results are limited to the bounds (all modes but curve); any other "
                                      "value: off"}}},
        {126, "Curve mode: parameter i becomes base + 1000 x (the y at x = t / 1000 of the captured path "
              "named by the i-th value), interpolated between its points, for parameters with a non-zero "
              "rate; after the last point its value holds. A path captured from CurvePoint records "
              "(thousandths) thus reads: at frame x, add y. The path numbers are not reset by SceneBegin.",
         "mode = curve; the curve numbers.", Chain::kModifier, {}},
        {37, "Sine mode: every parameter p becomes base + amplitude * sin(rate * t * amplitude / 1000000 + "
             "phase degrees). All 20 parameters are rewritten, so with amplitude 0 they are reset to the "
             "stored values. The mode survives SceneBegin.",
         "mode = sine.", Chain::kModifier, {}},
        {39, "Absolute sine mode: as ModSine with the absolute value of the sine, so the value bounces "
             "between base and base + amplitude.",
         "mode = absolute sine.", Chain::kModifier, {}},
        {38, "Sawtooth mode: parameters with a non-zero rate climb linearly from base + phase to base + "
             "amplitude and wrap, once every 1000000/rate frames (rate 833, amplitude 6000 moves 5 units a "
             "frame).",
         "mode = sawtooth.", Chain::kModifier, {}},
        {94, "Square ramp mode: parameters with a non-zero rate follow base + amplitude * f^2, f rising 0..1 "
             "once every 10000/rate frames (rate 347 is one beat of 28.8 frames).",
         "mode = square ramp.", Chain::kModifier, {}},
        {93, "Cube ramp mode: as ModSquareRamp with f^3 (a slower start).", "mode = cube ramp.",
         Chain::kModifier, {}},
        {95, "Fourth-root ramp mode: as ModSquareRamp with the fourth root of f: a fast rise that eases out; "
             "with a negative amplitude, a flash that fades.",
         "mode = fourth-root ramp.", Chain::kModifier, {}},
        {114, "Square-root ramp mode: as ModSquareRamp with the square root of f.",
         "mode = square-root ramp.",
         Chain::kModifier, {}},
        {105, "Random mode: parameters with a non-zero rate are replaced (base not added) by noise in "
              "(-amplitude, amplitude), a new value at every record and frame.",
         "mode = random.", Chain::kModifier, {}},
        {234, "Stores 1 in a mode word nothing reads: no visible effect.", "", Chain::kModifier, {}},
        {235, "Stores 0 in a mode word nothing reads: no visible effect.", "", Chain::kModifier, {}},
        {237, "Stores 3 in a mode word nothing reads: no visible effect.", "", Chain::kModifier, {}},
        {238, "Stores 2 in a mode word nothing reads: no visible effect.", "", Chain::kModifier, {}},
        {128, "Moves along captured path `path` and writes the position (thousandths) into parameters of the "
              "record that follows it, in the stored project: that record sees it from the next frame on. "
              "Does nothing when the next record is itself a PathFollow.",
         "parameters of the next record in the stored project.", Chain::kModifier,
         {{"path", "path", "0..255", "captured path to follow; outside the table: nothing"},
          {"x_param", "parameter index", "1..20", "parameter of the next record that receives x; 0 or "
                                                  "negative: not written"},
          {"y_param", "parameter index", "1..20", "parameter that receives y; 0 or negative: not written"},
          {"z_param", "parameter index", "1..20", "parameter that receives z; 0 or negative: not written"},
          {"speed", "path points per 1000 frames", "0..32767", "position = speed * time / 1000; negative "
                                                             "positions stay at the first point"},
          {"end", "mode", "0..2", "0 stop at the last point, 1 loop, other values run on (the last point "
                                  "holds)"}}},
    };
}

// Builds the entries of the basic 2D shapes, the curve, the full-viewport texture draw and the
// image loader. The four shape records take a modifier chain, so records that move, rotate or
// remap them belong directly after them; 77 and 89 take none. Type 89 does its work again on each
// pass of the walk, which is why its text sends it to the records before the ResumePoint: those
// run in the first frame only. The curve differs from the other shapes in that its points come
// from the records of its chain and not from its own parameters.
std::vector<OperatorDoc> Primitives() {
    // Positions are scaled by the 2D scale and sizes are not. With the horizontal scale 1.78 of
    // the square viewport, x = 1000 puts the centre at 1.78 units while width = 1000 stays 1 unit
    // wide, so a row of touching rectangles has to allow for the factor in its x steps. In type 5
    // the first corner is at the top, which is why 4 points give a rhombus and not an upright
    // rectangle. In type 123, samples = 9 draws ten vertices per segment. Its channels are spelled
    // out instead of built with Colour because they are not masked.
    return {
        {4, "Draws a flat rectangle in one colour, centred on (x, y); x and y are multiplied by the 2D "
            "scale, width and height are not. Takes modifiers (move, rotate, UV ...) after it.",
         kStaged2D, Chain::kTakes,
         {{"x", "2D thousandths", "-2000..2000", "centre x; times the horizontal 2D scale (1.78 in the "
                                                 "square viewport)"},
          {"y", "2D thousandths", "-2000..2000", "centre y"},
          {"z", "thousandths", "-1000..1000", "depth added to the scene's; 0 is the 2D plane"},
          {"width", "2D thousandths", "0..4000", "full width; 4000 covers the -2..2 area; negative mirrors"},
          {"height", "2D thousandths", "0..4000", "full height; negative mirrors"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {3, "Draws a rectangle textured with the soft round spot (bright centre, falling off to the edge), "
            "tinted by the colour; the spot's falloff is its alpha, so blend=6 gives a soft disc and blend=1 "
            "a glow.",
         "as ColourRect, then blending off.", Chain::kTakes,
         {{"x", "2D thousandths", "-2000..2000", "centre x; times the horizontal 2D scale"},
          {"y", "2D thousandths", "-2000..2000", "centre y"},
          {"z", "thousandths", "-1000..1000", "depth added to the scene's"},
          {"width", "2D thousandths", "0..4000", "full width"},
          {"height", "2D thousandths", "0..4000", "full height"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {5, "Draws a filled polygon with `points` corners inscribed in an ellipse, the first corner at the "
            "top; a circle needs 32 or more. Untextured, in one colour.",
         kStaged2D, Chain::kTakes,
         {{"x", "2D thousandths", "-2000..2000", "centre x; times the horizontal 2D scale"},
          {"y", "2D thousandths", "-2000..2000", "centre y"},
          {"width", "2D thousandths", "0..4000", "full width of the ellipse"},
          {"height", "2D thousandths", "0..4000", "full height"},
          {"points", "corners", "3..1000", "rim points; below 2 nothing is drawn (4 a rhombus)"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {123, "Draws a smooth Catmull-Rom curve through the CurvePoint records of its chain, as an open line "
              "or a closed filled fan. Draws through the scroll view while ScrollViewOn is in force. Needs "
              "two or more points (three for a visible open line with samples=0).",
         "its blend mode; with the scroll view on, the view and world it set.", Chain::kTakes,
         {{"samples", "samples - 1", "0..50", "each segment is drawn with samples + 1 vertices; 0 draws "
                                              "straight lines and stops one point short; negative: nothing"},
          {"blend", "blend mode", kBlendRange, kBlend},
          {"shape", "mode", "0..1", "0 open line strip, 1 closed filled fan, other values draw nothing"},
          {"red", "0..255", "0..255", "colour channel, not masked: keep it within 0..255"},
          {"green", "0..255", "0..255", "colour channel, not masked"},
          {"blue", "0..255", "0..255", "colour channel, not masked"}}},
        {77, "Draws texture slot `slot` over the whole viewport, replacing what is there (no blending).",
         kPassNoCopy,
         Chain::kNone,
         {{"slot", "slot", "0..58", "texture slot; an empty slot (59..255) or a number outside draws the "
                                    "quad with no texture"}}},
        {89, "Loads the image file named in the record's text (PNG, JPEG, BMP, TGA, ...; relative to the "
             "asset directory) into texture slot `slot`, scaled to the slot's size. Runs every time it is "
             "reached: put it before the ResumePoint. A missing or unreadable file is logged once and "
             "leaves the slot as it was: a slot nothing has filled is typically black, so a mesh textured "
             "with it shows only its highlight.",
         "", Chain::kNone,
         {{"slot", "slot", "0..58", "texture slot to fill; 59..255 hold no texture (nothing), outside 0..255 "
                                    "nothing"}}},
    };
}

// Builds the entries of the operators that make a picture from parameters alone: gradients, the
// tiled plasma, checkerboard, bars, blobs, points, the fractal and the noise. They fall into two
// groups that a maintainer must keep apart. Types 11, 10, 12, 80 and 8 take a chain. Types 70 and
// 124 are full-screen passes, and they and the points of 13 take none, so a modifier placed after
// them does not belong to them. Type 13 also leaves the random generator seeded with 0, a side
// effect that reaches later users of that generator and therefore belongs in its "leaves" text.
std::vector<OperatorDoc> Generators() {
    // Several limits here are derived. In type 80, n bars have n + 1 edges and so read words w2 to
    // w(n + 2): one bar reads w2 and w3, and 52 bars read up to w54, the last that stays clear of
    // the record's text. In type 12 the cell limit is on the product, so 256 x 256 = 65536 is just
    // allowed. Type 70 works in 1/256: zoom 768 is a width of 3, hence -1.5..1.5, and cx = -256
    // means -1. In type 124 zoom counts tenths, so 40 shows four coarse cells.
    return {
        {11, "Fills the viewport with a quad shaded from a bottom colour to a top colour.", kGen,
         Chain::kTakes,
         {Colour("bottomR"), Colour("bottomG"), Colour("bottomB"), Colour("topR"),
          Colour("topG"), Colour("topB"), {"blend", "blend mode", kBlendRange, kBlend}}},
        {10, "Fills the viewport with the built-in plasma texture, tiled and tinted.", kGen, Chain::kTakes,
         {{"tiling", "repeats", "1..16", "the plasma repeats this many times each way; 0 shows one texel's "
                                         "colour, negative mirrors"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {12, "Fills the viewport with a columns x rows checkerboard; the bottom-left cell has colour A.",
         kGen,
         Chain::kTakes,
         {{"columns", "cells", "1..256", "cells across; below 1 nothing is drawn"},
          {"rows", "cells", "1..256", "cells down; below 1 nothing; more than 65536 cells in all: nothing"},
          Colour("redA"), Colour("greenA"), Colour("blueA"),
          Colour("redB"), Colour("greenB"), Colour("blueB"),
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {80, "Fills the viewport with `columns` vertical bars whose colours blend between the 32-bit words "
             "w2, w3, ... of the record (0xAARRGGBB, one per bar edge: w2 the left edge, w(columns + 2) the "
             "right).",
         "as the other generators, blend mode 0; the mesh grid size columns x 1.", Chain::kTakes,
         {{"columns", "bars", "1..61", "number of bars; 0 draws nothing; above 52 the colours overlap the "
                                       "record's text"}}},
        {8, "Draws blobs moving on a Lissajous path: mode 0 clears to white and keeps the darkest ring "
            "centre (min), mode 1 clears to black and keeps the brightest spot (max). The target's alpha is "
            "kept.",
         "blend mode 4 (mode 0) or 5 (mode 1); the view at the camera view.", Chain::kTakes,
         {{"mode", "mode", "0..1", "0 dark rings on white, 1 bright spots on black; other values draw on the "
                                   "target as it is with the current texture and blend"},
          {"blobs", "count", "1..500", "number of blobs; below 1 only the clear"},
          {"size", "2D thousandths", "100..4000", "edge of each blob's square"},
          {"amplitude", "2D thousandths", "0..2000", "how far the path swings from the centre"},
          {"phase", "hundredths of a degree", "any", "position on the path; modulate it to make the blobs "
                                                     "move"}}},
        {13, "Adds `points` white points at fixed scattered places (the same every frame).",
         "blend mode 1 (add); the view at the camera view; the random generator seeded with 0.", Chain::kNone,
         {{"points", "count", "1..262144", "number of points; below 1 nothing"}}},
        {70, "Fills the viewport with a grey Julia-type escape-time fractal of the constant (a, b) = "
             "(cx, cy) / 256.",
         kPassNoCopy, Chain::kNone,
         {{"cx", "1/256", "-512..512", "real part of the constant"},
          {"cy", "1/256", "-512..512", "imaginary part of the constant"},
          {"density", "iterations", "1..100", "iteration budget (at most 255 run): more gives finer detail; "
                                             "0 or negative a flat picture"},
          {"zoom", "1/256", "256..1024", "width of the plane shown (768 shows -1.5..1.5); 0 a single value"},
          {"cross", "1/256", "-512..512", "added to 2 as the factor of the x y term; 0 the classic Julia "
                                          "set"},
          {"blend", "1/256", "0..256", "0 shades by the escape count (bands), 256 by a smooth count over the "
                                       "radius"},
          {"twist", "1/256", "-256..256", "adds a swirling term to each iteration; 0 none"}}},
        {124, "Fills the viewport with grey fractal value noise of eight octaves (alpha 1).", kPassNoCopy,
         Chain::kNone,
         {{"x", "thousandths", "any", "horizontal offset of the noise (modulate it to scroll)"},
          {"y", "thousandths", "any", "vertical offset"},
          {"zoom", "tenths of a noise cell", "10..400", "width of the field shown (40: four coarse cells "
                                                      "across); larger is finer; 0 one flat value"},
          {"octave1", "hundredths", "any", "offset of octave 1 (the coarsest)"},
          {"octave2", "hundredths", "any", "offset of octave 2"},
          {"octave3", "hundredths", "any", "offset of octave 3"},
          {"octave4", "hundredths", "any", "offset of octave 4"},
          {"octave5", "hundredths", "any", "offset of octave 5"},
          {"octave6", "hundredths", "any", "offset of octave 6"},
          {"octave7", "hundredths", "any", "offset of octave 7"},
          {"octave8", "hundredths", "any", "offset of octave 8 (the finest)"}}},
    };
}

// Builds the entries that set the blend mode and the write mask, clear the viewport, or change the
// colours of the whole picture. None of them takes a chain. The first three change state or clear,
// while the rest are full-screen passes sharing kPass, and the two kinds interact: a pass ends
// with blending off, so a mode set by type 7 must be set again after one. The write mask of type
// 81 also decides what a pass can change: with mask 0 the alpha stays as it was, whatever an entry
// here says it computes for alpha.
std::vector<OperatorDoc> ColourOps() {
    // The neutral value differs between entries, so check it before copying a row. A factor given
    // directly is neutral at 256 (65 and 96), one added to 1 or used as an exponent is neutral at
    // 0 (73). Gain -256 with offset 256 computes 1 - c, so 0.25 becomes 0.75. In type 63, amount
    // 512 goes twice the way to grey and lands on 2 x grey - c, the inversion about grey. The hue
    // is added as radians to a value counted in turns: 57 x pi/180 is 0.995 of a turn, and 360
    // gives 6.283, which leaves 0.28 after whole turns.
    return {
        {7, "Sets the blend mode of the draws that follow (until a drawing record sets its own or a pass "
            "switches blending off).",
         "the blend mode.", Chain::kNone, {{"mode", "blend mode", kBlendRange, kBlend}}},
        {81, "Sets which channels are written.", "the colour write mask.", Chain::kNone,
         {{"mask", "mode", "0..2", "0 red, green, blue (no alpha); 1 all four; 2 alpha only; other values "
                                   "change nothing"}}},
        {6, "Clears the current viewport (colour only, not depth) of the current target to a colour.", "",
         Chain::kNone,
         {Colour("red"), Colour("green"), Colour("blue"),
          {"alpha", "0..255", "0..255", "alpha of the clear; low 8 bits"}}},
        {64, "Sets each pixel's alpha to the mean of its red, green and blue.", kPass, Chain::kNone, {}},
        {92, "Sets red, green and blue to the alpha: shows the alpha channel as grey.", kPass, Chain::kNone,
         {}},
        {85, "Multiplies the target's alpha by a mask's alpha (complement=0) or by one minus it "
             "(complement=1).",
         kPass, Chain::kNone,
         {{"mask", "texture source", kSourceRange, kSource},
          {"complement", "mode", "0..1", "0 multiply, 1 multiply by the complement; other values run "
                                         "whatever pixel program is bound (none: a plain copy)"}}},
        {88, "Replaces the target's alpha by the alpha of another texture.", kPass, Chain::kNone,
         {{"source", "texture source", kSourceRange, kSource}}},
        {84, "Inverts the alpha channel (alpha = 1 - alpha).", kPass, Chain::kNone, {}},
        {79, "Sets the alpha of every pixel to one value.", kPass, Chain::kNone,
         {{"alpha", "0..255", "0..255", "alpha / 255; above 255 saturates, negative gives 0"}}},
        {23, "Inverts red, green and blue; alpha is never inverted.", kPass, Chain::kNone, {}},
        {63, "Blends the colour towards grey (the mean of the channels).", kPass, Chain::kNone,
         {{"amount", "1/256", "0..256", "0 unchanged, 256 full grey; negative saturates, above 256 inverts "
                                        "the colour about grey"}}},
        {65, "Multiplies every channel by a gain and adds an offset, clamped to 0..1.", kPass, Chain::kNone,
         {{"gain", "1/256", "0..1024", "256 unchanged, 512 doubles, 0 black (before the offset); -256 with "
                                      "offset 256 inverts"},
          {"offset", "1/256", "-256..256", "added after the gain (256 is white)"}}},
        {71, "Maps each channel through a sine: r = sin(r * red / 100), likewise green and blue; alpha "
             "becomes red/100 * sin(a * alpha / 100).",
         kPass, Chain::kNone,
         {{"red", "1/100", "0..628", "frequency for red (157 is a quarter turn: a brightening curve)"},
          {"green", "1/100", "0..628", "frequency for green"},
          {"blue", "1/100", "0..628", "frequency for blue"},
          {"alpha", "1/100", "0..628", "frequency for alpha (scaled by the red factor)"}}},
        {72, "Looks each of red, green and blue up in a gradient texture at (value, 0), same channel: a "
             "palette map. Alpha is kept.",
         kPass, Chain::kNone, {{"gradient", "texture source", kSourceRange, kSource}}},
        {73, "Adjusts hue, saturation, contrast and brightness.", kPass, Chain::kNone,
         {{"hue", "degrees", "0..57", "hue shift of hue x pi/180 turns: the program adds radians to a hue in "
                                     "turns, so 0..57 covers the whole circle and 360 is only 0.28 of a "
                                     "turn"},
          {"saturation", "1/256", "-256..256", "added to 1 as the saturation factor: 0 unchanged, -256 grey"},
          {"contrast", "1/256", "-256..256", "the colour's length is raised to 2^(contrast/256): 0 "
                                              "unchanged, 256 squares it (darker mid-tones)"},
          {"brightness", "1/256", "-256..256", "the colour is multiplied by 2^(brightness/256): 256 doubles, "
                                                "-256 halves"}}},
        {78, "Sets red, green and blue of every pixel to one colour; alpha is kept.", kPass, Chain::kNone,
         {{"red", "0..255", "0..255", "red / 255; outside 0..255 saturates"},
          {"green", "0..255", "0..255", "green / 255"},
          {"blue", "0..255", "0..255", "blue / 255"}}},
        {96, "Multiplies each channel by its own factor.", kPass, Chain::kNone,
         {{"red", "1/256", "0..512", "factor for red; 256 keeps it (255 is 0.996), 0 removes it"},
          {"green", "1/256", "0..512", "factor for green"},
          {"blue", "1/256", "0..512", "factor for blue"},
          {"alpha", "1/256", "0..512", "factor for alpha (only written when alpha writes are on)"}}},
    };
}

// Builds the entries of the operators that read the current picture or given textures and write a
// filtered result: displacement, tiling, print looks, blurs, sharpening and the two depth-based
// passes. None of them takes a chain. Several entries define their length and mode by pointing at
// another one: 74, 90 and 76 say "as TrailBlur" (type 69) and 121 says "as MipBlur" (type 120), so
// a change to those two has to hold for the rows that refer to them. Types 177 and 179 are a pair:
// the first writes the position image that the second reads.
std::vector<OperatorDoc> Filters() {
    // Meaning of the map input of the four displacement entries 67, 68, 86 and 91, kept local
    // because no other family uses it. It replaces kSource there to say which of the two textures
    // supplies the shifts. The constant itself ends with the function, but the view it holds
    // points at a string literal, which does not, so the entries returned from here stay valid
    // after the call.
    constexpr std::string_view kMap = "texture source of the displacement map (usually a slot); -1 a copy of "
                                      "the target, -2 font, -3 depth";
    // Meaning of the picture input of the same four entries. It names -1 as the normal choice
    // because these operators usually bend what has been drawn so far, and -1 supplies a copy of
    // the target for that: a pass that writes the target needs the old picture from somewhere
    // else. Image comes before map in each of the four rows, as p1 and p2; swapping them would
    // describe the displaced picture as the source of the shifts.
    constexpr std::string_view kImage = "texture source of the picture displaced, normally -1 (the target "
                                        "itself)";
    // Types 67 and 91 treat a grey map differently. In 91 the map is centred, so 0.5 shifts
    // nothing and full red with amountU = 256 shifts by 0.5 x 256/512, a quarter of the picture.
    // In 67 it is not: grey with redU = 64 already shifts by 1/16. Type 120 at strength 11 reads
    // level 2, which puts its sharp reads 1.6 x 4 = 6.4 copy texels away. Type 26 with 16 samples
    // and step 16 reaches 256/1024, a quarter of the way to the centre. Parameters a program does
    // not read keep a row, because each named parameter has one.
    return {
        {67, "Displaces red, green and blue separately by the map: each channel is read shifted along u by "
             "the map's red and along v by its green (the map is not centred: a grey map shifts everything). "
             "The result takes the map's alpha.",
         kPass, Chain::kNone,
         {{"image", "texture source", kSourceRange, kImage},
          {"map", "texture source", kSourceRange, kMap},
          {"redU", "1/512 of the picture", "-64..64", "red is read map red x redU/512 of the width to the "
                                                   "right; 0 none"},
          {"greenU", "1/512", "-64..64", "green shift along u"},
          {"blueU", "1/512", "-64..64", "blue shift along u"},
          {"redV", "1/512", "-64..64", "red shift along v"},
          {"greenV", "1/512", "-64..64", "green shift along v"},
          {"blueV", "1/512", "-64..64", "blue shift along v"}}},
        {68, "Zooms red, green and blue separately about the centre, by amounts scaled by the map's red "
             "(across) and green (down): a chromatic zoom. The result takes the map's alpha.",
         kPass, Chain::kNone,
         {{"image", "texture source", kSourceRange, kImage},
          {"map", "texture source", kSourceRange, kMap},
          {"red", "1/512", "-256..256", "zoom of red: the picture is magnified 1 + map * red/512 times; 0 "
                                          "none, negative shrinks"},
          {"green", "1/512", "-256..256", "zoom of green"},
          {"blue", "1/512", "-256..256", "zoom of blue"}}},
        {86, "Swirls the picture by an amount driven by the map.", kPass, Chain::kNone,
         {{"image", "texture source", kSourceRange, kImage},
          {"map", "texture source", kSourceRange, kMap},
          {"amount", "1/512", "-512..512", "swirl strength; 0 none"},
          {"amount2", "1/512", "any", "passed to the program, which does not read it: no effect"},
          {"amount3", "1/512", "any", "not read: no effect"}}},
        {91, "Displaces the picture by a map that is itself shifted (scroll the offsets for flowing water or "
             "heat haze).",
         kPass, Chain::kNone,
         {{"image", "texture source", kSourceRange, kImage},
          {"map", "texture source", kSourceRange, kMap},
          {"amountU", "1/512 of the picture", "-256..256", "shift along u by (map red - 0.5) x amountU/512: "
                                                        "256 moves up to a quarter of the picture; 0 none"},
          {"amountV", "1/512 of the picture", "-256..256", "shift along v by (map green - 0.5) x "
                                                           "amountV/512"},
          {"offsetU", "thousandths of the texture", "any", "shift of the map along u"},
          {"offsetV", "thousandths of the texture", "any", "shift of the map along v"}}},
        {97, "Blends the picture's edges with its mirror image so that it tiles seamlessly.", kPass,
         Chain::kNone,
         {{"width", "1/256 of the picture", "1..128", "width of the blended band at the left and right; 0 or "
                                                      "negative: the outermost edge only"},
          {"height", "1/256 of the picture", "1..128", "height of the band at top and bottom"}}},
        {161, "Turns the picture into a normal map from its brightness gradients (the sum of the four "
              "channels), for bump mapping; the texel step is 1/512 whatever the copy set.",
         kPass, Chain::kNone, {}},
        {176, "Prints the picture as a rotated raster of dots whose size follows the brightness; alpha "
              "becomes 1.",
         kPass, Chain::kNone,
         {{"frequency", "radians across", "60..600", "raster frequency: about frequency / 6.3 dots across "
                                                     "the picture; 0 no raster"},
          {"threshold", "1/256", "-150..90", "added to 0.6 as the threshold (clamped to 0..1): higher gives "
                                             "larger, harsher dots; at 1 (p2 >= 103) the picture breaks up"},
          {"angle", "degrees", "0..90", "raster angle"},
          {"colour", "1/256", "0..256", "how much of the picture's colour the dots keep: 0 black on white, "
                                        "256 full colour"}}},
        {198, "Reduces the picture to a few colour levels, with a gamma.", kPass, Chain::kNone,
         {{"levels", "levels", "2..16", "levels per channel; below 1 counts as 1"},
          {"gamma", "1/256", "-128..256", "added to 0.6 as the gamma (0 gives 0.6); at least 0.1"}}},
        {69, "Blurs the picture along one or both directions with a triangular weight reaching about 2 x "
             "length pixels to each side (of a 1280-wide screen, or 512 in the square viewport). While the "
             "screen is the target the copies resample it and soften it further.",
         kPass, Chain::kNone,
         {{"length", "pixels", "1..32", "blur length; 0 draws nothing (copies the target to C0); at most 255 "
                                        "taken; negative: nothing visible"},
          {"mode", "mode", "0..2", "0 both directions, 1 horizontal, 2 vertical, other values none"}}},
        {74, "Unsharp mask: picture + (amount/10 + 1) x (picture - blurred), blurred as TrailBlur.", kPass,
         Chain::kNone,
         {{"length", "pixels", "1..32", "blur length as TrailBlur"},
          {"mode", "mode", "0..2", "blur direction as TrailBlur"},
          {"amount", "tenths", "0..50", "0 already sharpens by 1 (2 x picture - blurred); negative "
                                        "softens"}}},
        {90, "Glow: picture + amount/10 x blurred copy (blurred as TrailBlur). It brightens the whole "
             "picture, not only the highlights: amount=13 makes it about 2.3 times brighter; follow with "
             "LevelBrightness or a dark scene.",
         kPass, Chain::kNone,
         {{"length", "pixels", "1..32", "blur length as TrailBlur"},
          {"mode", "mode", "0..2", "blur direction as TrailBlur"},
          {"amount", "tenths", "0..30", "weight of the blurred copy; 10 doubles a flat picture; 0 no glow"}}},
        {76, "Embosses the blurred picture: 0.5 + (blurred at an offset - blurred) / 2, a grey relief lit "
             "from `angle`.",
         kPass, Chain::kNone,
         {{"length", "pixels", "1..32", "blur length as TrailBlur; also widens the emboss offset"},
          {"mode", "mode", "0..2", "blur direction as TrailBlur"},
          {"angle", "degrees", "0..360", "direction of the light"},
          {"offset", "1/512 of a blur step", "0..2048", "the relief is read (length + offset/512) / 512 of "
                                                 "the picture away"}}},
        {120, "Blurs by averaging nine reads of the copy around each pixel: five from a coarse mip level "
              "(the blur) and four sharp ones 1.6 x 2^level copy texels away, which show as four ghost "
              "copies of anything small and bright: about 13 screen pixels off at strength 10, 30 at 20, 120 "
              "at 40. The result is (bias + nine reads) x gain / 9, clamped; a per-pixel noise varies the "
              "level every frame.",
         "blend mode 0, sampler 0 mip filter off; otherwise as a full-screen pass.", Chain::kNone,
         {{"strength", "tenths of a mip level + 1", "1..25", "reads mip level 1 + (strength - 1) / 10; 0 or "
                                                              "negative draws nothing"},
          {"blend", "blend mode", kBlendRange, "blend mode of the blurred draw over the target (0 replaces)"},
          {"bias", "1/255", "-255..255", "added to the nine reads before the gain (a ninth of it shows)"},
          {"gain", "1/100", "-100..200", "added to 1 as the gain of the result: 0 keeps the brightness"},
          {"noise", "1/100", "0..100", "how much per-pixel noise varies the blur width (0 none, 100 full)"}}},
        {121, "MipBlur whose strength follows a mask texture.", "as MipBlur.", Chain::kNone,
         {{"strength", "tenths of a mip level + 1", "1..30", "blur width as MipBlur; 0 or negative nothing"},
          {"blend", "blend mode", kBlendRange, "blend mode of the blurred draw"},
          {"bias", "1/255", "-255..255", "as MipBlur"},
          {"gain", "1/100", "-100..200", "added to 1 as the gain: 0 keeps the brightness"},
          {"noise", "1/100", "0..100", "noise amount as MipBlur"},
          {"mask", "texture source", kSourceRange, "mask texture source (-1 a fresh copy of the target into "
                                                   "C2)"},
          {"amplitude", "1/255", "0..255", "0: the blur follows the mask's brightest channel; 255: it "
                                           "follows a cosine band of it (a ring of blur)"},
          {"phase", "1/255", "-255..255", "shift of the cosine band"},
          {"scale", "1/255", "0..255", "added to 1 as the mask value's factor in the band"}}},
        {26, "Radial blur: streaks the picture away from a centre, read from the copy's mip levels with "
             "transparent black outside.",
         "blend mode 0, sampler 0 mip filter off and wrap addressing; otherwise as a full-screen pass.",
         Chain::kNone,
         {{"level", "mip level", "0..4", "mip level read (0 sharp, higher softer)"},
          {"blend", "blend mode", kBlendRange, "blend mode of the draw over the target (1 adds the streaks)"},
          {"bias", "1/255", "-255..255", "added to the sum of the samples before the gain and the average"},
          {"gain", "1/100", "-100..200", "added to 1 as the gain: 0 keeps the brightness"},
          {"samples", "samples", "2..32", "samples along each streak (at most 255); 0 or negative draws "
                                          "nothing"},
          {"centreX", "1/1024 of the picture", "-512..512", "centre of the streaks from the middle; positive "
                                                          "moves it left"},
          {"centreY", "1/1024 of the picture", "-512..512", "centre from the middle; positive moves it down"},
          {"step", "1/1024", "0..100", "each sample is zoomed step/1024 further: streaks reach samples x "
                                       "step / 1024 of the way to the centre; 0 none"}}},
        {177, "Writes a position image (x, y, z mapped to 0..1) reconstructed from a depth texture with the "
              "camera view, for DepthShadow.",
         kPass, Chain::kNone, {{"depth", "texture source", kSourceRange, "depth source, normally -3 (the "
                                                                         "depth texture)"}}},
        {179, "Draws a colour image darkened where a light's depth image shows something between the light "
              "and the point (shadows), from a position image made by PositionFromDepth.",
         kPass, Chain::kNone,
         {{"position", "texture source", kSourceRange, "position image (from PositionFromDepth)"},
          {"lightDepth", "texture source", kSourceRange, "the depth image seen from the light"},
          {"colour", "texture source", kSourceRange, "the colour image to shade"},
          {"power", "1/255", "any", "passed to the program, which does not read it: no effect"}}},
    };
}

// Builds the entries of the text operators. They draw from two different places: type 40 uses the
// text stored in its own record, while 118 draws from the shared text buffer that 119 fills. So
// 119 has to run before the first 118, and because the buffer keeps its content, once in the
// records before the ResumePoint is enough. Both drawing operators take a chain; 119 takes none,
// as it draws nothing. Type 118 places its text as 40 does, so a correction to the placement rules
// in one entry usually concerns the other.
std::vector<OperatorDoc> Text() {
    // The advance follows from the cell width and the glyph: with width 100 a glyph 16 wide moves
    // on by 100 x 16/32 = 50, and a space by 100 x 24/32 = 75, before the extra spacing is added.
    // Because x is the centre of the first character, a line of type 40 is not centred on the
    // screen at x = 0; it starts there. The reveal counts characters per 100 frames: speed 25 adds
    // a letter every 4 frames, so a full line of 31 characters needs 124 frames from revealStart.
    return {
        {40, "Draws the record's text (up to 31 characters) in the bitmap font with proportional spacing, "
             "centred on (x, y) for the first character. Positions and character sizes are multiplied by the "
             "2D scale; into a texture slot the horizontal scale is 4/3. In a screen=0 scene the text is "
             "drawn with the camera's view: it follows the 3D camera, and after a camera record in the same "
             "scene (which resets the world) text at z=0 lies in the eye plane and vanishes. Put captions in "
             "a screen=1 scene of their own.",
         "blending off; the font (or source) on stage 0; vertex colour driving the lit colour.",
         Chain::kTakes,
         {{"x", "2D thousandths", "-2000..2000", "centre of the first character"},
          {"y", "2D thousandths", "-2000..2000", "vertical centre of the line"},
          {"z", "thousandths", "-1000..1000", "depth added to the scene's"},
          {"width", "2D thousandths", "20..1000", "character cell width; the advance is this times the "
                                                  "glyph's width / 32 (a space 24/32)"},
          {"height", "2D thousandths", "20..1000", "character height; negative turns the text upside down"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, "blend mode: 6 draws the glyphs over the picture with the "
                                               "font's alpha, 1 adds them, 0 draws their cells opaque"},
          {"spacing", "2D thousandths", "-100..500", "extra advance after every character"},
          {"source", "texture source", kSourceRange, "texture of the glyphs: -2 the font (use this); a slot "
                                                     "for textured letters"},
          {"reveal", "switch", "0..1", "1: letters appear one by one from revealStart; other values show "
                                       "all"},
          {"revealStart", "frames", "0..32767", "frame the reveal starts; before it nothing is drawn"},
          {"revealSpeed", "characters per 100 frames", "1..1000", "reveal rate; 0 shows nothing"}}},
        {118, "Draws lines of the text buffer (filled by LoadTextPage) from offset `start`, line by line "
              "downwards, optionally centred: the credits page. Placement as TextLine.",
         "as TextLine; the mesh grid 1 x 2n for n characters.", Chain::kTakes,
         {{"x", "2D thousandths", "-2000..2000", "x of the lines' first characters (or their centre when "
                                                 "centred)"},
          {"y", "2D thousandths", "-2000..2000", "y of the first line"},
          {"z", "thousandths", "-1000..1000", "depth added to the scene's"},
          {"width", "2D thousandths", "20..1000", "character cell width"},
          {"height", "2D thousandths", "20..1000", "character height"},
          Colour("red"), Colour("green"), Colour("blue"),
          {"blend", "blend mode", kBlendRange, kBlend},
          {"spacing", "2D thousandths", "-100..500", "extra advance after every character"},
          {"lineSpacing", "2D thousandths", "100..1000", "distance from one line to the next (downwards); "
                                                        "negative goes up"},
          {"start", "bytes", "0..9999", "offset in the text buffer; negative draws nothing"},
          {"maxChars", "characters", "1..10000", "at most this many characters; 0 draws nothing"},
          {"crAsSpace", "switch", "0..1", "non-zero: a line end is drawn as a space (one long line)"},
          {"source", "texture source", kSourceRange, "texture of the glyphs, -2 the font"},
          {"centre", "switch", "0..1", "1 centres each line on x"}}},
        {119, "Fills the text buffer with the embedded text page (or the file given with --text-page); the "
              "record's text is not used. Run it once, before the ResumePoint.",
         "the text buffer.", Chain::kNone, {}},
    };
}

// Builds the entries of the commands that set device state or manage texture slots: depth, fog,
// viewport, bindings, copy set, render target, projection, filters and the read-back of an image.
// Type 236 is the only modifier in this family; the others stand alone in the walk. Some depend on
// order. Type 243 has to read a slot before 244 can turn its pixels into a track, and 210 must
// come while the slot is still the target, before 182 returns to the screen, because it does
// nothing on the screen. The counterpart of 57, which switches fog off, is type 58 in the flow
// family.
std::vector<OperatorDoc> Commands() {
    // The edge of a recreated slot is 32 x 2^size, so index 3 gives 256 and index 6 gives 2048.
    // That ties 181 to 243: the read-back takes 8-bit slots of 32..2048 texels, so a slot made
    // with size 7 or a format other than 0 gives nothing to read. In 244 the image is centred by
    // subtracting half its size: in a 256 slot, columns 0..255 become x = -128..127. Fog counts
    // view depth, which is one unit more than the distance from the eye, so fog that should begin
    // 4 units away needs start = 500.
    return {
        {43, "Switches the depth test and depth writes on, for 3D drawing.", "depth test and writes on.",
         Chain::kNone, {}},
        {44, "Switches the depth test and depth writes off: later draws cover earlier ones in order.",
         "depth test and writes off.", Chain::kNone, {}},
        {57, "Switches linear fixed-function fog on (FogOff switches it off; every frame starts without "
             "fog).",
         "fog on with its range and colour.", Chain::kNone,
         {{"start", "hundredths of a world unit", "0..5000", "view depth where fog begins (a camera's view "
                                                            "depth is the distance from the eye plus 1 "
                                                            "unit)"},
          {"end", "hundredths of a world unit", "100..10000", "distance of full fog; at or below start "
                                                             "everything is fogged"},
          {"red", "0..255", "0..255", "fog colour, not masked: keep within 0..255"},
          {"green", "0..255", "0..255", "fog colour"},
          {"blue", "0..255", "0..255", "fog colour"}}},
        {62, "Sets an explicit viewport in pixels and the 2D scale to 1 x 1; (0, 0, 1280, 720) gives a "
             "square screen=1 scene the whole screen.",
         "the viewport; the 2D scale 1 x 1.", Chain::kNone,
         {{"x", "pixels", "0..1279", "left edge; negative: the device refuses the viewport"},
          {"y", "pixels", "0..719", "top edge"},
          {"width", "pixels", "1..1280", "width; larger than the target: refused, the previous viewport "
                                         "stays"},
          {"height", "pixels", "1..720", "height"}}},
        {135, "Binds a texture to a stage and a numbered material, directly, and optionally locks bindings "
              "so that the following draws keep them (a texture forced onto every mesh). The lock ends with "
              "the frame.",
         "the binding lock, the stage's texture, the device material.", Chain::kNone,
         {{"stage", "texture stage", "0..7", "stage to bind; outside 0..7: no texture bound"},
          {"lock", "mode", "0..1", "1 lock, 0 unlock, other values leave the lock"},
          {"texture", "slot", "-1..58", "texture slot; negative binds a fresh copy of the target (C0); above "
                                        "255 nothing"},
          {"material", "material", "0..254", "material to make current; outside 0..254: unchanged"}}},
        {136, "Chooses the copy textures that image operators and target copies use: 512, 1024 or 2048 "
              "texels.",
         "the copy set.", Chain::kNone,
         {{"set", "mode", "0..2", "0 512, 1 1024, 2 2048 texels; other values change nothing"}}},
        {181, "Recreates a texture slot with another size and format (the content is lost). Put it before "
              "the ResumePoint.",
         "the slot's texture and size.", Chain::kNone,
         {{"slot", "slot", "0..58", "slot to recreate; outside: nothing (logged)"},
          {"size", "size index", "0..7", "edge 32 x 2^size: 0 32, 3 256, 4 512, 5 1024, 7 4096 texels"},
          {"format", "format index", "0..3", "0 8-bit RGBA, 1 16-bit float, 2 32-bit float, 3 16-bit "
                                             "integer"}}},
        {182, "Makes a texture slot the render target, or (target=-1) the screen again. A slot target keeps "
              "the viewport record and 2D scale but draws over the whole slot.",
         "the render target; target=-1 also the full-screen viewport and 2D scale 1.", Chain::kNone,
         {{"target", "slot", "-1..58", "-1 the screen (back buffer), 0..58 a texture slot; other values "
                                       "change nothing"}}},
        {184, "Chooses the projection: 0 screen aspect (90 degrees across, 16:9), 1 square.",
         "the projection.",
         Chain::kNone, {{"mode", "mode", "0..1", "0 screen aspect, 1 square; other values change nothing"}}},
        {199, "Copies the picture of the desktop taken at start-up into a texture slot (without a display, a "
              "stand-in image).",
         "", Chain::kNone,
         {{"slot", "slot", "0..58", "destination slot; outside: nothing"}}},
        {210, "Rebuilds the mip levels of the texture slot that is the render target (for drawing it "
              "minified or blurred); nothing while the screen is the target.",
         "", Chain::kNone, {}},
        {243, "Reads a texture slot back into memory for TrackFromImage (slow: preparation only). Only 8-bit "
              "slots of 32..2048 texels.",
         "the read-back image and its size.", Chain::kNone,
         {{"slot", "slot", "0..58", "slot to read; outside, or of another format or size: nothing"}}},
        {244, "Turns the pixels of the read-back image whose chosen byte equals a value into a point track: "
              "x = column - size/2, z = row - size/2 (bottom row lowest), height y from another byte.",
         "the point track.", Chain::kNone,
         {{"matchByte", "byte", "0..3", "byte compared: 0 blue, 1 green, 2 red, 3 alpha"},
          {"matchValue", "0..255", "0..255", "value it must have"},
          {"heightByte", "byte", "0..3", "byte giving the height y (0..255)"},
          {"track", "track", "0..14", "point track to fill (cleared first); outside, or a byte outside 0..3: "
                                  "nothing (logged)"}}},
        {134, "Sets the filters of a sampler.", "the sampler's filters.", Chain::kNone,
         {{"sampler", "sampler", "0..7", "sampler (texture stage) to set; another number changes nothing"},
          {"mag_filter", "filter code", "0..3", "magnification: 0 none, 1 point, 2 linear, 3 anisotropic"},
          {"min_filter", "filter code", "0..3", "minification, codes as above"},
          {"mip_filter", "filter code", "0..2", "between mip levels: 0 none (top level only), 1 point, 2 "
                                                "linear"}}},
        {236, "Sets the projection, usually inside a drawing record's chain: 0 orthographic (x and y -4..4, "
              "depth -1000..100), otherwise the screen-aspect perspective.",
         "the projection.", Chain::kModifier,
         {{"perspective", "switch", "0..1", "0 orthographic, any other value the screen-aspect "
                                            "perspective"}}},
    };
}

// Builds the entries of the screen grid, the two-texture quad and the operators that rewrite
// texture coordinates. Type 14 opens a chain, and the coordinate modifiers run inside the chain of
// such a drawing record; 87 draws by itself and takes none. The modifiers do not all find their
// vertices in the same way: 203 works on the staged vertices, while 223 and 224 use the current
// mesh grid. A rectangle or an ellipse does not set that grid, so after one of those the two still
// go by the size an earlier record left.
std::vector<OperatorDoc> ScreenGrid() {
    // The two ways of scaling coordinates run in opposite directions. Type 204 uses 1 -
    // shrink/1000, so 500 halves and a positive value shrinks; type 224 uses 1 + scale/100, so -50
    // halves, 100 doubles and -100 collapses the axis to a single coordinate. In 204 the
    // coordinates are the positions themselves: a grid from -2 to 2 spans four units and shows the
    // texture four times, and shrinkU = 500 brings that down to two. In 87, grey2 counts only in
    // modes 0..4, where the second texture has a draw of its own to be multiplied in.
    return {
        {14, "Redraws the current picture on a columns x rows grid through a copy of it, so that the "
             "modifiers after it (GridMove, UvSwirl, UvWobble, ...) can bend it; the copy has the resolution "
             "of the copy set (512 by default). 1 x 1 is a single screen quad.",
         "its blend mode; the mesh grid size; the view at the camera view.", Chain::kTakes,
         {{"columns", "cells", "1..256", "cells across; 0 draws nothing"},
          {"rows", "cells", "1..256", "cells down; 0 draws nothing"},
          {"blend", "blend mode", kBlendRange, kBlend}}},
        {87, "Draws a screen quad combining two textures: modes 0..4 two blended draws, 5..14 one draw "
             "through two texture stages, 16 bump-mapped environment mapping (first = bump map, second = "
             "environment).",
         "world = the 2D base matrix (not restored); the blend mode of its last draw; samplers 0 and 1 "
         "linear; stage 1 set up for coordinate set 0.",
         Chain::kNone,
         {{"first", "texture source", kSourceRange, kSource},
          {"second", "texture source", kSourceRange, kSource},
          {"mode", "mode", "0..16", "0 add, 1 second minus first, 2 first minus second, 3 min, 4 max (two "
                                    "draws); 5 modulate, 6 modulate x2, 7 modulate x4, 8 add, 9 add signed, "
                                    "10 add signed x2, 11 subtract, 12 add smooth, 13 modulate alpha add "
                                    "colour, 14 dot product; 16 bump environment; 15 and others draw "
                                    "nothing"},
          {"grey1", "0..255", "0..255", "brightness the first texture is multiplied by (255 full)"},
          {"grey2", "0..255", "0..255", "brightness of the second texture (modes 0..4 only)"}}},
        {203, "Copies texture-coordinate set 0 into set 1 on every staged vertex.", "", Chain::kModifier, {}},
        {204, "Sets texture coordinates from two position axes in world units (planar mapping; across a "
              "screen grid, which spans -2..2, the texture repeats four times).",
         "", Chain::kModifier,
         {{"set", "set", "0..1", kSet},
          {"shrinkU", "thousandths", "-1000..1000", "u = the first axis times (1 - shrinkU/1000): 0 "
                                                   "unchanged, 500 halves, 1000 flat, negative enlarges"},
          {"shrinkV", "thousandths", "-1000..1000", "v factor (1 - shrinkV/1000)"},
          {"plane", "mode", "0..2", "axes: 0 (x, y), 1 (x, z), 2 (y, z); other values change nothing"}}},
        {205, "Sets texture coordinates from positions by arc sine (set 0, positions within -1..1) or from "
              "the normals (set 1): spherical mapping.",
         "", Chain::kModifier,
         {{"set", "set", "0..1", "0 from positions into set 0, 1 from normals into set 1; other values "
                                 "nothing"},
          {"shrinkU", "thousandths", "-1000..1000", "u factor (1 - shrinkU/1000)"},
          {"shrinkV", "thousandths", "-1000..1000", "v factor (1 - shrinkV/1000)"},
          {"mode", "mode", "0", "must be 0; any other value: nothing"}}},
        {223, "Rotates the texture coordinates about the texture origin (0, 0), on the vertices of the "
              "current mesh grid: the grid of the last ScreenGrid, mesh, ColourBars or TextPage (rectangles "
              "and ellipses do not set it).",
         "",
         Chain::kModifier,
         {{"angle", "tenths of a degree", "-3600..3600", "rotation; 900 a quarter turn"},
          {"set", "set", "0..1", kSet}}},
        {224, "Scales the texture coordinates about the texture origin (the top left), on the vertices of "
              "the current mesh grid as UvRotate: zooms the texture.",
         "",
         Chain::kModifier,
         {{"scaleU", "percent", "-100..1000", "u times (1 + scaleU/100): 0 unchanged, -50 halves, 100 "
                                              "doubles (the texture repeats)"},
          {"scaleV", "percent", "-100..1000", "v times (1 + scaleV/100)"},
          {"set", "set", "0..1", kSet}}},
    };
}

}  // namespace

// Joins the nine family lists of this document into one, in the order given in the loop. Each call
// builds the texts afresh, and ReferenceOf keeps the result of its single call for the rest of the
// run. Nothing here looks for a type that is listed twice: both rows would stay in the list and
// the index would point at the later one, so each type belongs in exactly one family. The
// modulator settings are joined like the others, even though most of them have no parameter rows.
std::vector<OperatorDoc> ReferenceFlowAnd2D() {
    // Starts empty and grows with the appends below, so its elements may move while the loop runs.
    // No pointer or reference to an entry may be kept from here; the lookup index takes its
    // pointers after its own copy of the list is complete.
    std::vector<OperatorDoc> all;
    // A braced list of functions can be looped over because the elements have one and the same
    // type, a function without parameters that returns a vector of entries. A new family function
    // must have that signature, and it must be added to this list: a family left out still builds,
    // but ReferenceOf then returns nullptr for its types. The position in the list decides only
    // where its rows stand in the joined result.
    for (auto family :
         {Flow, Modulators, Primitives, Generators, ColourOps, Filters, Text, Commands, ScreenGrid}) {
        // The vector that family() returns is a temporary, but the range-for keeps it alive until
        // its loop ends, so a reference to its elements is valid here. The reference is not const,
        // so that std::move can take over the parameter list of each entry instead of copying it;
        // with a const reference the same line would still compile and quietly copy. The text
        // members are views, so moving an entry copies no characters. The emptied entries are
        // destroyed together with the temporary.
        for (OperatorDoc& d : family()) all.push_back(std::move(d));
    }
    // Returned by value, so the caller owns the list and may move entries out of it. The string
    // views inside refer to literals and not to this function's storage, so they outlive the list
    // as well.
    return all;
}

}  // namespace project

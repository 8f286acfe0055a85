// The device steps of the frame interpreter and the flow operators, gathered in one place: each
// function is one step of the walk, of scene begin or of the end-of-frame sequence that talks to the
// render device. The interpreter's own bookkeeping (images, cursor, call stack, modulators, time,
// scroll flag) lives in interpreter.cpp and flow_ops.cpp and calls these at the right points.
#pragma once

struct Engine;

namespace project::device_steps {

// Walk.
void BeginScene(Engine& e);     // frame start: begin the device scene
void BeforeHandler(Engine& e);  // before every handler: fill mode solid
void AfterHandler(Engine& e);   // after every handler: stages 1..7 colour operation disable

// Scene begin (types 2 and 83), after the modulator reset: world mode, projection, base matrix,
// render states, colour write mask, stage 0, lighting, vertex format, viewport, depth clear.
void SceneBeginStates(Engine& e, int screen, int keepViewport, int keepProjection);

void ClearDepth(Engine& e);  // depth only, to the farthest depth (clear value 8.0)
void FogOff(Engine& e);      // fixed-function fog off
void ScrollView(Engine& e);  // view = ScrollViewMatrix; world = SceneWorldMatrix

// End of frame, in the order EndOfFrameSequence calls them.
void EndFrameTargetAndView(Engine& e);  // samplers 0..7 mip filter none; render target 0 = back
                                        // buffer; SetViewMode(0); SetViewportMode(0)
void EndScene(Engine& e);               // end the device scene
void Present(Engine& e);                // present the whole back buffer
void ResetPipeline(Engine& e);          // fill solid, programs off; stages 1..7 colour and alpha
                                        // disable, stage 0 modulate; BindingLock off;
                                        // ColourWriteMask(0); stage 0 modulate again;
                                        // SetViewMode(1), SetWorldMode(1), SetProjectionMode(1)
void ViewIdentity(Engine& e);           // view transform = identity
void LightsOffCullNone(Engine& e);      // lights 0..7 disabled; cull mode none
void SceneModesZero(Engine& e);         // SetViewMode(0), SetWorldMode(0), SetProjectionMode(0)

}  // namespace project::device_steps

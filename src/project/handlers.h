// Declarations of the operator handlers named in the operator table (registry_table.cpp). Each
// handler lives in the folder of its operator family; a type that is not built yet has no handler
// and no declaration here. One section per family.
#pragma once

struct Engine;

// ---- flow, time and modulators (project/)

// ---- geometry capture (project/)

// ---- render state helpers (render/)

// ---- 2D primitives, image generators, alpha and colour, filters, text, commands (ops2d/)

// ---- shader records and binding (shaders/)

// ---- meshes, instancing, tree (mesh/)

// ---- transforms, selection, cameras, lights and materials (scene/)

// ---- sound synthesis, dynamics and filters, tracker (sound/)
void OpBandPassBoxes(Engine&);
void OpChorus(Engine&);
void OpDetunedHarmonicOscillator(Engine&);
void OpFeedbackEcho(Engine&);
void OpFoldback(Engine&);
void OpHarmonicOscillator(Engine&);
void OpHighPass(Engine&);
void OpLoadWave(Engine&);
void OpLoopCrossfade(Engine&);
void OpMirrorHalf(Engine&);
void OpMixSlots(Engine&);
void OpModuleLoad(Engine&);
void OpNormalize(Engine&);
void OpOscillator(Engine&);
void OpPatternHeader(Engine&);
void OpPinkNoise(Engine&);
void OpPluckedString(Engine&);
void OpResample(Engine&);
void OpResonantLowPass(Engine&);
void OpReverseSample(Engine&);
void OpSampleLength(Engine&);
void OpShiftOffset(Engine&);
void OpSixBandEqualizer(Engine&);
void OpSixBandEqualizerZero(Engine&);
void OpSlewShaper(Engine&);
void OpSmearEcho(Engine&);
void OpSoundIdle(Engine&);
void OpStoreMix(Engine&);
void OpStoreSample(Engine&);
void OpStringModel(Engine&);
void OpSweepLowPass(Engine&);
void OpSweepResonator(Engine&);
void OpTransferCurve(Engine&);

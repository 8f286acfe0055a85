// Declarations of the operator handlers named in the operator table (registry_table.cpp). Each
// handler lives in the folder of its operator family; a type that is not built yet has no handler
// and no declaration here. One section per family.
#pragma once

struct Engine;

// ---- flow, time and modulators (project/)

// ---- geometry capture (project/)

// ---- render state helpers (render/)
void OpSamplerFilters(Engine& e);
void OpSetProjection(Engine& e);

// ---- 2D primitives, image generators, alpha and colour, filters, text, commands (ops2d/)

// ---- shader records and binding (shaders/)

// ---- meshes, instancing, tree (mesh/)

// ---- transforms, selection, cameras, lights and materials (scene/)

// ---- sound synthesis, dynamics and filters, tracker (sound/)

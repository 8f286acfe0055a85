// Declarations of the operator handlers named in the operator table (registry_table.cpp). Each
// handler lives in the folder of its operator family; a type that is not built yet has no handler
// and no declaration here. One section per family.
#pragma once

// Gives the operators one shape, a free function at global scope that takes the Engine and returns
// nothing, so that a record type can be mapped to a function pointer. RunFrame looks up the
// handler of the record at the cursor, lets the modulators rewrite that record in the frame image,
// then calls the handler. If the handler leaves the cursor alone the walk goes on to the next
// record; if it moves the cursor, it chooses where the walk continues. Some handlers are also
// recognised by address or called directly, so remapping a type can change the control flow too.
struct Engine;

// ---- flow, time and modulators (project/)
void OpSceneBegin(Engine& e);
// FindScene compares handlers with OpSceneBegin, so a record mapped to this one does not shift the
// scene numbers.
void OpRootSceneBegin(Engine& e);
void OpSceneCall(Engine& e);
void OpSceneReturn(Engine& e);
// RunFrame ends the walk when the handler it has just run is this one, compared by address;
// another type mapped to it would end the frame too.
void OpProjectEnd(Engine& e);
// The stored resume mark is honoured only while the record at that offset still maps to this
// handler; otherwise the frame starts at record 0.
void OpResumePoint(Engine& e);
void OpSetCallDepth(Engine& e);
// EndOfFrameSequence calls this directly, twice, with the cursor still where the walk stopped, so
// a parameter read here would come from an unrelated record.
void OpClearDepth(Engine& e);
void OpFogOff(Engine& e);
void OpFrameTime(Engine& e);
void OpScrollViewOn(Engine& e);
void OpScrollViewOff(Engine& e);
// A rate of 0 switches modulation off for that parameter, except in modes 0 and 8, which still
// apply the phase.
void OpModRate(Engine& e);
void OpModPhase(Engine& e);
// The amplitude also affects the speed in the sine modes and the wrap length in the ramp modes, so
// changing it alters more than the height.
void OpModAmplitude(Engine& e);
void OpModUpperBound(Engine& e);
void OpModLowerBound(Engine& e);
// Stores p1 as it is; only the value 1 turns the bounds on, and mode 7 ignores them even then.
void OpModClamp(Engine& e);
// Selects mode 7 as well as storing the curve numbers, so a later mode record ends the curves but
// keeps the numbers.
void OpModCurve(Engine& e);
void OpModSine(Engine& e);
void OpModSawtooth(Engine& e);
void OpModSquareRamp(Engine& e);
void OpModCubeRamp(Engine& e);
void OpModFourthRootRamp(Engine& e);
// The random value replaces the master value instead of being added to it.
void OpModRandom(Engine& e);
void OpModSquareRootRamp(Engine& e);
void OpModAbsSine(Engine& e);
void OpSpareMode1(Engine& e);
void OpSpareMode0(Engine& e);
void OpSpareMode3(Engine& e);
void OpSpareMode2(Engine& e);
// Acts on the record directly after its own, so inserting a record between the two redirects the
// writes.
void OpPathFollow(Engine& e);

// ---- geometry capture (project/)
void OpCaptureBegin(Engine& e);
void OpCaptureEnd(Engine& e);
void OpCaptureNow(Engine& e);
void OpCaptureClear(Engine& e);
void OpStoreStaging(Engine& e);
void OpCopyTargetToSlot(Engine& e);
void OpCopyScreenToSlot(Engine& e);
void OpDepthView(Engine& e);

// ---- render state helpers (render/)
void OpSamplerFilters(Engine& e);
void OpSetProjection(Engine& e);

// ---- 2D primitives, image generators, alpha and colour, filters, text, commands (ops2d/)
void OpLoadImage(Engine& e);
void OpClearColour(Engine& e);
void OpWriteMask(Engine& e);
void OpSpotRect(Engine& e);
void OpColourRect(Engine& e);
void OpEllipse(Engine& e);
void OpShowSlot(Engine& e);
void OpCurve(Engine& e);
void OpBlendMode(Engine& e);
void OpAlphaFromLuma(Engine& e);
void OpAlphaToRgb(Engine& e);
void OpAlphaMask(Engine& e);
void OpAlphaCopy(Engine& e);
void OpAlphaInvert(Engine& e);
void OpAlphaSet(Engine& e);
void OpInvert(Engine& e);
void OpDesaturate(Engine& e);
void OpLevelBrightness(Engine& e);
void OpSineColour(Engine& e);
void OpGradientMap(Engine& e);
void OpHslAdjust(Engine& e);
void OpRgbSet(Engine& e);
void OpChannelScale(Engine& e);
void OpTextLine(Engine& e);
void OpTextPage(Engine& e);
void OpLoadTextPage(Engine& e);
void OpDepthOn(Engine& e);
void OpDepthOff(Engine& e);
void OpFogOn(Engine& e);
void OpSetViewport(Engine& e);
void OpTextureAndMaterial(Engine& e);
void OpSelectCopySet(Engine& e);
void OpRecreateSlot(Engine& e);
void OpSetRenderTarget(Engine& e);
void OpProjectionSelect(Engine& e);
void OpDesktopToSlot(Engine& e);
void OpBuildTargetMips(Engine& e);
void OpReadbackSlot(Engine& e);
void OpTrackFromImage(Engine& e);
void OpScreenGrid(Engine& e);
void OpTextureCombine(Engine& e);
void OpUvCopySet(Engine& e);
void OpUvPlanar(Engine& e);
void OpUvSpherical(Engine& e);
void OpUvRotate(Engine& e);
void OpUvGridScale(Engine& e);
// image generators
void OpBlobField(Engine& e);
void OpPlasmaQuad(Engine& e);
void OpGradientQuad(Engine& e);
void OpCheckerboard(Engine& e);
void OpPointCloud(Engine& e);
void OpFractalFill(Engine& e);
void OpColourBars(Engine& e);
void OpNoiseFill(Engine& e);
// image filters
void OpChromaDisplace(Engine& e);
void OpChromaZoom(Engine& e);
void OpSwirlDisplace(Engine& e);
void OpOffsetDisplace(Engine& e);
void OpMirrorBlend(Engine& e);
void OpNormalMap(Engine& e);
void OpHalftone(Engine& e);
void OpPosterize(Engine& e);
void OpTrailBlur(Engine& e);
void OpSharpen(Engine& e);
void OpGlow(Engine& e);
void OpEmboss(Engine& e);
void OpMipBlur(Engine& e);
void OpMaskedMipBlur(Engine& e);
void OpZoomBlur(Engine& e);
void OpPositionFromDepth(Engine& e);
void OpDepthShadow(Engine& e);

// ---- shader records and binding (shaders/)
void OpShaderFromLibrary(Engine& e);
void OpShaderSource(Engine& e);

// ---- meshes, instancing, tree (mesh/)
void OpPathCapture(Engine& e);
void OpTrackFromStaging(Engine& e);
void OpTrackerChain(Engine&);
void OpDrawGeometrySlot(Engine& e);
void OpDrawMeshFile(Engine& e);
void OpDrawVertexTextureGrid(Engine& e);
void OpInstanceCloud(Engine& e);
void OpInstanceCloudOutlined(Engine& e);
void OpInstanceCloudTethered(Engine& e);
void OpInstanceTailMesh(Engine& e);
void OpInstanceTrackGroups(Engine& e);
void OpLoadMeshFile(Engine& e);
void OpMeshBox(Engine& e);
void OpMeshCylinder(Engine& e);
void OpMeshParticleQuads(Engine& e);
void OpMeshPlane(Engine& e);
void OpMeshQuad(Engine& e);
void OpMeshShards(Engine& e);
void OpMeshSphere(Engine& e);
void OpMeshSplitTriangles(Engine& e);
void OpMeshTorus(Engine& e);
void OpMeshTree(Engine& e);

// ---- transforms, selection, cameras, lights and materials (scene/)
void OpCurvePoint(Engine& e);
void OpSetMaterial(Engine& e);
void OpPointLight(Engine& e);
void OpDirectionalLight(Engine& e);
void OpLightingOff(Engine& e);
void OpLightingOn(Engine& e);
// Also called as plain routines by the end-of-frame sequence.
void LightingOff(Engine& e);
void LightingOn(Engine& e);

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
void OpPathEnvelope(Engine&);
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

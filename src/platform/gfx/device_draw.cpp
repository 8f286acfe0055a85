// Draw preparation: GL raster state, samplers, the fixed-function block and programs, constant
// blocks of compiled programs.
#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/gfx/fixed_function.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/program_text.h"

namespace gfx {

namespace {

// Turns the states recorded on the device into GL state, shader stages and uniform data just
// before a draw. PrepareDraw drives it: raster and viewport first, then the choice of stages and
// their linked program, then depth attachment, constants, samplers and vertex input. The order
// matters, since the program decides which units are read and the ES viewport step marks the fixed
// block for upload. Dirty marks let unchanged parts be skipped, so a setter must mark what depends
// on its state. Generated stages and linked programs are cached by key, failures included, and es_
// selects the ES path throughout.
constexpr int kUnits = kPixelSamplers + kVertexSamplers;

// A value outside the listed cases blends with factor one.
GLenum BlendFactorGl(std::uint32_t b) {
    switch (b) {
        case BLEND_ZERO:
            return GL_ZERO;
        case BLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case BLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

// Unlisted operations fall back to addition, the GL default.
GLenum BlendOpGl(std::uint32_t op) {
    switch (op) {
        case BLENDOP_SUBTRACT:
            return GL_FUNC_SUBTRACT;
        case BLENDOP_REVSUBTRACT:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BLENDOP_MIN:
            return GL_MIN;
        case BLENDOP_MAX:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// An unknown comparison passes every pixel rather than hiding the geometry.
GLenum CompareGl(std::uint32_t c) {
    switch (c) {
        case CMP_NEVER:
            return GL_NEVER;
        case CMP_LESS:
            return GL_LESS;
        case CMP_EQUAL:
            return GL_EQUAL;
        case CMP_LESSEQUAL:
            return GL_LEQUAL;
        case CMP_GREATER:
            return GL_GREATER;
        case CMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case CMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// GL_MIRROR_CLAMP_TO_EDGE needs desktop GL 4.4 or its extension; unlisted modes repeat.
GLenum AddressGl(std::uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        case TADDRESS_MIRRORONCE:
            return GL_MIRROR_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
    }
}

// ES 3.0 and WebGL2 have neither border addressing nor mirror-once: the nearest they offer.
GLenum AddressEs(std::uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
        case TADDRESS_BORDER:
            return GL_CLAMP_TO_EDGE;
        // Mirrored repeat equals mirror-once for coordinates from -1 to 1 and differs only beyond,
        // where it goes on repeating.
        case TADDRESS_MIRRORONCE:
            return GL_MIRRORED_REPEAT;
        default:
            return GL_REPEAT;
    }
}

void ColorToFloats(Color c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

void ValueToFloats(const ColorValue& c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Texture units read by the linked program's active samplers (one bit per unit).
std::uint32_t ActiveSamplerUnits(unsigned program) {
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    std::uint32_t units = 0;
    // Only uniforms that the linker kept are listed here, so a sampler that is declared but never
    // used adds no bit.
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[3] = {GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION};
        GLint v[3] = {0, 0, -1};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 3, props, 3, nullptr, v);
        // The continue below belongs to the for loop, so a uniform that is not one of these
        // sampler types is passed over. A new sampler type in the shaders must be added here or
        // its unit goes unseen.
        switch (v[0]) {
            case GL_SAMPLER_1D:
            case GL_SAMPLER_2D:
            case GL_SAMPLER_3D:
            case GL_SAMPLER_CUBE:
            case GL_SAMPLER_2D_SHADOW:
            case GL_SAMPLER_2D_ARRAY:
                break;
            default:
                continue;
        }
        // Each element of a sampler array has its own location and its own unit. Members of
        // uniform blocks have location -1 and are skipped.
        for (GLint k = 0; k < v[1] && v[2] >= 0; ++k) {
            GLint unit = -1;
            glGetUniformiv(program, v[2] + k, &unit);
            // Samplers on units 0 and 3 give the mask 9. The range test also drops the -1 left by
            // a query that returned nothing.
            if (unit >= 0 && unit < kUnits) units |= 1u << unit;
        }
    }
    return units;
}

}  // namespace

// Returns a shader the caller owns, or 0 with the compiler's message in log if one was given. The
// failed GL object is deleted here.
unsigned CompileStage(GLenum kind, const std::string& source, std::string* log) {
    const unsigned s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // At least one character, as a driver may report no log at all. The reported length counts
        // the closing zero, which stays in the string, so callers print it through c_str.
        std::string l(std::max(len, 1), '\0');
        glGetShaderInfoLog(s, len, nullptr, l.data());
        if (log) *log = l;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// ---------------------------------------------------------------- per-draw preparation

bool Device::PrepareDraw() {
    // False tells the caller that nothing can be drawn: there is no target, a stage did not
    // compile, or the two stages did not link.
    if (!renderTarget_) return false;
    if (dirty_ & kDirtyRaster) ApplyRasterState();
    if (dirty_ & kDirtyViewport) {
        const Viewport& v = viewport_;
        // Pixel centres at integer positions: the viewport origin moves exactly half a pixel right
        // and down (device.h has the rule and why it covers every pixel).
        if (es_) {
            // ES viewports are whole pixels: the vertex stages move by the half pixel instead.
            glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
            // The half pixel shift in the block depends on the viewport size, so the block must be
            // rebuilt. This works because the block is uploaded further down in the same call.
            dirty_ |= kDirtyFixedBlock;
        } else {
            // A viewport at 0,0 gets the origin 0.5,0.5. The indexed float call is used because
            // glViewport takes whole numbers only.
            glViewportIndexedf(0, float(v.X) + 0.5f, float(v.Y) + 0.5f, float(v.Width), float(v.Height));
        }
        glDepthRangef(std::clamp(v.MinZ, 0.0f, 1.0f), std::clamp(v.MaxZ, 0.0f, 1.0f));
        dirty_ &= ~kDirtyViewport;
    }
    // The two stages are chosen independently, so a compiled vertex program can run with the fixed
    // pixel stage and the other way round.
    const unsigned vs = vertexShader_ ? vertexShader_->gl_ : FixedVertexShader();
    // The pixel stage can change without a new shader being set, as the alpha test states pick
    // between two variants of the same program.
    const unsigned ps = pixelShader_ ? ProgramPixelShader() : FixedPixelShader();
    if (!vs || !ps) return false;
    // Comparing GL names finds each change of stage, whatever caused it. A pair that failed to
    // link is remembered as current with program 0, so later draws with it stop at the test below.
    if (vs != currentVs_ || ps != currentPs_) {
        const unsigned program = ProgramFor(vs, ps);
        currentVs_ = vs;
        currentPs_ = ps;
        currentProgram_ = program;
        currentSamplers_ = program ? programSamplers_[program] : 0;
        glUseProgram(program);
    }
    if (!currentProgram_) return false;
    if (depthSurface_) {
        // Only a unit the program reads makes the depth texture an input of this draw; a stale
        // binding on a disabled stage or an unused sampler leaves depth testing on.
        const Texture* depth = depthSurface_->owner_;
        bool sampled = false;
        // Goes through the set bits from the lowest up, as m &= m - 1 clears the lowest one. For
        // mask 10 it looks at unit 1, then unit 3. currentSamplers_ must already belong to this
        // draw's program.
        for (std::uint32_t m = currentSamplers_; m && !sampled; m &= m - 1)
            sampled = textures_[std::countr_zero(m)] == depth;
        AttachDepth(sampled);
    }
    // Not tied to the fixed stages: the block goes up whenever it is marked, even if both stages
    // are compiled programs.
    if (dirty_ & kDirtyFixedBlock) UpdateFixedBlock();
    // The fixed stages take their values from the fixed block, so register files are uploaded only
    // for a compiled program.
    if (vertexShader_) UploadConstants(ShaderStage::kVertex);
    if (pixelShader_) UploadConstants(ShaderStage::kPixel);
    if (dirtySamplers_ | dirtyTextures_) ApplySamplers();
    if (dirty_ & kDirtyVertexInput) {
        ApplyVertexInput();
        dirty_ &= ~kDirtyVertexInput;
    }
    return true;
}

void Device::ApplyRasterState() {
    const std::uint32_t* rs = renderStates_;
    // Factors and equation are left alone while blending is off. Turning it on marks nothing by
    // itself here, so the whole group is set again on this path.
    if (rs[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactorGl(rs[RS_SRCBLEND]), BlendFactorGl(rs[RS_DESTBLEND]));
        glBlendEquation(BlendOpGl(rs[RS_BLENDOP]));
    } else {
        glDisable(GL_BLEND);
    }
    // The test also depends on there being a depth surface, so attaching or removing one has to
    // mark the raster state.
    if (rs[RS_ZENABLE] && depthSurface_) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareGl(rs[RS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // GL writes no depth while the depth test is disabled, whatever this mask says.
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Direct3D names the winding as seen on screen (y down). GL judges it in window space with y
    // up, and the window's row 0 is the screen's top row, so every winding reads reversed: the
    // culled Direct3D winding is GL's opposite one.
    if (rs[RS_CULLMODE] == CULL_CW || rs[RS_CULLMODE] == CULL_CCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // For CULL_CCW, GL's front becomes counter-clockwise and its clockwise back faces are
        // dropped; these are the ones seen as counter-clockwise on a screen with y down.
        glFrontFace(rs[RS_CULLMODE] == CULL_CCW ? GL_CCW : GL_CW);
    } else {
        glDisable(GL_CULL_FACE);
    }
    const std::uint32_t fill = rs[RS_FILLMODE];
    if (!es_)  // ES fills solid only
        glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_POINT       ? GL_POINT
                                         : fill == FILL_WIREFRAME ? GL_LINE
                                                                  : GL_FILL);
    const std::uint32_t w = rs[RS_COLORWRITEENABLE];
    // This mask and the depth mask also limit glClear, so what a clear touches depends on the
    // values left here.
    glColorMask((w & COLORWRITE_RED) != 0, (w & COLORWRITE_GREEN) != 0, (w & COLORWRITE_BLUE) != 0,
                (w & COLORWRITE_ALPHA) != 0);
    if (es_)
        ;  // ES has no smoothed lines
    else if (rs[RS_ANTIALIASEDLINEENABLE])
        glEnable(GL_LINE_SMOOTH);
    else
        glDisable(GL_LINE_SMOOTH);
    dirty_ &= ~kDirtyRaster;
}

void Device::ApplySamplers() {
    // Two masks are kept per unit, so that changing a texture does not set all its sampler
    // parameters again. With one bit per unit in 32 bits, kUnits must not exceed 32.
    for (int u = 0; u < kUnits; ++u) {
        const std::uint32_t bit = 1u << u;
        if (dirtySamplers_ & bit) {
            const std::uint32_t* s = samplerStates_[u];
            const unsigned g = samplers_[u];
            // Filters above linear, such as anisotropic, count as linear; no anisotropy is set on
            // the sampler.
            const bool magLinear = s[SAMP_MAGFILTER] >= TEXF_LINEAR;
            const bool minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
            GLenum min;
            // GL packs the filter within a level and the one between levels into a single value.
            // Linear with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST, and with no mip
            // filter only the base level is read.
            switch (s[SAMP_MIPFILTER]) {
                case TEXF_POINT:
                    min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                    break;
                case TEXF_LINEAR:
                case TEXF_ANISOTROPIC:
                    min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                    break;
                default:
                    min = minLinear ? GL_LINEAR : GL_NEAREST;
                    break;
            }
            glSamplerParameteri(g, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(g, GL_TEXTURE_MIN_FILTER, GLint(min));
            if (es_) {
                glSamplerParameteri(g, GL_TEXTURE_WRAP_S, GLint(AddressEs(s[SAMP_ADDRESSU])));
                glSamplerParameteri(g, GL_TEXTURE_WRAP_T, GLint(AddressEs(s[SAMP_ADDRESSV])));
                glSamplerParameteri(g, GL_TEXTURE_WRAP_R, GLint(AddressEs(s[SAMP_ADDRESSW])));
            } else {
            glSamplerParameteri(g, GL_TEXTURE_WRAP_S, GLint(AddressGl(s[SAMP_ADDRESSU])));
            glSamplerParameteri(g, GL_TEXTURE_WRAP_T, GLint(AddressGl(s[SAMP_ADDRESSV])));
            glSamplerParameteri(g, GL_TEXTURE_WRAP_R, GLint(AddressGl(s[SAMP_ADDRESSW])));
            // The border colour is set on desktop only, as AddressEs never picks border
            // addressing.
            float border[4];
            ColorToFloats(s[SAMP_BORDERCOLOR], border);
            glSamplerParameterfv(g, GL_TEXTURE_BORDER_COLOR, border);
            }
        }
        if (dirtyTextures_ & bit) {
            Texture* t = textures_[u];
#ifndef __EMSCRIPTEN__
            if (!es_) {
                // 0 unless a texture or the target was made at more detail (SetDetailLevels).
                const float target = renderTarget_ ? renderTarget_->owner_->detailLevels_ : 0.0f;
                // A target at detail 1 with a plain texture gives +1, which selects a coarser
                // level; a texture at 1 on a plain target gives -1, and equal detail cancels to 0.
                // The target takes part in this, yet the bias is worked out only for units marked
                // in dirtyTextures_.
                const float bias = target - (t ? t->detailLevels_ : 0.0f);
                // The bias lives in the sampler object, so the last value is remembered per unit
                // to avoid setting it again.
                if (bias != samplerBias_[u]) {
                    glSamplerParameterf(samplers_[u], GL_TEXTURE_LOD_BIAS, bias);
                    samplerBias_[u] = bias;
                }
            }
#endif
            // Textures in the system memory and scratch pools are never bound. FixedPixelShader
            // applies the same pool test, so the generated stage and the binding agree on whether
            // a texture is there.
            if (t && t->device_ && t->pool_ != POOL_SYSTEMMEM && t->pool_ != POOL_SCRATCH) {
                // Storage may be made only now, on first use, so this has to come before gl_ is
                // read for the binding.
                t->EnsureStorage();
                if (es_)
                    EsBindTexture(u, t);
                else
                    glBindTextureUnit(u, t->gl_);
            } else {
                if (es_)
                    EsBindTexture(u, nullptr);
                else
                    glBindTextureUnit(u, 0);
            }
        }
    }
    dirtySamplers_ = dirtyTextures_ = 0;
}

void Device::UpdateFixedBlock() {
    FixedBlock b;
    // The whole struct is uploaded, so padding and components not set below go up as zeros.
    std::memset(&b, 0, sizeof b);
    // Vectors are rows multiplied from the left, so the transforms are joined in the order they
    // apply: world, view, projection.
    const Matrix wv = Multiply(world_, view_);
    const Matrix wvp = Multiply(wv, projection_);
    Matrix inv;
    Inverse(wv, &inv);
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling.
    // Stretching x by 2 scales a normal's x by 0.5; the length is not corrected here.
    const Matrix normal = Transpose(inv);
    std::memcpy(b.worldView, wv.m, sizeof b.worldView);
    std::memcpy(b.worldViewProj, wvp.m, sizeof b.worldViewProj);
    std::memcpy(b.normalMatrix, normal.m, sizeof b.normalMatrix);
    for (int t = 0; t < kTextureStages; ++t) std::memcpy(b.textureMatrix[t], textureMatrix_[t].m, 64);
    ValueToFloats(material_.Diffuse, b.matDiffuse);
    ValueToFloats(material_.Ambient, b.matAmbient);
    ValueToFloats(material_.Specular, b.matSpecular);
    ValueToFloats(material_.Emissive, b.matEmissive);
    b.matPower[0] = material_.Power;
    ColorToFloats(renderStates_[RS_AMBIENT], b.globalAmbient);
    for (int i = 0; i < kLights; ++i) {
        const Light& l = lights_[i];
        ValueToFloats(l.Diffuse, b.lightDiffuse[i]);
        ValueToFloats(l.Specular, b.lightSpecular[i]);
        ValueToFloats(l.Ambient, b.lightAmbient[i]);
        // Lights are given in world space; lighting runs in camera space.
        const Vector3 p = TransformCoord(l.Position, view_);
        b.lightPosition[i][0] = p.x, b.lightPosition[i][1] = p.y, b.lightPosition[i][2] = p.z;
        b.lightPosition[i][3] = l.Range;
        // A direction takes only the upper three rows of the view matrix, as the translation in
        // the fourth must not move it.
        const Vector3& d = l.Direction;
        float dx = d.x * view_(0, 0) + d.y * view_(1, 0) + d.z * view_(2, 0);
        float dy = d.x * view_(0, 1) + d.y * view_(1, 1) + d.z * view_(2, 1);
        float dz = d.x * view_(0, 2) + d.y * view_(1, 2) + d.z * view_(2, 2);
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A zero direction stays zero instead of being divided by zero.
        if (len > 0) dx /= len, dy /= len, dz /= len;
        // Stored negated, so that it points from the surface towards the light. With an identity
        // view, direction 0,-2,0 ends up as 0,1,0.
        b.lightDirection[i][0] = -dx, b.lightDirection[i][1] = -dy, b.lightDirection[i][2] = -dz;
        b.lightAttenuation[i][0] = l.Attenuation0;
        b.lightAttenuation[i][1] = l.Attenuation1;
        b.lightAttenuation[i][2] = l.Attenuation2;
    }
    ColorToFloats(renderStates_[RS_FOGCOLOR], b.fogColor);
    // Render states are 32-bit integers; those that hold floats carry the bit pattern, so they are
    // reinterpreted rather than converted.
    const float start = BitsFloat(renderStates_[RS_FOGSTART]);
    const float end = BitsFloat(renderStates_[RS_FOGEND]);
    b.fogParams[0] = start;
    b.fogParams[1] = end;
    // The reciprocal spares the shader a division. Start 10 and end 60 give 0.02; with equal
    // values the huge factor stands in for a division by zero and makes the fog a hard step.
    b.fogParams[2] = end != start ? 1.0f / (end - start) : 1e30f;
    // Fog runs on the eye distance w with a perspective projection, on depth z with an affine one.
    b.fogParams[3] =
        (projection_(0, 3) != 0 || projection_(1, 3) != 0 || projection_(2, 3) != 0 || projection_(3, 3) != 1)
            ? 1.0f
            : 0.0f;
    ColorToFloats(renderStates_[RS_TEXTUREFACTOR], b.textureFactor);
    // The four matrix entries are read as consecutive states, so TSS_BUMPENVMAT00 and the three
    // after it must stay adjacent.
    for (int t = 0; t < kTextureStages; ++t)
        for (int k = 0; k < 4; ++k) b.bumpMatrix[t][k] = BitsFloat(stageStates_[t][TSS_BUMPENVMAT00 + k]);
    // Zero means no test, both when it is off and when AlphaTestMatters finds it changes nothing.
    // Otherwise the function number goes up, capped at 8, with the reference as an integer from 0
    // to 255.
    b.alphaTest[0] =
        AlphaTestMatters() ? std::int32_t(std::min<std::uint32_t>(renderStates_[RS_ALPHAFUNC], 8)) : 0;
    b.alphaTest[1] = std::int32_t(renderStates_[RS_ALPHAREF] & 0xFF);
    if (es_) {
        // Half a pixel right and down (clip y is already negated), as the 4.5 viewport does.
        b.pixelShift[0] = viewport_.Width ? 1.0f / float(viewport_.Width) : 0.0f;
        b.pixelShift[1] = viewport_.Height ? 1.0f / float(viewport_.Height) : 0.0f;
        b.pixelShift[2] = esClipControl_ ? 0.0f : 1.0f;
        EsBufferData(fixedBlock_, sizeof b, &b);
    } else {
        // Replacing the whole store, rather than writing into it, lets the driver keep the old
        // bytes for draws still under way.
        glNamedBufferData(fixedBlock_, sizeof b, &b, GL_STREAM_DRAW);
    }
    dirty_ &= ~kDirtyFixedBlock;
}

unsigned Device::FixedVertexShader() {
    // After a failed compile fixedVs_ is 0, so the key is built again on each call, but the cached
    // 0 is found below and nothing is recompiled.
    if (!(dirty_ & kDirtyVertexKey) && fixedVs_) return fixedVs_;
    // The raw bytes of this struct are the cache key, and the generated text depends on it alone.
    // Anything new that changes the text must be a field here, and the states behind it must mark
    // kDirtyVertexKey.
    FixedVertexKey k;
    const std::uint32_t* rs = renderStates_;
    k.hasNormal = (fvf_ & FVF_NORMAL) != 0;
    k.hasDiffuse = (fvf_ & FVF_DIFFUSE) != 0;
    k.hasSpecular = (fvf_ & 0x080) != 0;
    k.texSets = std::uint8_t(std::min<std::uint32_t>((fvf_ & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 5));
    k.lighting = rs[RS_LIGHTING] != 0;
    k.specular = rs[RS_SPECULARENABLE] != 0;
    k.normalize = rs[RS_NORMALIZENORMALS] != 0;
    k.localViewer = rs[RS_LOCALVIEWER] != 0;
    k.colorVertex = rs[RS_COLORVERTEX] != 0;
    k.diffuseSource = std::uint8_t(std::min<std::uint32_t>(rs[RS_DIFFUSEMATERIALSOURCE], 3));
    k.ambientSource = std::uint8_t(std::min<std::uint32_t>(rs[RS_AMBIENTMATERIALSOURCE], 3));
    k.specularSource = std::uint8_t(std::min<std::uint32_t>(rs[RS_SPECULARMATERIALSOURCE], 3));
    k.emissiveSource = std::uint8_t(std::min<std::uint32_t>(rs[RS_EMISSIVEMATERIALSOURCE], 3));
    k.flat = rs[RS_SHADEMODE] == SHADE_FLAT;
    // Light types enter the key only when lighting is on, so changing lights while it is off makes
    // no extra stages. A disabled light is 0, a directional one 3 and any other kind 1.
    if (k.lighting)
        for (int i = 0; i < kLights; ++i)
            k.lightType[i] = lightEnabled_[i] ? (lights_[i].Type == LIGHT_DIRECTIONAL ? 3 : 1) : 0;
    for (int t = 0; t < kTextureStages; ++t) {
        const std::uint32_t tci = stageStates_[t][TSS_TEXCOORDINDEX];
        // The high half of the state selects generated coordinates and the low half the coordinate
        // set. 0x00020001 gives generation mode 2 and set 1; a mode above 4 is treated as none.
        const std::uint32_t gen = tci >> 16;
        k.texGen[t] = std::uint8_t(gen <= 4 ? gen : 0);
        k.texIndex[t] = std::uint8_t(std::min<std::uint32_t>(tci & 0xFFFF, 8));
        const std::uint32_t ttff = stageStates_[t][TSS_TEXTURETRANSFORMFLAGS];
        const std::uint32_t count = ttff & 0xFF;
        k.texTransform[t] = std::uint8_t(count <= 4 ? count : 0);
        // Projection is honoured only together with a valid transform count, so the flag alone has
        // no effect.
        k.texProjected[t] = (ttff & TTFF_PROJECTED) && k.texTransform[t] > 0;
    }
    // Built with an explicit length, because the bytes contain zeros that would end a C string.
    vertexKey_.assign(reinterpret_cast<const char*>(&k), sizeof k);
    dirty_ &= ~kDirtyVertexKey;
    auto it = fixedVertex_.find(vertexKey_);
    if (it != fixedVertex_.end()) return fixedVs_ = it->second;
    std::string log;
    const unsigned s = es_ ? CompileEsStage(GL_VERTEX_SHADER, FixedVertexEs(k), &log)
                           : CompileGlStage(GL_VERTEX_SHADER, FixedVertexGlsl(k), &log);
    if (!s) std::fprintf(stderr, "opdemo: fixed-function vertex stage does not compile:\n%s\n", log.c_str());
    ++generatedShaders_;
    // A failure is stored as 0 too, so its message is printed once for each key and not on every
    // draw.
    fixedVertex_[vertexKey_] = s;
    return fixedVs_ = s;
}

unsigned Device::FixedPixelShader() {
    if (!(dirty_ & kDirtyPixelKey) && fixedPs_) return fixedPs_;
    FixedPixelKey k;
    const std::uint32_t* rs = renderStates_;
    for (int t = 0; t < kTextureStages; ++t) {
        const std::uint32_t* st = stageStates_[t];
        // The chain ends at the first stage that is disabled or has an operation out of range;
        // stages after it are ignored even if they are set up.
        if (st[TSS_COLOROP] == TOP_DISABLE || st[TSS_COLOROP] == 0 || st[TSS_COLOROP] > 26) break;
        FixedStageKey& s = k.stage[t];
        s.colorOp = std::uint8_t(st[TSS_COLOROP]);
        s.colorArg1 = std::uint8_t(st[TSS_COLORARG1] & 0x3F);
        s.colorArg2 = std::uint8_t(st[TSS_COLORARG2] & 0x3F);
        s.alphaOp = std::uint8_t(std::min<std::uint32_t>(st[TSS_ALPHAOP], 255));
        s.alphaArg1 = std::uint8_t(st[TSS_ALPHAARG1] & 0x3F);
        s.alphaArg2 = std::uint8_t(st[TSS_ALPHAARG2] & 0x3F);
        Texture* tex = textures_[t];
        s.hasTexture = tex && tex->pool_ != POOL_SYSTEMMEM && tex->pool_ != POOL_SCRATCH;
        // Counts the stages reached so far. If stage 0 is disabled the loop ends before this line
        // and the count keeps its initial value.
        k.stageCount = std::uint8_t(t + 1);
    }
    // The generated stage computes fog only for the linear table mode; other modes give no fog.
    k.fog = rs[RS_FOGENABLE] && rs[RS_FOGTABLEMODE] == FOG_LINEAR;
    k.specular = rs[RS_SPECULARENABLE] != 0;
    k.flat = rs[RS_SHADEMODE] == SHADE_FLAT;
    // This makes the key depend on the blend states, depth writes and target format as well as on
    // the alpha states, so changing one of those has to mark kDirtyPixelKey.
    k.alphaTest = AlphaTestMatters();
    k.normalisedTarget = renderTarget_ && !IsFloatFormat(renderTarget_->owner_->format_);
    // The mask of outputs the vertex stage writes. The fixed vertex stage counts as writing them
    // all.
    const std::uint32_t written = vertexShader_ ? vertexShader_->outputs_ : ~0u;
    // Split into bytes from the lowest up: 0x00000103 becomes 3, 1, 0, 0.
    for (int i = 0; i < 4; ++i) k.written[i] = std::uint8_t(written >> (8 * i));
    pixelKey_.assign(reinterpret_cast<const char*>(&k), sizeof k);
    dirty_ &= ~kDirtyPixelKey;
    auto it = fixedPixel_.find(pixelKey_);
    if (it != fixedPixel_.end()) return fixedPs_ = it->second;
    std::string log;
    const unsigned s = es_ ? CompileEsStage(GL_FRAGMENT_SHADER, FixedPixelEs(k), &log)
                           : CompileGlStage(GL_FRAGMENT_SHADER, FixedPixelGlsl(k), &log);
    if (!s) std::fprintf(stderr, "opdemo: fixed-function pixel stage does not compile:\n%s\n", log.c_str());
    ++generatedShaders_;
    fixedPixel_[pixelKey_] = s;
    return fixedPs_ = s;
}

unsigned Device::ProgramFor(unsigned vs, unsigned ps) {
    // Both names fit side by side without overlap: vertex stage 5 with pixel stage 9 gives
    // 0x0000000500000009.
    const std::uint64_t key = (std::uint64_t(vs) << 32) | ps;
    auto it = programs_.find(key);
    if (it != programs_.end()) return it->second;
    unsigned p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, ps);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
        std::string log(std::max(len, 1), '\0');
        glGetProgramInfoLog(p, len, nullptr, log.data());
        std::fprintf(stderr, "opdemo: programs do not link:\n%s\n", log.c_str());
        glDeleteProgram(p);
        p = 0;  // remembered, so a failing pair is not relinked on every draw
    } else {
        // A linked program no longer needs its stages. While attached, a deleted shader would live
        // on until the program went too.
        glDetachShader(p, vs);
        glDetachShader(p, ps);
        // Both paths return the mask of units the program reads, which PrepareDraw uses to find a
        // depth texture that is being sampled.
        programSamplers_[p] = es_ ? EsBindProgram(p, vs, ps) : ActiveSamplerUnits(p);
    }
    programs_[key] = p;
    return p;
}

// ---------------------------------------------------------------- compiled programs

unsigned Device::CompileGlStage(unsigned kind, const std::string& source, std::string* log) {
    return CompileStage(kind, source, log);
}

std::unique_ptr<Shader> Device::CreateVertexShader(const ShaderCode& code, std::string* error) {
    return CreateShader(ShaderStage::kVertex, code, error);
}

std::unique_ptr<Shader> Device::CreatePixelShader(const ShaderCode& code, std::string* error) {
    return CreateShader(ShaderStage::kPixel, code, error);
}

std::unique_ptr<Shader> Device::CreateShader(ShaderStage stage, const ShaderCode& code, std::string* error) {
    // The nullptr returned here becomes the empty result of the function, so one statement both
    // reports the reason and leaves.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (code.stage != stage) return fail("program is for the other stage");
    // The upper bound also limits how much UploadConstants writes into its scratch block.
    if (code.blockSize < 0 || code.blockSize > 65536) return fail("constant block too large");
    const unsigned kind = stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    std::string log;
    std::unique_ptr<Shader> sh(new Shader);
    if (es_) {
        // The ES form made ahead of time (the web page) or here.
        EsProgram made;
        // Conversion is done only when the code brings no ES form of its own; made stays unused
        // otherwise.
        if (!code.hasEs && !MakeEsProgram(code, &made, &log)) return fail(log);
        const EsProgram& es = code.hasEs ? code.es : made;
        if (!es.error.empty()) return fail(es.error);
        sh->gl_ = CompileEsStage(kind, es.main, &log);
        // Without a separate text for the alpha test the main one stands in, so ProgramPixelShader
        // always has something to compile.
        sh->alphaTestEs_ = es.alphaTest.text.empty() ? es.main : es.alphaTest;
        sh->outputs_ = es.outputs;
    } else {
        ProgramText text;
        if (!MakeProgramText(code, &text, &log)) return fail(log);
        sh->gl_ = CompileGlStage(kind, text.main, &log);
        // Only the source is kept. The variant is compiled the first time a draw needs it, as many
        // programs never run with the alpha test.
        sh->alphaTestSource_ = std::move(text.alphaTest);
        sh->outputs_ = text.outputs;
    }
    if (!sh->gl_) return fail(log);
    // Set once the stage has compiled. Before that a failure destroys a shader without a device,
    // for which the destructor does nothing.
    sh->device_ = this;
    sh->stage_ = stage;
    sh->constants_ = code.constants;
    sh->blockSize_ = code.blockSize;
    // The set holds bare pointers and does not own them; the caller does. RestoreContents uses it
    // to tell whether a saved shader still exists.
    shaderSet_.insert(sh.get());
    return sh;
}

Shader::~Shader() {
    if (!device_) return;
    // Comes before the deletes, so the device drops its references while GL cannot yet have given
    // these names to a new shader.
    device_->Forget(this);
    glDeleteShader(gl_);
    // After a failed variant both fields hold the same name, which must be deleted only once.
    if (glAlphaTest_ && glAlphaTest_ != gl_) glDeleteShader(glAlphaTest_);
}

// A test that discards only pixels whose alpha rounds to 0, under source-alpha blending into an
// 8-bit target without depth writes, changes no pixel: what it discards would blend in with a
// weight below half a step of the target, which rounds away. Leaving it out spares such draws
// (the usual way slots and images are laid over the screen) the per-pixel test and its discard.
bool Device::AlphaTestMatters() const {
    const auto& rs = renderStates_;
    if (!rs[RS_ALPHATESTENABLE]) return false;
    // The reference is compared as an 8-bit value, so higher bits are dropped.
    const std::uint32_t ref = rs[RS_ALPHAREF] & 0xFF;
    // At least 1 and greater than 0 are the same test on whole values from 0 to 255. With a
    // reference of 2, alpha 1 would be discarded although it still adds 1/255 of the source, so
    // the test has to stay.
    const bool discardsOnlyZero =
        (rs[RS_ALPHAFUNC] == CMP_GREATEREQUAL && ref == 1) || (rs[RS_ALPHAFUNC] == CMP_GREATER && ref == 0);
    const bool sourceAlphaBlend = rs[RS_ALPHABLENDENABLE] && rs[RS_SRCBLEND] == BLEND_SRCALPHA &&
                                  rs[RS_DESTBLEND] == BLEND_INVSRCALPHA && rs[RS_BLENDOP] == BLENDOP_ADD;
    // A float target could keep a contribution this small, so the shortcut holds for these two
    // formats only.
    const bool eightBitTarget = renderTarget_ && (renderTarget_->owner_->format_ == FMT_A8R8G8B8 ||
                                                  renderTarget_->owner_->format_ == FMT_X8R8G8B8);
    // With depth writes on, a discarded pixel also leaves the depth buffer alone, which would
    // change later draws; the test then stays.
    return !(discardsOnlyZero && sourceAlphaBlend && eightBitTarget && !rs[RS_ZWRITEENABLE]);
}

unsigned Device::ProgramPixelShader() {
    Shader* s = pixelShader_;
    if (!AlphaTestMatters()) return s->gl_;
    if (!s->glAlphaTest_) {
        std::string log;
        s->glAlphaTest_ = es_ ? CompileEsStage(GL_FRAGMENT_SHADER, s->alphaTestEs_, &log)
                              : CompileGlStage(GL_FRAGMENT_SHADER, s->alphaTestSource_, &log);
        if (!s->glAlphaTest_) {
            std::fprintf(stderr, "opdemo: pixel program with alpha test does not compile:\n%s\n",
                         log.c_str());
            // Falls back to the program without the test, so a failing variant is reported once
            // and not compiled again on each draw.
            s->glAlphaTest_ = s->gl_;
        }
    }
    return s->glAlphaTest_;
}

int Device::SetVertexShader(Shader* shader) {
    if (shader && (shader->stage_ != ShaderStage::kVertex || !shader->device_)) return D3DERR_INVALIDCALL;
    const std::uint32_t before = vertexShader_ ? vertexShader_->outputs_ : ~0u;
    const std::uint32_t after = shader ? shader->outputs_ : ~0u;
    // Null stands for the fixed stage, whose mask is all ones. The key is marked only when the
    // masks differ, so switching between programs with equal outputs keeps the generated pixel
    // stage.
    if (before != after) dirty_ |= kDirtyPixelKey;  // the fixed pixel stage reads what is written
    vertexShader_ = shader;
    return D3D_OK;
}

int Device::SetPixelShader(Shader* shader) {
    if (shader && (shader->stage_ != ShaderStage::kPixel || !shader->device_)) return D3DERR_INVALIDCALL;
    // No mark is needed: PrepareDraw compares stage names on each draw, and UploadConstants
    // compares the shader its block was filled for.
    pixelShader_ = shader;
    return D3D_OK;
}

int Device::SetConstants(ShaderStage stage, int kind, std::uint32_t start, const void* data,
                         std::uint32_t count) {
    // The kind is 0 for float, 1 for int and 2 for bool registers. The device holds one set of
    // files per stage, shared by all shaders of that stage, so values outlive a change of shader.
    RegisterFiles& r = registers_[stage == ShaderStage::kVertex ? 0 : 1];
    const std::uint32_t limit =
        kind == 0
            ? std::uint32_t(stage == ShaderStage::kVertex ? kFloatRegistersVertex : kFloatRegistersPixel)
            : std::uint32_t(kind == 1 ? kIntRegisters : kBoolRegisters);
    // Written as a subtraction because start + count could wrap around; the test before it keeps
    // limit - start from going below zero. With a limit of 16, start 15 and count 2 fail as 2 is
    // more than 1. A refused call writes nothing.
    if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t reg = start + i;
        // Each register written gets its own higher number, so UploadConstants can tell which of
        // two files was written last. A stamp of 0 means never written.
        ++stamp_;
        if (kind == 0) {
            std::memcpy(r.f[reg], static_cast<const float*>(data) + 4 * i, 16);
            r.fStamp[reg] = stamp_;
        } else if (kind == 1) {
            std::memcpy(r.i[reg], static_cast<const int*>(data) + 4 * i, 16);
            r.iStamp[reg] = stamp_;
        } else {
            // A bool register takes one int from the data, where the float and int kinds take four
            // values each.
            r.b[reg] = static_cast<const int*>(data)[i];
            r.bStamp[reg] = stamp_;
        }
    }
    r.dirty = true;
    return D3D_OK;
}

int Device::SetVertexShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kVertex, 0, start, data, count);
}
int Device::SetVertexShaderConstantI(std::uint32_t start, const int* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kVertex, 1, start, data, count);
}
int Device::SetVertexShaderConstantB(std::uint32_t start, const int* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kVertex, 2, start, data, count);
}
int Device::SetPixelShaderConstantF(std::uint32_t start, const float* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kPixel, 0, start, data, count);
}
int Device::SetPixelShaderConstantI(std::uint32_t start, const int* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kPixel, 1, start, data, count);
}
int Device::SetPixelShaderConstantB(std::uint32_t start, const int* data, std::uint32_t count) {
    return SetConstants(ShaderStage::kPixel, 2, start, data, count);
}
void Device::SetConstantF(ShaderStage stage, int start, const float* data, int count) {
    // Negative values are dropped here, as the casts would turn them into huge unsigned ones. The
    // result of the call is not passed on, so a range that is too large is ignored silently.
    if (start >= 0 && count >= 0) SetConstants(stage, 0, std::uint32_t(start), data, std::uint32_t(count));
}
void Device::SetConstantI(ShaderStage stage, int start, const int* data, int count) {
    if (start >= 0 && count >= 0) SetConstants(stage, 1, std::uint32_t(start), data, std::uint32_t(count));
}
void Device::SetConstantB(ShaderStage stage, int start, const int* data, int count) {
    if (start >= 0 && count >= 0) SetConstants(stage, 2, std::uint32_t(start), data, std::uint32_t(count));
}

void Device::UploadConstants(ShaderStage stage) {
    const int si = stage == ShaderStage::kVertex ? 0 : 1;
    RegisterFiles& r = registers_[si];
    Shader* sh = si == 0 ? vertexShader_ : pixelShader_;
    // A change of shader forces an upload even when no register changed, because each shader lays
    // its constants out differently in the same GL block.
    if (!r.dirty && r.uploadedFor == sh) return;
    r.dirty = false;
    r.uploadedFor = sh;
    const int size = sh->blockSize_;
    // A program without constants counts as uploaded, and the GL block keeps its earlier bytes.
    if (size <= 0) return;
    const int floatLimit = si == 0 ? kFloatRegistersVertex : kFloatRegistersPixel;
    std::uint8_t* block = blockScratch_.data();
    // Cleared first, so that gaps and registers outside their file read as zero rather than as the
    // previous shader's values.
    std::memset(block, 0, size_t(size));
    for (const ShaderConstant& c : sh->constants_) {
        if (c.set == RegisterSet::kSampler || c.blockOffset < 0) continue;
        for (int k = 0; k < c.registerCount; ++k) {
            const int reg = c.registerIndex + k;
            // Each register fills one 16-byte slot. Offset 32 with k at 2 starts at 64 and ends at
            // 80, so it fits a block of 80 bytes but not a smaller one. The 64-bit sum cannot
            // overflow.
            const std::int64_t at = std::int64_t(c.blockOffset) + 16 * std::int64_t(k);
            if (reg < 0 || at + 16 > size) break;
            std::uint8_t* slot = block + at;
            const bool hasFloat = reg < floatLimit;
            // Float constants come from the float file only; a register past its end leaves the
            // slot zero.
            if (c.type == ConstantType::kFloat) {
                if (hasFloat) std::memcpy(slot, r.f[reg], 16);
                continue;
            }
            // Int and bool slots take the most recent write to their register from either file.
            int v[4] = {0, 0, 0, 0};
            const std::uint64_t fs = hasFloat ? r.fStamp[reg] : 0;
            if (c.type == ConstantType::kInt) {
                const std::uint64_t is = reg < kIntRegisters ? r.iStamp[reg] : 0;
                // An int written at stamp 7 loses to a float written at 9, and 2.7 is then stored
                // as 2. On a tie, when neither was written, the float file is read. The clamp
                // keeps the conversion inside the range of int.
                if (is > fs)
                    std::memcpy(v, r.i[reg], 16);
                else if (hasFloat)
                    for (int j = 0; j < 4; ++j)
                        v[j] = static_cast<int>(std::trunc(std::clamp(r.f[reg][j], -2.1e9f, 2.1e9f)));
            } else {
                const std::uint64_t bs = reg < kBoolRegisters ? r.bStamp[reg] : 0;
                // A bool fills all four components with 0 or 1. Taken from the float file, each
                // component is cut to a whole number first, so 0.5 counts as false and -1.5 as
                // true.
                if (bs > fs)
                    v[0] = v[1] = v[2] = v[3] = r.b[reg] != 0;
                else if (hasFloat)
                    for (int j = 0; j < 4; ++j) v[j] = static_cast<int>(std::trunc(r.f[reg][j])) != 0;
            }
            std::memcpy(slot, v, 16);
        }
    }
    // The whole block is replaced under the same GL name, so its binding point needs no change.
    if (es_)
        EsBufferData(constantBlock_[si], std::uint64_t(size), block);
    else
        glNamedBufferData(constantBlock_[si], size, block, GL_STREAM_DRAW);
}

}  // namespace gfx

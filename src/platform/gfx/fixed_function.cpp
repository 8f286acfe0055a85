/*
 * Builds the GLSL text of a vertex and a pixel stage by appending statements: the key decides
 * which lines exist, while the values they use are read at run time from the uniform block opd.
 * One builder per stage serves both GLSL versions; a Dialect supplies the version line, block,
 * inputs, varyings and samplers, and for ES also records what has to be bound by name. The two
 * stages meet at varying locations, 0 to 7 for texture coordinates and 16 and 17 for colours, so
 * the pixel key's written bits must agree with the outputs of the vertex stage it is linked to.
 */
#include "platform/gfx/fixed_function.h"

#include <string>

#include "platform/gfx/d3d_types.h"

namespace gfx {

namespace {

std::string N(int i) {
    return std::to_string(i);
}

}  // namespace

namespace {

// The members of the block, from its opening brace to its instance name.
constexpr const char* kFixedBlockBody =
           " {\n"
           "    mat4 worldView;\n"
           "    mat4 worldViewProj;\n"
           "    mat4 normalMatrix;\n"
           "    mat4 textureMatrix[8];\n"
           "    vec4 matDiffuse, matAmbient, matSpecular, matEmissive;\n"
           "    vec4 matPower;\n"
           "    vec4 globalAmbient;\n"
           "    vec4 lightDiffuse[8];\n"
           "    vec4 lightSpecular[8];\n"
           "    vec4 lightAmbient[8];\n"
           "    vec4 lightPosition[8];\n"
           "    vec4 lightDirection[8];\n"
           "    vec4 lightAttenuation[8];\n"
           "    vec4 fogColor;\n"
           "    vec4 fogParams;\n"
           "    vec4 textureFactor;\n"
           "    vec4 bumpMatrix[8];\n"
           "    ivec4 alphaTest;\n"
           "    vec4 pixelShift;\n"
           "} opd;\n";

// How a generated stage declares what GLSL 4.30 and GLSL ES 3.00 declare differently (glsl_es.h
// says why each ES form is as it is): with `es` set the ES forms, and the names the device binds
// after linking are collected in it.
struct Dialect {
    // Not owned. The methods are const yet append to the stage it points to, so that object must
    // outlive the Dialect, and a second call of Block for one stage would record the block twice.
    EsStage* es = nullptr;

    std::string Version() const { return es ? kEsPrologue : "#version 430 core\n"; }
    std::string Block() const {
        if (!es) return FixedBlockGlsl();
        // GLSL ES 3.00 accepts no binding qualifier on a uniform block, so the number the 4.30
        // text carries is recorded beside the block's name instead.
        es->blocks.push_back({"OpdFixed", kFixedBlockBinding});
        return std::string("layout(std140) uniform OpdFixed") + kFixedBlockBody;
    }
    std::string Input(int location, const std::string& type, const std::string& name) const {
        const std::string at = "layout(location = " + N(location) + ") ";
        if (es && (location == 2 || location == 11)) {  // colours arrive as B, G, R, A bytes read as RGBA
            // The macro lets the stage body use the same name in both dialects. For location 2,
            // inDiffuse becomes (opd_bgra2.zyxw): x holds blue and z red, so the swizzle swaps
            // them and leaves green and alpha in place. The type argument is not used here, since
            // a colour is a vec4.
            const std::string v = "opd_bgra" + N(location);
            return at + "in vec4 " + v + ";\n#define " + name + " (" + v + ".zyxw)\n";
        }
        return at + "in " + type + " " + name + ";\n";
    }
    // A vec4 varying: by location in 4.30, by a name made from the location in ES.
    std::string Varying(int location, const std::string& qualifiers, const std::string& name) const {
        if (!es) return "layout(location = " + N(location) + ") " + qualifiers + " vec4 " + name + ";\n";
        // ES links varyings by name, so both stages must derive it from the location alone: oD0 in
        // the vertex stage and vD0 in the pixel stage are both macros for opd_v16.
        const std::string v = "opd_v" + N(location);
        return qualifiers + " vec4 " + v + ";\n#define " + name + " " + v + "\n";
    }
    std::string Sampler(int unit, const std::string& name) const {
        if (!es) return "layout(binding = " + N(unit) + ") uniform sampler2D " + name + ";\n";
        // The unit equals the texture stage number in both dialects; ES 3.00 cannot state it in
        // the text, so it is stored with the sampler's name.
        es->samplers.push_back({name, unit});
        return "uniform sampler2D " + name + ";\n";
    }
};

}  // namespace

// The static string is built on the first call and lives until the program ends, which keeps the
// returned pointer valid. The literal 2 must stay equal to kFixedBlockBinding, which the ES path
// records instead.
const char* FixedBlockGlsl() {
    static const std::string text = std::string("layout(std140, binding = 2) uniform OpdFixed") + kFixedBlockBody;
    return text.c_str();
}

// The argument is pasted in front of ".a", so it must be a name or a parenthesised expression. An
// alpha of 0.5 becomes floor(127.5 + 0.5) = 128, so against a reference of 128 function 7 passes
// and function 5 discards. Function 0 skips the test, and a value without its own case passes. The
// helper variables sit inside the if block and do not leak into the caller's scope.
std::string AlphaTestGlsl(const std::string& colour) {
    // The reference is an 8-bit value; the pixel's alpha is compared at the same precision.
    return "    if (opd.alphaTest.x != 0) {\n"
           "        int a = int(floor(clamp(" +
           colour +
           ".a, 0.0, 1.0) * 255.0 + 0.5));\n"
           "        int r = opd.alphaTest.y;\n"
           "        bool pass;\n"
           "        switch (opd.alphaTest.x) {\n"
           "            case 1: pass = false; break;\n"
           "            case 2: pass = a < r; break;\n"
           "            case 3: pass = a == r; break;\n"
           "            case 4: pass = a <= r; break;\n"
           "            case 5: pass = a > r; break;\n"
           "            case 6: pass = a != r; break;\n"
           "            case 7: pass = a >= r; break;\n"
           "            default: pass = true; break;\n"
           "        }\n"
           "        if (!pass) discard;\n"
           "    }\n";
}

namespace {

// Emits declarations first, then position, normal, colours or lighting, and last the eight texture
// coordinate outputs. Later text relies on the names P (camera-space position), Nrm, vD and vS
// declared earlier in main, so the order of the sections matters.
std::string VertexStage(const FixedVertexKey& k, const Dialect& d) {
    // Flat shading applies to the two colours and not to the texture coordinates. PixelStage makes
    // the same choice from its own key, and ES refuses to link when the qualifiers differ, so both
    // keys must carry the same flag.
    const std::string out = k.flat ? "flat out" : "out";
    std::string s = d.Version();
    s += d.Block();
    s += d.Input(0, "vec3", "inPosition");
    if (k.hasNormal) s += d.Input(1, "vec3", "inNormal");
    if (k.hasDiffuse) s += d.Input(2, "vec4", "inDiffuse");
    if (k.hasSpecular) s += d.Input(11, "vec4", "inSpecular");
    // Eight sets fill locations 3 to 10, which is why the specular colour sits at 11.
    for (int t = 0; t < k.texSets; ++t) s += d.Input(3 + t, "vec2", "inTex" + N(t));
    // All ten varyings are declared and written whatever the key holds, so a pixel stage may read
    // any of them.
    s += d.Varying(16, out, "oD0");
    s += d.Varying(17, out, "oD1");
    for (int t = 0; t < 8; ++t) s += d.Varying(t, "out", "oT" + N(t));
    s += "void main() {\n";
    s += "    vec4 pos = vec4(inPosition, 1.0);\n";
    s += "    gl_Position = opd.worldViewProj * pos;\n";
    s += kFlipClipY;
    s += "    vec3 P = (opd.worldView * pos).xyz;\n";
    if (k.hasNormal) {
        s += "    vec3 Nrm = mat3(opd.normalMatrix) * inNormal;\n";
        // The length check avoids normalising a zero vector, whose result is undefined.
        if (k.normalize) s += "    if (dot(Nrm, Nrm) > 0.0) Nrm = normalize(Nrm);\n";
    } else {
        // With a zero normal each light's dot product is 0, so lit vertices without normals
        // receive just the emissive and ambient terms.
        s += "    vec3 Nrm = vec3(0.0);\n";
    }
    s += std::string("    vec4 vD = ") + (k.hasDiffuse ? "inDiffuse" : "vec4(1.0)") + ";\n";
    s += std::string("    vec4 vS = ") + (k.hasSpecular ? "inSpecular" : "vec4(0.0)") + ";\n";
    if (k.lighting) {
        // Colour sources: the vertex colour when COLORVERTEX is on and the vertex has that colour,
        // else the material colour.
        auto source = [&](int src, const char* material) -> std::string {
            if (k.colorVertex && src == MCS_COLOR1 && k.hasDiffuse) return "inDiffuse";
            if (k.colorVertex && src == MCS_COLOR2 && k.hasSpecular) return "inSpecular";
            return std::string("opd.") + material;
        };
        s += "    vec4 Cd = " + source(k.diffuseSource, "matDiffuse") + ";\n";
        s += "    vec4 Ca = " + source(k.ambientSource, "matAmbient") + ";\n";
        s += "    vec4 Cs = " + source(k.specularSource, "matSpecular") + ";\n";
        s += "    vec4 Ce = " + source(k.emissiveSource, "matEmissive") + ";\n";
        s += "    vec3 amb = opd.globalAmbient.rgb, dif = vec3(0.0), spe = vec3(0.0);\n";
        // Direction from the vertex to the viewer. Without a local viewer it is the constant -z,
        // as for a viewer infinitely far away; a vertex exactly at the eye uses the same constant
        // because it has no direction.
        s += "    vec3 toEye = ";
        s += k.localViewer ? "dot(P, P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n"
                           : "vec3(0.0, 0.0, -1.0);\n";
        for (int i = 0; i < 8; ++i) {
            // A light that is off emits no code, so turning one on or off needs another key.
            if (k.lightType[i] == 0) continue;
            const std::string I = N(i);
            // The braces give each light its own scope, so L, att and nl can be declared again for
            // the next one.
            s += "    {\n";
            if (k.lightType[i] == LIGHT_DIRECTIONAL) {
                s += "        vec3 L = opd.lightDirection[" + I + "].xyz;\n";
                s += "        float att = 1.0;\n";
            } else {
                s += "        vec3 L = opd.lightPosition[" + I + "].xyz - P;\n";
                s += "        float d = length(L);\n";
                s += "        L = d > 0.0 ? L / d : vec3(0.0);\n";
                s += "        vec3 ac = opd.lightAttenuation[" + I + "].xyz;\n";
                // Beyond the range in lightPosition.w the light contributes nothing. Coefficients
                // (1, 0, 0.5) at distance 2 give 1 / (1 + 0 + 2), a third; the 1e-20 floor
                // prevents division by zero when all three are 0.
                s += "        float att = d > opd.lightPosition[" + I +
                     "].w ? 0.0 : 1.0 / max(ac.x + ac.y * d + ac.z * d * d, 1e-20);\n";
            }
            // Added before the facing test, so surfaces turned away from the light still receive
            // its ambient part.
            s += "        amb += opd.lightAmbient[" + I + "].rgb * att;\n";
            s += "        float nl = dot(Nrm, L);\n";
            s += "        if (nl > 0.0) {\n";
            s += "            dif += opd.lightDiffuse[" + I + "].rgb * (nl * att);\n";
            if (k.specular) {
                s += "            vec3 H = normalize(L + toEye);\n";
                s += "            float nh = max(dot(Nrm, H), 0.0);\n";
                // pow(0, 0) is undefined in GLSL, so a power of 0 is written out as the constant
                // 1.
                s += "            float p = opd.matPower.x > 0.0 ? pow(nh, opd.matPower.x) : 1.0;\n";
                s += "            spe += opd.lightSpecular[" + I + "].rgb * (p * att);\n";
            }
            s += "        }\n";
            s += "    }\n";
        }
        // Alpha is taken from the diffuse source alone and is not changed by the lights.
        s += "    oD0 = clamp(vec4(Ce.rgb + Ca.rgb * amb + Cd.rgb * dif, Cd.a), 0.0, 1.0);\n";
        s += "    oD1 = clamp(vec4(Cs.rgb * spe, Cs.a), 0.0, 1.0);\n";
    } else {
        s += "    oD0 = vD;\n";
        s += "    oD1 = vS;\n";
    }
    // Modes 3 and 4 both read R, so it is declared once ahead of the loop, and left out when no
    // stage needs it.
    const bool needReflection = [&] {
        for (int t = 0; t < 8; ++t)
            if (k.texGen[t] >= 3) return true;
        return false;
    }();
    if (needReflection)
        s += "    vec3 R = reflect(dot(P, P) > 0.0 ? normalize(P) : vec3(0.0, 0.0, 1.0), Nrm);\n";
    for (int t = 0; t < 8; ++t) {
        const std::string T = N(t);
        std::string in;  // the coordinates entering the texture transform
        // The same coordinates for a stage without a transform. A two-component set is stored as
        // (u, v, 0, 1) here but enters the matrix as (u, v, 1, 0), so that the matrix's third row
        // acts as the translation.
        std::string plain;
        switch (k.texGen[t]) {
            case 1:
                in = plain = "vec4(Nrm, 1.0)";
                break;
            case 2:
                in = plain = "vec4(P, 1.0)";
                break;
            case 3:
                in = plain = "vec4(R, 1.0)";
                break;
            case 4:
                // Sphere map of the reflection vector, for a camera looking along +z with v down.
                s += "    float m" + T + " = 2.0 * length(vec3(R.xy, R.z - 1.0));\n";
                // R = (1, 0, 0) gives m = 2 * sqrt(2), about 2.83, and u = 1 / 2.83 + 0.5, about
                // 0.85. R = (0, 0, 1) makes m zero, and the guard then picks the centre of the
                // map.
                s += "    vec2 sm" + T + " = m" + T + " > 0.0 ? vec2(R.x, -R.y) / m" + T +
                     " + 0.5 : vec2(0.5);\n";
                in = "vec4(sm" + T + ", 1.0, 0.0)";
                plain = "vec4(sm" + T + ", 0.0, 1.0)";
                break;
            default: {
                const int set = k.texIndex[t];
                // An index past the vertex's sets reads as zero coordinates, since the matching
                // inTex input was not declared.
                if (set < k.texSets) {
                    in = "vec4(inTex" + N(set) + ", 1.0, 0.0)";
                    plain = "vec4(inTex" + N(set) + ", 0.0, 1.0)";
                } else {
                    in = "vec4(0.0, 0.0, 1.0, 0.0)";
                    plain = "vec4(0.0, 0.0, 0.0, 1.0)";
                }
            }
        }
        if (k.texTransform[t] == 0) {
            s += "    oT" + T + " = " + plain + ";\n";
        } else {
            s += "    oT" + T + " = opd.textureMatrix[" + T + "] * " + in + ";\n";
            if (k.texProjected[t]) {
                // The divisor is the last component the transform produces: a count of 3 picks z,
                // 4 picks w. Only counts 1 to 4 may reach this index; 0 took the branch above. A
                // zero divisor leaves the coordinates undivided.
                const char comp = "xyzw"[k.texTransform[t] - 1];
                s += "    if (oT" + T + "." + comp + " != 0.0) oT" + T + ".xy /= oT" + T + "." + comp + ";\n";
            }
        }
    }
    // Must follow kFlipClipY: the shift is added to the already negated y, and before the flip it
    // would move the picture the other way.
    if (d.es) s += kEsVertexEnd;
    s += "}\n";
    return s;
}

// Builds one operand. Replication comes before the complement, so both together give 1 - alpha in
// every channel. Alpha operands are spread over a whole vec4 too, which lets Op use the same
// expressions for colour and alpha while the caller picks .a. The result is a single term that can
// take a swizzle.
std::string Arg(std::uint8_t arg, bool alpha, int stage) {
    std::string v;
    switch (arg & TA_SELECTMASK) {
        case TA_DIFFUSE:
            v = "diffuse";
            break;
        case TA_CURRENT:
            v = "cur";
            break;
        case TA_TEXTURE:
            v = "tex" + N(stage);
            break;
        case TA_TFACTOR:
            v = "opd.textureFactor";
            break;
        case TA_SPECULAR:
            v = "specular";
            break;
        default:
            v = "vec4(0.0)";
            break;  // TEMP (never written) and unknown arguments
    }
    if (alpha || (arg & TA_ALPHAREPLICATE)) v = "vec4(" + v + ".a)";
    if (arg & TA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    return v;
}

// The operation as a vec4 expression of a1 and a2 (colour or alpha, as the arguments were built).
std::string Op(std::uint8_t op, const std::string& a1, const std::string& a2, int stage) {
    const std::string T = N(stage);
    switch (op) {
        case TOP_SELECTARG1:
            return a1;
        case TOP_SELECTARG2:
            return a2;
        case TOP_MODULATE:
            return a1 + " * " + a2;
        case TOP_MODULATE2X:
            return "2.0 * " + a1 + " * " + a2;
        case TOP_MODULATE4X:
            return "4.0 * " + a1 + " * " + a2;
        case TOP_ADD:
            return a1 + " + " + a2;
        case TOP_ADDSIGNED:
            return a1 + " + " + a2 + " - 0.5";
        case TOP_ADDSIGNED2X:
            return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
        case TOP_SUBTRACT:
            return a1 + " - " + a2;
        case TOP_ADDSMOOTH:
            // Stays within 0..1 for inputs in that range: 0.5 and 0.5 give 0.75.
            return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case TOP_BLENDDIFFUSEALPHA:
            // mix returns its second argument at weight 1, so a2 comes first: full alpha selects
            // a1, zero alpha selects a2.
            return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
        case TOP_BLENDTEXTUREALPHA:
            return "mix(" + a2 + ", " + a1 + ", tex" + T + ".a)";
        case TOP_BLENDFACTORALPHA:
            return "mix(" + a2 + ", " + a1 + ", opd.textureFactor.a)";
        case TOP_BLENDCURRENTALPHA:
            return "mix(" + a2 + ", " + a1 + ", cur.a)";
        case TOP_MODULATEALPHA_ADDCOLOR:
            return "vec4(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, " + a1 + ".a)";
        case TOP_DOTPRODUCT3:
            // Subtracting 0.5 maps 0..1 to -0.5..0.5, and the factor 4 restores the scale: (1,
            // 0.5, 0.5) with itself gives 4 * 0.25 = 1.
            return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))";
        default:
            return "cur";  // operations this device does not offer leave the colour as it is
    }
}

// Runs the texture stages in order over the variable cur, then applies specular, fog and the alpha
// test to the result. The vertex stage's outputs are declared only where the key's written bits
// allow it.
std::string PixelStage(const FixedPixelKey& k, const Dialect& d) {
    const std::string in = k.flat ? "flat in" : "in";
    std::string s = d.Version();
    s += d.Block();
    // One bit per location, eight to a byte: location 17 is bit 1 of written[2].
    auto written = [&](int location) { return (k.written[location / 8] >> (location % 8)) & 1; };
    if (written(16)) s += d.Varying(16, in, "vD0");
    if (written(17)) s += d.Varying(17, in, "vD1");
    for (int t = 0; t < k.stageCount; ++t) {
        if (!k.stage[t].hasTexture) continue;
        const std::string T = N(t);
        if (written(t)) s += d.Varying(t, "in", "vT" + T);
        s += d.Sampler(t, "s" + T);
    }
    s += "layout(location = 0) out vec4 oColor;\n";
    s += "void main() {\n";
    s += std::string("    vec4 diffuse = ") + (written(16) ? "vD0" : "vec4(1.0)") + ";\n";
    s += std::string("    vec4 specular = ") + (written(17) ? "vD1" : "vec4(0.0)") + ";\n";
    // Makes the CURRENT argument of the first stage read the diffuse colour.
    s += "    vec4 cur = diffuse;\n";
    // A constant under the varying's name keeps the sampling line below the same whether or not
    // the vertex stage supplies coordinates.
    for (int t = 0; t < k.stageCount; ++t)
        if (k.stage[t].hasTexture && !written(t))
            s += "    const vec4 vT" + N(t) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    s += "    vec2 bump = vec2(0.0);\n";
    for (int t = 0; t < k.stageCount; ++t) {
        const FixedStageKey& st = k.stage[t];
        const std::string T = N(t);
        // A stage with no texture gives opaque white to its texture arguments.
        if (st.hasTexture) {
            s += "    vec4 tex" + T + " = texture(s" + T + ", vT" + T + ".xy + bump);\n";
        } else {
            s += "    vec4 tex" + T + " = vec4(1.0);\n";
        }
        if (st.colorOp == TOP_BUMPENVMAP) {
            // The bump map's (du, dv) displaces the next stage's coordinates through the stage's
            // bump matrix; the colour passes on unchanged.
            s += "    bump = vec2(tex" + T + ".r * opd.bumpMatrix[" + T + "].x + tex" + T +
                 ".g * opd.bumpMatrix[" + T + "].z, tex" + T + ".r * opd.bumpMatrix[" + T + "].y + tex" + T +
                 ".g * opd.bumpMatrix[" + T + "].w);\n";
            // Skips the reset below, so the offset survives until the next stage's fetch, and
            // leaves cur untouched. A matrix of (0.1, 0, 0, 0.2) with du = dv = 0.5 moves that
            // fetch by (0.05, 0.1).
            continue;
        }
        // Comes after this stage's own fetch, so an offset affects one stage and no later ones.
        s += "    bump = vec2(0.0);\n";
        s += "    {\n";
        // c and a are both computed before cur is assigned, so the alpha operation still sees the
        // previous stage's result.
        s += "        vec4 c = " +
             Op(st.colorOp, Arg(st.colorArg1, false, t), Arg(st.colorArg2, false, t), t) + ";\n";
        if (st.colorOp == TOP_DOTPRODUCT3) {
            s += "        float a = c.r;\n";  // the dot product goes to every channel, alpha too
        } else if (st.alphaOp == TOP_DISABLE || st.alphaOp == 0) {
            s += "        float a = cur.a;\n";
        } else {
            // The parentheses are needed because Op may return a bare sum: without them .a would
            // bind to the last operand only.
            s += "        float a = (" +
                 Op(st.alphaOp, Arg(st.alphaArg1, true, t), Arg(st.alphaArg2, true, t), t) + ").a;\n";
        }
        // Earlier stages keep the clamp because the next one reads their result: MODULATE2X of 0.8
        // and 0.9 gives 1.44, which must be cut to 1 first.
        const bool lastClampFree =
            t == k.stageCount - 1 && k.normalisedTarget && !k.specular && !k.fog && !k.alphaTest;
        s += lastClampFree ? "        cur = vec4(c.rgb, a);\n"
                           : "        cur = clamp(vec4(c.rgb, a), 0.0, 1.0);\n";
        s += "    }\n";
    }
    s += "    vec4 col = cur;\n";
    if (k.specular) s += "    col.rgb = clamp(col.rgb + specular.rgb, 0.0, 1.0);\n";
    if (k.fog) {
        // gl_FragCoord.w holds 1 / w, so its reciprocal is the eye distance. With start 10, end 50
        // and scale 0.025, a distance of 30 gives f = 20 * 0.025 = 0.5; f is the share of the
        // unfogged colour.
        s += "    float fd = opd.fogParams.w > 0.5 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z;\n";
        s += "    float f = clamp((opd.fogParams.y - fd) * opd.fogParams.z, 0.0, 1.0);\n";
        s += "    col.rgb = mix(opd.fogColor.rgb, col.rgb, f);\n";
    }
    // Specular and fog change rgb alone, so the alpha tested is the one the last stage left.
    if (k.alphaTest) s += AlphaTestGlsl("col");
    s += "    oColor = col;\n";
    s += "}\n";
    return s;
}

}  // namespace

std::string FixedVertexGlsl(const FixedVertexKey& key) {
    return VertexStage(key, Dialect{});
}

std::string FixedPixelGlsl(const FixedPixelKey& key) {
    return PixelStage(key, Dialect{});
}

EsStage FixedVertexEs(const FixedVertexKey& key) {
    EsStage es;
    // The builder fills the lists in es through the pointer while it assembles the text, which is
    // assigned once it returns; the Dialect is gone before es is handed back.
    es.text = VertexStage(key, Dialect{&es});
    return es;
}

EsStage FixedPixelEs(const FixedPixelKey& key) {
    EsStage es;
    es.text = PixelStage(key, Dialect{&es});
    return es;
}

}  // namespace gfx

/*
 * Holds the HLSL texts of the built-in image programs and turns them into bytecode and then into
 * device shaders. One table pairs the texts with their names and lengths, and a table row, an
 * ImageProgramId and a slot in ImagePrograms share the same index, so their orders must stay
 * equal. Compiling fills the code slots first and then builds two constant tables from them;
 * creating runs that compile step and makes the shaders from whatever code is present. A failure
 * is noted and the loop goes on, so one bad program does not stop the rest.
 */
#include "render/image_programs.h"

#include "platform/gfx/hlsl_compiler.h"

namespace render {

namespace {

// The short programs are kept exactly as they were written, one line each, with the stray ";" after
// the function and HLSL's comma operator in "float4 d=(1,1,1,1)".
constexpr char kPosterizeText[] =
    "sampler tex1: register (s0);float levels : register(c0);float cGamma : register(c1);float4 p"
    "s_main(float2 u:TEXCOORD0):color{    float4 _color = tex2D(tex1, u);    float3 tc = _color.x"
    "yz;    tc = pow(tc, cGamma);    tc = tc * levels;    tc = floor(tc);    tc = tc / levels;   "
    " tc = pow(tc,1.0/cGamma);    return float4(tc,_color.w);};";

// Goes to hue, saturation and lightness and back. U is the negated minimum, so V - U is max + min
// and V + U is max - min. The step() factors keep the term of the largest channel: pure green
// gives D.r = 2 and H = 2/6, pure red gives D.b = 6 and frac(1) = 0. Greys skip the block because
// C, the divisor, is 0. Contrast is a power on the length relative to white, so white stays put:
// grey 0.25 with Contrast 1 becomes 0.25 squared, 0.0625. The len test keeps black from dividing
// by zero.
constexpr char kHslAdjustText[] =
    "sampler tex: register (s0);\n"
    "float Hue : register(c0);\n"
    "float Saturation : register(c1);\n"
    "float Contrast : register(c2);\n"
    "float Brightness : register(c3);\n"
    "float HueCycles : register(c4);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 c = tex2D(tex, u);\n"
    "    float U = -min(c.r, min(c.g, c.b));\n"
    "    float V = max(c.r, max(c.g, c.b));\n"
    "    float L = (V - U) / 2;\n"
    "    float C = V + U;\n"
    "    float H = 0;\n"
    "    float S = 0;\n"
    "    if (C != 0)\n"
    "    {\n"
    "        float3 D = (V - c.rgb) / C;\n"
    "        D.rgb -= D.brg;\n"
    "        D.rgb += float3(2, 4, 6);\n"
    "        D.b *= step(V, c.r);\n"
    "        D.r *= step(V, c.g);\n"
    "        D.g *= step(V, c.b);\n"
    "        H = frac(max(D.r, max(D.g, D.b)) / 6);\n"
    "        S = C / (1 - abs(2 * L - 1));\n"
    "    }\n"
    "    H = frac(H + Hue) * HueCycles;\n"
    "    S = S * Saturation;\n"
    "    float h = frac(H);\n"
    "    float3 hue = saturate(float3(abs(6 * h - 3) - 1, 2 - abs(6 * h - 2), 2 - abs(6 * h - 4))"
    ");\n"
    "    float3 rgb = (hue - 0.5) * (1 - abs(2 * L - 1)) * S + L;\n"
    "    float len = length(rgb);\n"
    "    if (len > 0)\n"
    "        rgb = rgb / len * sqrt(3.0) * pow(len / sqrt(3.0), exp2(Contrast)) * exp2(Brightness"
    ");\n"
    "    return float4(rgb, c.a);\n"
    "}\n";

// The sum covers alpha as well as colour and is not clamped here; a negative a subtracts the
// second image.
constexpr char kAddScaledText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float a : register(c0);float4 ps_mai"
    "n(float2 u:TEXCOORD0):color{float4 c=tex2D(tex1,u)+a*tex2D(tex2,u);  return c;};";

// Half the difference between the image on s1 and the same image shifted by (x, y), centred on
// 0.5. Flat areas come out as 0.5, and a step from 0.2 to 0.6 gives 0.5 - 0.1 + 0.3 = 0.7. The
// offsets are in texture coordinates, not pixels.
constexpr char kEmbossText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float x : register(c0);float y : reg"
    "ister(c1);float4 ps_main(float2 u:TEXCOORD0):color{float4 c=.5-tex2D(tex2,u)/2+tex2D(tex2,fl"
    "oat2(u.x+x,u.y+y))/2;  return c;};";

// Pushes the first image away from the second, which sharpens when the second is a blurred copy of
// it. With 0.6 against 0.4 and a = 0.5 the result is 0.6 + 0.5 * 0.2 = 0.7; a = 0 returns the
// first image unchanged.
constexpr char kSharpenText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float a : register(c0);float4 ps_mai"
    "n(float2 u:TEXCOORD0):color{float4 c=tex2D(tex1,u)+a*(tex2D(tex1,u)-tex2D(tex2,u));  return "
    "c;};";

// The factors are in radians: a colour channel at 1 peaks with a factor near 1.57, and larger
// factors fold the bright end back down, below zero once the product passes pi.
constexpr char kSineChannelsText[] =
    "sampler tex1: register (s0);float r : register(c0);float g : register(c1);float b : register"
    "(c2);float a : register(c3);float4 ps_main(float2 u:TEXCOORD0):color{float4 c=tex2D(tex1,u);"
    "c.r=sin(c.r*r);c.g=sin(c.g*g);c.b=sin(c.b*b);c.a=r*sin(c.a*a);  return c;};";

// Uses the colour as coordinates into the second image, read along v = 0: a red of 0.25 is
// replaced by the red found at u = 0.25. The three channels are looked up separately, so the
// second image can hold three curves side by side in its channels. Alpha passes through.
constexpr char kChannelLookupText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float4 ps_main(float2 u:TEXCOORD0):c"
    "olor{float4 c=tex2D(tex1,u);c.r=tex2D(tex2,float2(c.r,0)).r;c.g=tex2D(tex2,float2(c.g,0)).g;"
    "c.b=tex2D(tex2,float2(c.b,0)).b;  return c;};";

// The fractal and zoom-blur loops stop after at most 255 turns whatever the budget or step count
// asks: a shader-model-3 loop runs at most 255 times, so the programs keep that limit on purpose.
constexpr char kFractalText[] =
    "float a : register(c0);\n"
    "float b : register(c1);\n"
    "float c : register(c2);\n"
    "float z : register(c3);\n"
    "float st : register(c4);\n"
    "float f : register(c5);\n"
    "float f2 : register(c6);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float density = c;\n"
    "    float x = (u.x - 0.5) * z;\n"
    "    float y = (u.y - 0.5) * z;\n"
    "    float r = 1;\n"
    "    float k = density;\n"
    "    for (int n = 0; n < 255 && k > 0 && r < 4; n++)\n"
    "    {\n"
    "        float x2 = x * x;\n"
    "        float y2 = y * y;\n"
    "        float xy = x * y;\n"
    "        x = x2 - y2 + a;\n"
    "        y = st * xy + b;\n"
    "        float2 h = float2(y - y2, y - y2);\n"
    "        float w = (r + k) * length(h) * 0.01;\n"
    "        x2 += f2 * (x * sin(w) + y * cos(r + k + abs(w)));\n"
    "        y2 += f2 * (x * cos(w) - y * sin(r + k + abs(w)));\n"
    "        r = x2 + y2;\n"
    "        k -= 1;\n"
    "    }\n"
    "    float j = 1 - lerp(k, 4 * k / r, f) / density;\n"
    "    return float4(j, j, j, j);\n"
    "}\n";

// The inout parameters carry position and coordinates through the empty body, so the vertices must
// already be in clip space; no matrix is applied.
constexpr char kPassThroughVertexText[] =
    "void vs_main(inout float4 Pos  : POSITION0, inout float2 uv: TEXCOORD0){}";

// The mean is taken before a channel is overwritten, so the three channels move towards the same
// grey. (0.9, 0.3, 0.3) has the mean 0.5 and with q = 0.5 becomes (0.7, 0.4, 0.4). Alpha is kept.
constexpr char kDesaturateText[] =
    "sampler tex: register (s0);float q : register (c0);float4 ps_main(float2 u:TEXCOORD0):color{"
    "vector a = tex2D (tex,u);float sum;sum=(a.r+a.g+a.b)/3.0;a.r=lerp(a.r,sum,q);a.g=lerp(a.g,su"
    "m,q);a.b=lerp(a.b,sum,q);return a;}";

// A plain mean, not weighted for the eye: pure green and pure blue both give an alpha of one
// third. The colour is left as it was.
constexpr char kAlphaFromAverageText[] =
    "sampler tex: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{float4 a = tex2D (tex,u)"
    ";a.a=(a.r+a.g+a.b)/3.0;return a;}";

// Colour comes from s0 and alpha from s1, so swapping the two bindings changes the result.
constexpr char kAlphaFromSecondText[] =
    "sampler tex: register (s0);sampler tex1: register (s1);float4 ps_main(float2 u:TEXCOORD0):co"
    "lor{vector b = tex2D (tex,u);b.a=tex2D (tex1,u).a;return b;}";

// Keeps the colour of s0 and scales its alpha by that of s1; the colour itself is not multiplied,
// so the output is not premultiplied by the new alpha.
constexpr char kAlphaMultiplyText[] =
    "sampler tex: register (s0);sampler tex1: register (s1);float4 ps_main(float2 u:TEXCOORD0):co"
    "lor{vector a = tex2D (tex1,u);vector b = tex2D (tex,u);b.a=a.a*b.a;return b;}";

// The reverse of the multiply above: where the second image is opaque the first becomes
// transparent, and where it is clear the first keeps its alpha.
constexpr char kAlphaCutText[] =
    "sampler tex: register (s0);sampler tex1: register (s1);float4 ps_main(float2 u:TEXCOORD0):co"
    "lor{vector b = tex2D (tex,u);vector a = tex2D (tex1,u);b.a*=(1.0-a.a);return b;}";

// Scales first and offsets afterwards, alpha included: 0.5 with level 2 and br -0.25 gives 0.75.
// saturate holds the result within 0 to 1.
constexpr char kLevelText[] =
    "sampler tex: register (s0);float level : register(c0);float br: register(c1);float4 ps_main("
    "float2 u:TEXCOORD0):color{float4 a = saturate (tex2D (tex,u)*level+br);return a;}";

// Subtracting 0.5 makes mid-grey in the map mean no shift, so the map can push both ways: a red of
// 0.75 with amp1 = 0.1 moves the read by 0.025 in u. Green does the same for v through amp2. ox
// and oy slide the map, not the image.
constexpr char kDisplaceText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float amp1 : register(c0);float amp2"
    ": register(c1);float ox: register(c2);float oy: register(c3);float4 ps_main(float2 u:TEXCOOR"
    "D0):color{vector b = tex2D (tex2,float2 (u.x+ox,u.y+oy))-.5;vector a = tex2D (tex1,float2 (u"
    ".x+b.r*amp1,u.y+b.g*amp2));return a;}";

// Scales the read position about a point that itself depends on the map: (j1, j2) lies on a circle
// of radius 0.5 around the middle, at an angle of amp1 times the map's red. The distance to that
// point is divided by red * amp1 + 1 in u and green * amp1 + 1 in v, so a product of 1 halves it.
// Where the map is black, or amp1 is 0, the divisors are 1 and the image is unchanged.
constexpr char kSwirlDisplaceText[] =
    "sampler tex1: register (s0);sampler tex2: register (s1);float amp1 : register(c0);float amp2"
    ": register(c1);float amp3: register(c2);float4 ps_main(float2 u:TEXCOORD0):color{vector b = "
    "tex2D (tex2,u);float j1=.5+.5*sin(amp1*b.r);float j2=.5+.5*cos(amp1*b.r);vector a = tex2D (t"
    "ex1,float2 ( j1+(u.x-j1)/(b.r*amp1+1),j2+(u.y-j2)/(b.g*amp1+1) ) );return a;}";

// Reads the image three times, one shifted position per output channel, which pulls the colours
// apart. c0 to c2 scale the map's red into u shifts and c3 to c5 its green into v shifts. The map
// is not centred on 0.5 here, so black means no shift. Output alpha comes from the map, not from
// the image.
constexpr char kChromaDisplaceText[] =
    "sampler tex1: register (s0);\n"
    "sampler tex2: register (s1);\n"
    "float r1 : register(c0);\n"
    "float g1 : register(c1);\n"
    "float b1 : register(c2);\n"
    "float r2 : register(c3);\n"
    "float g2 : register(c4);\n"
    "float b2 : register(c5);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 b = tex2D(tex2, u);\n"
    "    float4 red = tex2D(tex1, float2(u.x + b.r * r1, u.y + b.g * r2));\n"
    "    float4 green = tex2D(tex1, float2(u.x + b.r * g1, u.y + b.g * g2));\n"
    "    float4 blue = tex2D(tex1, float2(u.x + b.r * b1, u.y + b.g * b2));\n"
    "    return float4(red.r, green.g, blue.b, b.a);\n"
    "}\n";

// Zooms about the centre by a different amount for red, green and blue. With the map's red at 1
// and an amount of 1 the divisor is 2, so u = 1 reads 0.75 and that channel appears magnified. An
// amount of 0 leaves its channel in place. Alpha is taken from the map.
constexpr char kChromaZoomText[] =
    "sampler tex1: register (s0);\n"
    "sampler tex2: register (s1);\n"
    "float amp : register(c0);\n"
    "float amp2 : register(c1);\n"
    "float amp3 : register(c2);\n"
    "float4 zoomed(float2 u, float4 b, float A)\n"
    "{\n"
    "    return tex2D(tex1, float2(0.5 + (u.x - 0.5) / (b.r * A + 1), 0.5 + (u.y - 0.5) / (b.g * "
    "A + 1)));\n"
    "}\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 b = tex2D(tex2, u);\n"
    "    return float4(zoomed(u, b, amp).r, zoomed(u, b, amp2).g, zoomed(u, b, amp3).b, b.a);\n"
    "}\n";

// Weighted mean of q reads spaced two texels apart, from the farthest (weight 1) to the pixel
// itself (weight q). For q = 4 the offsets are 6, 4, 2 and 0 texels with weights 1, 2, 3 and 4,
// divided by 10. q must be at least 1, as the weight sum is the divisor, and px must be the image
// size along v. Reading towards larger v makes bright spots trail upwards.
constexpr char kTrailBlurPlusVText[] =
    "sampler tex1: register (s0);int q : register(c0);float px : register(c1);float4 ps_main(floa"
    "t2 u:TEXCOORD0):color{    float4 sum = 0;    int weightSum = 0;int i;    for (i = 0; i < q; "
    "i++)    {       float2 cord = float2(u.x, u.y + (q-i-1)*2/px);       sum += tex2D(tex1, cord"
    ") * (i+1);       weightSum += (i+1);    }    sum /= weightSum;    return sum;}";

// The same weights as the +v program with the offset subtracted, so trails run downwards. The four
// trail programs differ just in axis and sign; a change to the weights or spacing belongs in each
// of them.
constexpr char kTrailBlurMinusVText[] =
    "sampler tex1: register (s0);int q : register(c0);float px : register(c1);float4 ps_main(floa"
    "t2 u:TEXCOORD0):color{    float4 sum = 0;    int weightSum = 0;int i;    for (i = 0; i < q; "
    "i++)    {       float2 cord = float2(u.x, u.y - (q-i-1)*2/px);       sum += tex2D(tex1, cord"
    ") * (i+1);       weightSum += (i+1);    }    sum /= weightSum;    return sum;}";

// Here px has to be the image width, since the offset is along u. Reading to the right makes
// trails run left.
constexpr char kTrailBlurPlusUText[] =
    "sampler tex1: register (s0);int q : register(c0);float px : register(c1);float4 ps_main(floa"
    "t2 u:TEXCOORD0):color{    float4 sum = 0;    int weightSum = 0;int i;    for (i = 0; i < q; "
    "i++)    {       float2 cord = float2(u.x + (q-i-1)*2/px, u.y);       sum += tex2D(tex1, cord"
    ") * (i+1);       weightSum += (i+1);    }    sum /= weightSum;    return sum;}";

// Reads to the left, so trails run right; px is the width again.
constexpr char kTrailBlurMinusUText[] =
    "sampler tex1: register (s0);int q : register(c0);float px : register(c1);float4 ps_main(floa"
    "t2 u:TEXCOORD0):color{    float4 sum = 0;    int weightSum = 0;int i;    for (i = 0; i < q; "
    "i++)    {       float2 cord = float2(u.x - (q-i-1)*2/px, u.y);       sum += tex2D(tex1, cord"
    ") * (i+1);       weightSum += (i+1);    }    sum /= weightSum;    return sum;}";

// Leaves a black silhouette: the shape survives in alpha.
constexpr char kBlackKeepAlphaText[] =
    "sampler tex: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{vector a = tex2D (tex,u)"
    ";a.r=0;a.g=0;a.b=0;return a;}";

// The white counterpart, useful as a base that a later multiply can tint.
constexpr char kWhiteKeepAlphaText[] =
    "sampler tex: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{vector a = tex2D (tex,u)"
    ";a.r=1;a.g=1;a.b=1;return a;}";

// One read at the incoming coordinate; the sampler state decides the filtering when source and
// target differ in size.
constexpr char kCopyText[] =
    "sampler tex1: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{return tex2D(tex1,u);};";

// Alpha is inverted too, so an opaque image comes out fully transparent. The starting value of d
// does not matter, because its four channels are overwritten.
constexpr char kInvertText[] =
    "sampler tex1: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{float4 d=(1,1,1,1);d.r="
    "1-tex2D(tex1,u).r;d.g=1-tex2D(tex1,u).g;d.b=1-tex2D(tex1,u).b;d.a=1-tex2D(tex1,u).a;return d"
    ";};";

// Inverts alpha alone, unlike the program above.
constexpr char kInvertAlphaText[] =
    "sampler tex1: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{float4 d=tex2D(tex1,u);"
    "d.a=1.0-d.a;return d;};";

// Replaces the colour with the constants and keeps the image's alpha, so it fills a shape with one
// flat colour.
constexpr char kSetColourText[] =
    "sampler tex1: register (s0);float r : register(c0);float g : register(c1);float b : register"
    "(c2);float4 ps_main(float2 u:TEXCOORD0):color{float4 d=tex2D(tex1,u);d.r=r;d.g=g;d.b=b;retur"
    "n d;};";

// Shows alpha as a grey image; alpha itself is kept, so clear areas are still clear when the
// result is blended.
constexpr char kAlphaToGreyText[] =
    "sampler tex: register (s0);float4 ps_main(float2 u:TEXCOORD0):color{float4 a = tex2D (tex,u)"
    ";a.r=a.a;a.g=a.a;a.b=a.a;return a;}";

// Overwrites alpha with one constant, whatever the image held, and keeps the colour.
constexpr char kSetAlphaText[] =
    "sampler tex1: register (s0);float a : register(c0);float4 ps_main(float2 u:TEXCOORD0):color{"
    "float4 d=tex2D(tex1,u);d.a=a;return d;};";

// Factors above 1 can take a channel past 1, as nothing clamps the product here.
constexpr char kScaleChannelsText[] =
    "sampler tex1: register (s0);float r : register(c0);float g : register(c1);float b : register"
    "(c2);float a : register(c3);float4 ps_main(float2 u:TEXCOORD0):color{float4 d=tex2D(tex1,u);"
    "d.r*=r;d.g*=g;d.b*=b;d.a*=a;return d;};";

// Makes opposite edges meet by blending with the mirrored image near them. q grows from 0 at an
// edge to 0.5 at distance w: with w = 0.2 and u = 0.1 it is 0.25, so the pixel is 0.75 image and
// 0.25 mirror. At the edge itself the mix is half and half, the same on both sides. The v pass
// then mixes that result with the vertical mirror. w and h are divisors and must not be 0.
constexpr char kMirrorBlendText[] =
    "sampler tex1: register (s0);float w : register(c0);float h : register(c1);float4 ps_main(flo"
    "at2 u:TEXCOORD0):color{float4 d=tex2D(tex1,u);float4 d1=tex2D(tex1,float2(1-u.x,u.y));float "
    "q=clamp(-abs(u.x-.5)+.5,0,w)/w/2;float4 d2=d*(q+.5)+d1*(.5-q);float4 d3=tex2D(tex1,float2(u."
    "x,1-u.y));float q2=clamp(-abs(u.y-.5)+.5,0,h)/h/2;float4 d4=d2*(q2+.5)+d3*(.5-q2);return d4;"
    "};";

// lb (MipBlur c6, MaskedMipBlur c9): levels added to every level read, so that a copy set made
// larger with the back buffer is read at the blur the level names at 1280 x 720 (0 there).
constexpr char kMipBlurText[] =
    "sampler tex1: register (s0);\n"
    "float R : register(c0);\n"
    "float Width : register(c1);\n"
    "float bp : register(c2);\n"
    "float sc : register(c3);\n"
    "float noise : register(c4);\n"
    "float pt : register(c5);\n"
    "float lb : register(c6);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float rn = frac(sin(pt + dot(u, float2(12.9898, 78.233) * 2)) * 43758.5453);\n"
    "    float lod = 1 + Width * lerp(1, rn, noise);\n"
    "    float4 c = bp;\n"
    "    float off = (1 / R) * exp2(lod) * saturate(lod - 1);\n"
    "    c += tex2Dlod(tex1, float4(u, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(1, 1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(1, -1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(-1, -1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(-1, 1) * off, 0, lod + lb));\n"
    "    off = off * 1.6;\n"
    "    c += tex2D(tex1, u + float2(0, 1) * off);\n"
    "    c += tex2D(tex1, u + float2(0, -1) * off);\n"
    "    c += tex2D(tex1, u + float2(-1, 0) * off);\n"
    "    c += tex2D(tex1, u + float2(1, 0) * off);\n"
    "    return saturate(c * sc / 9);\n"
    "}\n";

// At most 255 steps, like the fractal's loop (the shader-model-3 loop limit), kept on purpose.
constexpr char kZoomBlurText[] =
    "sampler tex1: register (s0);\n"
    "float R : register(c0);\n"
    "float bp : register(c1);\n"
    "float sc : register(c2);\n"
    "float i : register(c3);\n"
    "float xc : register(c4);\n"
    "float yc : register(c5);\n"
    "float Width : register(c6);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 c = bp;\n"
    "    float p = 0;\n"
    "    for (int n = 0; n < 255 && p < i; n++)\n"
    "    {\n"
    "        c += tex2Dlod(tex1, float4((u - 0.5) * (1 - p * Width) + 0.5 + float2(xc, yc) * p * "
    "Width, 0, R));\n"
    "        p += 1;\n"
    "    }\n"
    "    return saturate(c * sc / i);\n"
    "}\n";

// The mip blur with its width scaled per pixel by the brightest channel of the mask. amp fades
// from that value to a cosine of it, which is 1 where m * q + phase is 0 or 1 and about 0 at 0.5,
// so blur can follow a band of the mask. The ring offset is one texel of the chosen level: R = 256
// and lod 3 give 8/256. saturate(lod - 1) closes the ring where the mask is 0. Nine reads are
// summed, hence the 9; bp is added once, before the scaling.
constexpr char kMaskedMipBlurText[] =
    "sampler tex1: register (s0);\n"
    "sampler tex2: register (s1);\n"
    "float R : register(c0);\n"
    "float Width : register(c1);\n"
    "float bp : register(c2);\n"
    "float sc : register(c3);\n"
    "float noise : register(c4);\n"
    "float pt : register(c5);\n"
    "float amp : register(c6);\n"
    "float phase : register(c7);\n"
    "float q : register(c8);\n"
    "float lb : register(c9);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float rn = frac(sin(pt + dot(u, float2(12.9898, 78.233) * 2)) * 43758.5453);\n"
    "    float4 mask = tex2D(tex2, u);\n"
    "    float m = max(mask.r, max(mask.g, mask.b));\n"
    "    m = lerp(m, cos(clamp(m * q + phase, 0, 1) * 2 * 3.14) / 2 + 0.5, amp);\n"
    "    float lod = 1 + m * Width * lerp(1, rn, noise);\n"
    "    float4 c = bp;\n"
    "    float off = (1 / R) * exp2(lod) * saturate(lod - 1);\n"
    "    c += tex2Dlod(tex1, float4(u, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(1, 1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(1, -1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(-1, -1) * off, 0, lod + lb));\n"
    "    c += tex2Dlod(tex1, float4(u + float2(-1, 1) * off, 0, lod + lb));\n"
    "    off = off * 1.6;\n"
    "    c += tex2D(tex1, u + float2(0, 1) * off);\n"
    "    c += tex2D(tex1, u + float2(0, -1) * off);\n"
    "    c += tex2D(tex1, u + float2(-1, 0) * off);\n"
    "    c += tex2D(tex1, u + float2(1, 0) * off);\n"
    "    return saturate(c * sc / 9);\n"
    "}\n";

// Sums eight octaves of value noise. noise3 numbers the lattice cells with strides 1, 57 and 113,
// so the corner offsets 57, 58, 113, 114, 170 and 171 must match those strides or seams appear
// between cells. hash subtracts two fractions and lies between -1 and 1, so the result is signed
// and is not clamped. The weights halve from 0.5 and total 255/256. Scales near 2, rather than
// exactly 2 throughout, keep the octaves' lattices from lining up. o1 to o8 slide the octaves
// along y independently.
constexpr char kFbmNoiseText[] =
    "float x : register(c0);\n"
    "float y : register(c1);\n"
    "float zm : register(c2);\n"
    "float o1 : register(c3);\n"
    "float o2 : register(c4);\n"
    "float o3 : register(c5);\n"
    "float o4 : register(c6);\n"
    "float o5 : register(c7);\n"
    "float o6 : register(c8);\n"
    "float o7 : register(c9);\n"
    "float o8 : register(c10);\n"
    "float hash(float n)\n"
    "{\n"
    "    return frac(sin(dot(float2(n, n), float2(12.9898, 78.233) * 2)) * 43758.5453) - frac(sin"
    "(n) * 43758.5453);\n"
    "}\n"
    "float noise3(float3 x3)\n"
    "{\n"
    "    float3 p = floor(x3);\n"
    "    float3 f = frac(x3);\n"
    "    f = f * f * (3.0 - 2.0 * f);\n"
    "    float n = p.x + p.y * 57.0 + 113.0 * p.z;\n"
    "    return lerp(lerp(lerp(hash(n + 0.0), hash(n + 1.0), f.x),\n"
    "                     lerp(hash(n + 57.0), hash(n + 58.0), f.x), f.y),\n"
    "                lerp(lerp(hash(n + 113.0), hash(n + 114.0), f.x),\n"
    "                     lerp(hash(n + 170.0), hash(n + 171.0), f.x), f.y), f.z);\n"
    "}\n"
    "float fbm(float3 p)\n"
    "{\n"
    "    float s = 0.5 * noise3(p + float3(0, o1, 0));\n"
    "    p = p * 2.02;\n"
    "    s += 0.25 * noise3(p + float3(0, o2, 0));\n"
    "    p = p * 2.03;\n"
    "    s += 0.125 * noise3(p + float3(0, o3, 0));\n"
    "    p = p * 2.01;\n"
    "    s += 0.0625 * noise3(p + float3(0, o4, 0));\n"
    "    p = p * 2.00;\n"
    "    s += 0.03125 * noise3(p + float3(0, o5, 0));\n"
    "    p = p * 1.99;\n"
    "    s += 0.015625 * noise3(p + float3(0, o6, 0));\n"
    "    p = p * 1.98;\n"
    "    s += 0.0078125 * noise3(p + float3(0, o7, 0));\n"
    "    p = p * 1.97;\n"
    "    s += 0.00390625 * noise3(p + float3(0, o8, 0));\n"
    "    return s;\n"
    "}\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float2 w = (u - 0.5) * zm;\n"
    "    float c = fbm(float3(w.x - x, w.y + y, 1));\n"
    "    return float4(c, c, c, 1);\n"
    "}\n";

// Sobel differences, left minus right and top minus bottom, added over the four channels; a
// constant alpha cancels out. The z of 1 before normalizing sets the strength. A flat area gives
// (0.5, 0.5, 1), and sx = 1 with sy = 0 gives about (0.85, 0.5, 0.85). One TextureSize serves both
// axes, so the step is a texel in both just for a square image of that size.
constexpr char kNormalMapText[] =
    "sampler tex1: register (s0);\n"
    "float TextureSize : register(c0);\n"
    "float4 at(float2 u, float dx, float dy, float off)\n"
    "{\n"
    "    return tex2D(tex1, u + float2(dx * off, dy * off));\n"
    "}\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float off = 1 / TextureSize;\n"
    "    float4 sobelX = at(u, -1, -1, off) + 2 * at(u, -1, 0, off) + at(u, -1, 1, off)\n"
    "                  - at(u, 1, -1, off) - 2 * at(u, 1, 0, off) - at(u, 1, 1, off);\n"
    "    float4 sobelY = at(u, -1, -1, off) + 2 * at(u, 0, -1, off) + at(u, 1, -1, off)\n"
    "                  - at(u, -1, 1, off) - 2 * at(u, 0, 1, off) - at(u, 1, 1, off);\n"
    "    float sx = dot(sobelX, float4(1, 1, 1, 1));\n"
    "    float sy = dot(sobelY, float4(1, 1, 1, 1));\n"
    "    float3 n = normalize(float3(sx, sy, 1));\n"
    "    return float4(n * 0.5 + 0.5, 1);\n"
    "}\n";

constexpr char kHalftoneText[] =
    "sampler tex1: register (s0);\n"
    "float dpi : register(c0);\n"
    "float tresh : register(c1);\n"
    "float angle : register(c2);\n"
    "float color : register(c3);\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float threshold = clamp(tresh + 0.6, 0, 1);\n"
    "    float dx = u.x - 0.5;\n"
    "    float dy = u.y - 0.5;\n"
    "    float sa = sin(angle * 3.14 / 180);\n"
    "    float ca = cos(angle * 3.14 / 180);\n"
    "    float raster = 0.5 + 0.25 * cos((dx * sa + dy * ca + 0.5) * dpi) + 0.25 * cos((dx * ca -"
    " dy * sa + 0.5) * dpi);\n"
    "    float4 s = tex2D(tex1, u);\n"
    "    float avg = 0.2125 * s.r + 0.7154 * s.g + 0.0721 * s.b;\n"
    "    float grey = (raster * threshold + avg - threshold) / (1 - threshold);\n"
    "    s = lerp(float4(1, 1, 1, 1), s, color);\n"
    "    return float4(grey * s.r, grey * s.g, grey * s.b, 1);\n"
    "}\n";

// Rebuilds a position from the depth image and stores it as a colour. v is flipped on the way in
// and again on the way out, since texture v runs downwards. 1 - d is the stored depth, and the
// added 1/32 keeps the divisor above zero for a depth of 0. The factor 0.25 and the offset 0.5 fit
// coordinates from -2 to 2 into 0 to 1; v1 is divided by 4 to match. The matrices have no fixed
// register, so they are set by name.
constexpr char kDepthToPositionText[] =
    "sampler depth: register (s0);\n"
    "float4 v1;\n"
    "float4x4 tP;\n"
    "float4x4 tPi;\n"
    "float4x4 tVI;\n"
    "float4x4 tV;\n"
    "float rx;\n"
    "float ry;\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float d = 1 - tex2D(depth, u).r;\n"
    "    float4 c = float4(u.x, 1 - u.y, d - 1.0 / 32, 0);\n"
    "    float4 c2 = mul(c - 0.5, tVI);\n"
    "    float4 c3 = 0.25 * c2 / (1 - d + 1.0 / 32) + 0.5 - v1 / 4;\n"
    "    return float4(c3.x, 1 - c3.y, c3.z, 1);\n"
    "}\n";

// Expects positions on s0 centred on 0.5, as the depth-to-position program writes them, and takes
// the 0.5 off before multiplying by light. The divide by z + 1/32 projects the point, and adding
// 0.5 turns it into a coordinate in the light's depth image. A depth difference below 0.1 leaves
// the source as it is, which keeps small depth errors from marking lit surfaces. The darkening is
// subtracted from alpha as well.
constexpr char kShadowText[] =
    "sampler xyz: register (s0);\n"
    "sampler lightdepth: register (s1);\n"
    "sampler src: register (s2);\n"
    "float4x4 view;\n"
    "float4x4 light;\n"
    "float4x4 proj;\n"
    "float4x4 vp;\n"
    "float4x4 lvp;\n"
    "float power;\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 pos = tex2D(xyz, u) - 0.5;\n"
    "    float4 pv = mul(pos, light);\n"
    "    pv = pv / (pv.z + 1.0 / 32);\n"
    "    float s = tex2D(lightdepth, pv.xy + 0.5).r - (pos.z + 0.5);\n"
    "    if (s < 0.1)\n"
    "        s = 0;\n"
    "    else\n"
    "        s = 1 - s;\n"
    "    if (s > 1)\n"
    "        s = 1;\n"
    "    return saturate(tex2D(src, u) - s);\n"
    "}\n";

// Stretches the last 1/32 of the depth range over black to white: a depth of 1 gives 0, 63/64
// gives 0.5 and 31/32 gives 1, with anything nearer above 1. rx and ry scale the coordinates, so
// values below 1 read just the top left part of the depth image.
constexpr char kDepthViewText[] =
    "sampler depth: register (s0);\n"
    "float rx;\n"
    "float ry;\n"
    "float4 ps_main(float2 u : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float d = (1 - tex2D(depth, float2(u.x * rx, u.y * ry)).r) * 32;\n"
    "    return float4(d, d, d, 1);\n"
    "}\n";

}  // namespace

// Rows must follow the order of ImageProgramId, because the enum value is used as the index. A new
// program needs its text, a row here, an enumerator at the same place and a larger
// kImageProgramCount. A row too many does not compile, but a missing one does, leaving a last row
// with null name and source.
const std::array<ImageProgramText, kImageProgramCount>& ImageProgramTexts() {
    // Built on the first call and kept for the life of the process, so references to its rows stay
    // valid. sizeof counts the terminator, hence the - 1 in the lengths.
    static const std::array<ImageProgramText, kImageProgramCount> texts = {{
        {"PosterizeProgram", kPosterizeText, sizeof(kPosterizeText) - 1, false},
        {"HslAdjustProgram", kHslAdjustText, sizeof(kHslAdjustText) - 1, false},
        {"AddScaledProgram", kAddScaledText, sizeof(kAddScaledText) - 1, false},
        {"EmbossProgram", kEmbossText, sizeof(kEmbossText) - 1, false},
        {"SharpenProgram", kSharpenText, sizeof(kSharpenText) - 1, false},
        {"SineChannelsProgram", kSineChannelsText, sizeof(kSineChannelsText) - 1, false},
        {"ChannelLookupProgram", kChannelLookupText, sizeof(kChannelLookupText) - 1, false},
        {"FractalProgram", kFractalText, sizeof(kFractalText) - 1, false},
        {"PassThroughVertexProgram", kPassThroughVertexText, sizeof(kPassThroughVertexText) - 1, true},
        {"DesaturateProgram", kDesaturateText, sizeof(kDesaturateText) - 1, false},
        {"AlphaFromAverageProgram", kAlphaFromAverageText, sizeof(kAlphaFromAverageText) - 1, false},
        {"AlphaFromSecondProgram", kAlphaFromSecondText, sizeof(kAlphaFromSecondText) - 1, false},
        {"AlphaMultiplyProgram", kAlphaMultiplyText, sizeof(kAlphaMultiplyText) - 1, false},
        {"AlphaCutProgram", kAlphaCutText, sizeof(kAlphaCutText) - 1, false},
        {"LevelProgram", kLevelText, sizeof(kLevelText) - 1, false},
        {"DisplaceProgram", kDisplaceText, sizeof(kDisplaceText) - 1, false},
        {"SwirlDisplaceProgram", kSwirlDisplaceText, sizeof(kSwirlDisplaceText) - 1, false},
        {"ChromaDisplaceProgram", kChromaDisplaceText, sizeof(kChromaDisplaceText) - 1, false},
        {"ChromaZoomProgram", kChromaZoomText, sizeof(kChromaZoomText) - 1, false},
        {"TrailBlurPlusVProgram", kTrailBlurPlusVText, sizeof(kTrailBlurPlusVText) - 1, false},
        {"TrailBlurMinusVProgram", kTrailBlurMinusVText, sizeof(kTrailBlurMinusVText) - 1, false},
        {"TrailBlurPlusUProgram", kTrailBlurPlusUText, sizeof(kTrailBlurPlusUText) - 1, false},
        {"TrailBlurMinusUProgram", kTrailBlurMinusUText, sizeof(kTrailBlurMinusUText) - 1, false},
        {"BlackKeepAlphaProgram", kBlackKeepAlphaText, sizeof(kBlackKeepAlphaText) - 1, false},
        {"WhiteKeepAlphaProgram", kWhiteKeepAlphaText, sizeof(kWhiteKeepAlphaText) - 1, false},
        {"CopyProgram", kCopyText, sizeof(kCopyText) - 1, false},
        {"InvertProgram", kInvertText, sizeof(kInvertText) - 1, false},
        {"InvertAlphaProgram", kInvertAlphaText, sizeof(kInvertAlphaText) - 1, false},
        {"SetColourProgram", kSetColourText, sizeof(kSetColourText) - 1, false},
        {"AlphaToGreyProgram", kAlphaToGreyText, sizeof(kAlphaToGreyText) - 1, false},
        {"SetAlphaProgram", kSetAlphaText, sizeof(kSetAlphaText) - 1, false},
        {"ScaleChannelsProgram", kScaleChannelsText, sizeof(kScaleChannelsText) - 1, false},
        {"MirrorBlendProgram", kMirrorBlendText, sizeof(kMirrorBlendText) - 1, false},
        {"MipBlurProgram", kMipBlurText, sizeof(kMipBlurText) - 1, false},
        {"ZoomBlurProgram", kZoomBlurText, sizeof(kZoomBlurText) - 1, false},
        {"MaskedMipBlurProgram", kMaskedMipBlurText, sizeof(kMaskedMipBlurText) - 1, false},
        {"FbmNoiseProgram", kFbmNoiseText, sizeof(kFbmNoiseText) - 1, false},
        {"NormalMapProgram", kNormalMapText, sizeof(kNormalMapText) - 1, false},
        {"HalftoneProgram", kHalftoneText, sizeof(kHalftoneText) - 1, false},
        {"DepthToPositionProgram", kDepthToPositionText, sizeof(kDepthToPositionText) - 1, false},
        {"ShadowProgram", kShadowText, sizeof(kShadowText) - 1, false},
        {"DepthViewProgram", kDepthViewText, sizeof(kDepthViewText) - 1, false},
    }};
    return texts;
}

const ImageProgramText& ImageProgramTextOf(ImageProgramId id) {
    // The index is not checked, so id must be one of the enumerators.
    return ImageProgramTexts()[std::size_t(id)];
}

// Messages are appended to errors, which may be null and is not cleared first; programs must not
// be null.
bool CompileImagePrograms(ImagePrograms* programs, std::string* errors) {
    bool ok = true;
    const auto& texts = ImageProgramTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ImageProgramText& t = texts[i];
        // Entry point and profile both hang on the vertex flag, so a wrong flag in the table asks
        // for a function the text does not have.
        gfx::HlslResult r = gfx::CompileHlsl(t.source, t.length, t.vertex ? "vs_main" : "ps_main",
                                             t.vertex ? "vs_3_0" : "ps_3_0", gfx::HlslSource::kBuiltIn);
        if (!r.ok) {
            ok = false;
            if (errors) *errors += std::string(t.name) + ":\n" + r.errors;
        }
        // Stored on failure too, so code from an earlier run does not linger in the slot. The
        // messages were copied out above, before this move.
        programs->programs[i].code = std::move(r.code);
    }
    // Has to come after the loop, since both tables are read from the code just stored; a
    // recompile therefore refreshes them as well.
    programs->depthToPositionTable =
        gfx::ConstantTable((*programs)[ImageProgramId::DepthToPositionProgram].code);
    programs->shadowTable = gfx::ConstantTable((*programs)[ImageProgramId::ShadowProgram].code);
    return ok;
}

bool CreateImagePrograms(gfx::Device& device, ImagePrograms* programs, std::string* errors) {
    // A compile failure does not return early: ok stays false while the programs that did compile
    // still get their shaders.
    bool ok = CompileImagePrograms(programs, errors);
    const auto& texts = ImageProgramTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ImageProgram& p = programs->programs[i];
        // Drops the old shader before the test below, so a slot whose text failed ends up null
        // instead of keeping a shader from an earlier device or run.
        p.shader.reset();
        if (!p.code.Present()) continue;  // did not compile; already reported
        std::string why;
        // The same flag that chose the compile profile chooses the shader kind, so bytecode and
        // device call agree.
        p.shader = texts[i].vertex ? device.CreateVertexShader(p.code, &why)
                                   : device.CreatePixelShader(p.code, &why);
        // A refusal leaves the slot null, and Shader() then hands out null for it; the loop
        // carries on with the next program.
        if (!p.shader) {
            ok = false;
            if (errors) *errors += std::string(texts[i].name) + ": the device refuses it: " + why + "\n";
        }
    }
    return ok;
}

// Exact, case-sensitive match over the table. The result is also the value of the matching
// ImageProgramId: "CopyProgram" gives 25.
int FindImageProgram(std::string_view name) {
    const auto& texts = ImageProgramTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (name == texts[i].name) return int(i);
    // Callers must test for -1 before using the result as an index or casting it to
    // ImageProgramId.
    return -1;
}

}  // namespace render

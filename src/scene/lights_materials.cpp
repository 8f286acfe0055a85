// The material and light operators: SetMaterial fills a numbered material, PointLight and
// DirectionalLight fill a numbered light and switch it on, LightingOff/LightingOn switch device
// lighting. Colours are p/256, positions and directions thousandths. A material or light number
// outside its table names no entry; such a record does nothing.
#include <cstdint>

#include "platform/gfx/device.h"
#include "project/engine.h"
#include "project/handlers.h"
#include "render/lighting_tables.h"

namespace {

float Colour(const Engine& e, int i) {
    return float(P(e, i)) / 256.0f;
}
float Thousandths(const Engine& e, int i) {
    return float(P(e, i)) / 1000.0f;
}

void Rgb(const Engine& e, int first, gfx::ColorValue& c) {
    c.r = Colour(e, first);
    c.g = Colour(e, first + 1);
    c.b = Colour(e, first + 2);
}

gfx::Light* LightEntry(Engine& e, int k) {
    if (k < 0 || k >= gfx::kLights) return nullptr;
    return &e.lighting.lights[std::size_t(k)];
}

void SendLight(Engine& e, int k) {
    gfx::Device* d = e.render.device.get();
    if (!d) return;
    d->LightEnable(std::uint32_t(k), true);
    d->SetLight(std::uint32_t(k), e.lighting.lights[std::size_t(k)]);
}

}  // namespace

void OpSetMaterial(Engine& e) {
    const int m = P(e, 1);
    if (m < 0 || m >= render::kMaterialCount) return;
    gfx::Material& mat = e.lighting.materials[std::size_t(m)];
    Rgb(e, 2, mat.Ambient);
    mat.Ambient.a = Colour(e, 5);
    Rgb(e, 6, mat.Diffuse);
    mat.Diffuse.a = Colour(e, 9);
    Rgb(e, 10, mat.Specular);  // the specular alpha is left as it was
    mat.Power = float(P(e, 13));
    Rgb(e, 14, mat.Emissive);
    mat.Emissive.a = Colour(e, 17);
}

void OpPointLight(Engine& e) {
    const int k = P(e, 1);
    gfx::Light* l = LightEntry(e, k);
    if (!l) return;
    // Falloff, theta, phi and the colour alphas keep what the entry held.
    l->Type = gfx::LIGHT_POINT;
    l->Direction = {0, 0, 0};
    // +1 on z: the same shift as BaseMatrix and the camera views.
    l->Position = {Thousandths(e, 2), Thousandths(e, 3), Thousandths(e, 4) + 1.0f};
    l->Range = Thousandths(e, 5);
    Rgb(e, 6, l->Ambient);
    Rgb(e, 9, l->Diffuse);
    Rgb(e, 12, l->Specular);
    l->Attenuation0 = Colour(e, 15);
    l->Attenuation1 = Colour(e, 16);
    l->Attenuation2 = Colour(e, 17);
    SendLight(e, k);
}

void OpDirectionalLight(Engine& e) {
    const int k = P(e, 1);
    gfx::Light* l = LightEntry(e, k);
    if (!l) return;
    // Position, range, theta, phi and the colour alphas keep what the entry held.
    l->Type = gfx::LIGHT_DIRECTIONAL;
    l->Falloff = 1;
    l->Attenuation0 = 0;
    l->Attenuation1 = 1;
    l->Attenuation2 = 1;
    // p2..p4 name the point the light comes from; it shines from there towards the origin.
    l->Direction = {-Thousandths(e, 2), -Thousandths(e, 3), -Thousandths(e, 4)};
    Rgb(e, 5, l->Ambient);
    Rgb(e, 8, l->Diffuse);
    Rgb(e, 11, l->Specular);
    SendLight(e, k);
}

void LightingOff(Engine& e) {
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_LIGHTING, 0);
}

void LightingOn(Engine& e) {
    if (e.render.device) e.render.device->SetRenderState(gfx::RS_LIGHTING, 1);
}

void OpLightingOff(Engine& e) {
    LightingOff(e);
}
void OpLightingOn(Engine& e) {
    LightingOn(e);
}

#!/usr/bin/env python3
"""Writes data/crystal.x, the production's own mesh: a cluster of nine hexagonal crystal spikes
growing out of a common root, flat-shaded (each face has its own vertices and normal), texture
coordinates from the angle around and the height along each spike. Run: tools/crystal_x.py > data/crystal.x"""
import math

SIDES = 6
# (direction yaw, pitch in degrees, length, radius) of each spike; the first stands upright.
SPIKES = [(0, 90, 1.0, 0.16), (0, 35, 0.75, 0.12), (72, 40, 0.7, 0.11), (144, 30, 0.8, 0.12),
          (216, 45, 0.65, 0.10), (288, 35, 0.72, 0.11), (36, -20, 0.5, 0.09), (180, -25, 0.55, 0.09),
          (300, -15, 0.45, 0.08)]


def norm(v):
    l = math.sqrt(sum(c * c for c in v)) or 1.0
    return tuple(c / l for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


tris = []  # (p0, p1, p2, uv0, uv1, uv2)
for yaw, pitch, length, radius in SPIKES:
    y, p = math.radians(yaw), math.radians(pitch)
    axis = (math.cos(p) * math.cos(y), math.sin(p), math.cos(p) * math.sin(y))
    side = norm(cross(axis, (0.0, 1.0, 0.0)) if abs(axis[1]) < 0.99 else (1.0, 0.0, 0.0))
    up = norm(cross(side, axis))
    base, shoulder = 0.0, length * 0.78

    def ring(t, r):
        out = []
        for k in range(SIDES):
            a = 2 * math.pi * k / SIDES
            out.append(tuple(axis[i] * t + (side[i] * math.cos(a) + up[i] * math.sin(a)) * r for i in range(3)))
        return out

    low, high = ring(base, radius * 0.7), ring(shoulder, radius)
    tip = tuple(axis[i] * length for i in range(3))
    for k in range(SIDES):
        n = (k + 1) % SIDES
        u0, u1 = k / SIDES, (k + 1) / SIDES
        tris.append((low[k], high[k], high[n], (u0, 1), (u0, 0.25), (u1, 0.25)))
        tris.append((low[k], high[n], low[n], (u0, 1), (u1, 0.25), (u1, 1)))
        tris.append((high[k], tip, high[n], (u0, 0.25), ((u0 + u1) / 2, 0), (u1, 0.25)))

print("xof 0303txt 0032")
print("// The production's crystal cluster (tools/crystal_x.py): nine hexagonal spikes from one root,")
print("// flat normals, texture coordinates around and along each spike.")
print("Mesh Crystal {")
print(f" {len(tris) * 3};")
verts = [p for t in tris for p in t[:3]]
print(",\n".join(f" {x:.6f};{y:.6f};{z:.6f};" for x, y, z in verts) + ";")
print(f" {len(tris)};")
print(",\n".join(f" 3;{3 * i},{3 * i + 1},{3 * i + 2};" for i in range(len(tris))) + ";")
print(" MeshNormals {")
print(f"  {len(tris)};")
normals = []
for t in tris:
    n = norm(cross(sub(t[1], t[0]), sub(t[2], t[0])))
    normals.append(n)
print(",\n".join(f"  {x:.6f};{y:.6f};{z:.6f};" for x, y, z in normals) + ";")
print(f"  {len(tris)};")
print(",\n".join(f"  3;{i},{i},{i};" for i in range(len(tris))) + ";")
print(" }")
print(" MeshTextureCoords {")
print(f"  {len(tris) * 3};")
uvs = [uv for t in tris for uv in t[3:]]
print(",\n".join(f"  {u:.6f};{v:.6f};" for u, v in uvs) + ";")
print(" }")
print("}")
